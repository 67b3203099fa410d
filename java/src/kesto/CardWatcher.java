package kesto;

import java.time.Instant;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * One watch's look at the reader, as kesto watch polls (apps/kesto/card_watcher.cpp): what the
 * reader showed at the last poll, and the events that changed it. Called with the library's
 * lock held.
 */
final class CardWatcher {
    private final WatchOptions options;
    private int port;
    private boolean readerPresent = true;  // a reader missing at the start is reported lost
    private byte[] cardText;               // the card on the reader; null for none
    private final List<CardEvent> events = new ArrayList<>();

    CardWatcher(WatchOptions options) {
        this.options = options;
        this.port = options.port();
    }

    /** One look at the reader; the events it gave. PhotoException when the photo folder cannot be used. */
    List<CardEvent> poll() {
        events.clear();
        KestoLibrary library = KestoLibrary.get();
        if (port == 0) port = library.findReader();
        if (port == 0 || library.hold(port) != 0) {
            lost();
            return new ArrayList<>(events);
        }
        try {
            if (!readerPresent) {
                readerPresent = true;
                emit(CardEvent.Kind.READER_BACK);
            }
            lookForCard(library);
        } finally {
            library.release(port);
        }
        return new ArrayList<>(events);
    }

    /** The selected card's text block: a card's identity, so that one left on the reader is not read again. */
    private byte[] selectedCardText(KestoLibrary library) {
        byte[] manageInfo = new byte[64];
        if (library.api.Kesto_SelectIDCard(port, manageInfo, CardReading.PORT_OPENED) != 0) return null;
        try {
            return Arrays.copyOf(CardReading.textArea(library, port), CardReading.TEXT_BLOCK);
        } catch (ReadException e) {
            return null;
        }
    }

    private void lookForCard(KestoLibrary library) {
        byte[] manageInfo = new byte[64];
        boolean announced = library.api.Kesto_StartFindIDCard(port, manageInfo, CardReading.PORT_OPENED) == 0;
        // Some readers stop announcing a card once it was read: a known card is looked at anyway.
        byte[] text = announced || cardText != null ? selectedCardText(library) : null;
        if (text != null && Arrays.equals(text, cardText)) return;
        if (cardText != null) {
            cardText = null;
            emit(CardEvent.Kind.REMOVED);
        }
        if (text == null) return;
        Instant seen = Instant.now();
        Card card;
        try {
            card = CardReading.read(library, port, options.read());
        } catch (PhotoException e) {
            // Options the library refuses fail every read: the watch cannot go on. A card read
            // without its photo is placed as it was read.
            if (e.card() == null) throw e;
            card = e.card();
        } catch (KestoException e) {
            return;  // a read that failed (the card half in the field) is tried again at the next poll
        }
        cardText = text;
        events.add(new CardEvent(CardEvent.Kind.PLACED, seen, card));
    }

    /** The reader stopped answering: a card on it is gone with it, and discovery starts again. */
    private void lost() {
        if (options.port() == 0) port = 0;
        if (!readerPresent) return;
        if (cardText != null) {
            cardText = null;
            emit(CardEvent.Kind.REMOVED);
        }
        readerPresent = false;
        emit(CardEvent.Kind.READER_LOST);
    }

    private void emit(CardEvent.Kind kind) {
        events.add(new CardEvent(kind, Instant.now(), null));
    }
}

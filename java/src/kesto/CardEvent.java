package kesto;

import java.time.Instant;
import java.util.Objects;

/** One change at the reader, as kesto watch reports it: when it was seen, and the card when one was placed. */
public final class CardEvent {
    /** What changed, by kesto watch's names for it. */
    public enum Kind {
        /** a card was put on the reader, and read once: {@link CardEvent#card()} */
        PLACED("placed"),
        /** the card was taken off (or its reader was lost with it on) */
        REMOVED("removed"),
        /** the reader was unplugged or stopped answering; also at the start when there is none */
        READER_LOST("reader-lost"),
        /** the reader answers again */
        READER_BACK("reader-back");

        private final String spelling;

        Kind(String spelling) {
            this.spelling = spelling;
        }

        @Override
        public String toString() {
            return spelling;
        }
    }

    private final Kind kind;
    private final Instant time;
    private final Card card;

    CardEvent(Kind kind, Instant time, Card card) {
        this.kind = Objects.requireNonNull(kind);
        this.time = Objects.requireNonNull(time);
        this.card = card;
    }

    public Kind kind() {
        return kind;
    }

    /** When the watch saw it. */
    public Instant time() {
        return time;
    }

    /**
     * The card placed, as {@link Reader#read(ReadOptions)} gives it with the watch's options
     * (without its photo when the photo was not produced); null for the other kinds.
     */
    public Card card() {
        return card;
    }

    @Override
    public boolean equals(Object o) {
        if (!(o instanceof CardEvent)) return false;
        CardEvent e = (CardEvent) o;
        return kind == e.kind && time.equals(e.time) && Objects.equals(card, e.card);
    }

    @Override
    public int hashCode() {
        return Objects.hash(kind, time, card);
    }

    @Override
    public String toString() {
        return kind + " at " + time + (card != null ? ": " + card : "");
    }
}

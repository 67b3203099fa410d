package kesto;

import com.sun.jna.ptr.IntByReference;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.SeekableByteChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * A card read on an open port, as kesto read does it: every option set, the card selected, its
 * text block described by KestoCardText, then the record read with the photo, and the card made
 * from both. Called with the library's lock held and the port held open.
 */
final class CardReading {
    static final int PORT_OPENED = 0;  // the open flag: the package opened the port itself
    private static final int FALLBACK_FOLDER = 0;
    private static final int GIVEN_FOLDER = 2;
    private static final int CUSTOM_NAME = 4;
    private static final int PHOTO_FAILED = 1;     // KESTO_PHOTO_FAILED: record filled, no photo
    private static final int NO_SOURCE = -9;       // KESTO_E_NO_SOURCE: record filled, no conversion
    private static final int DIRECTORY = -1;       // KESTO_E_DIRECTORY
    private static final int TEXT_AREA = 512;      // the reader's areas for Kesto_ReadBaseMsg
    private static final int PHOTO_AREA = 1024;
    static final int TEXT_BLOCK = 256;
    private static final int CARD_JSON_MAX = 4096;  // KESTO_CARD_JSON_MAX: always holds the answer
    private static final int FINGERPRINT_PATH = 512;  // at least 258, zero-filled
    // The files a read writes are tens of KiB (a BMP 38862 bytes): anything far larger at their
    // name is not ours, and is not read into memory.
    static final int MAX_FILE_BYTES = 1 << 20;
    // Fields the card holds as text that no option styles: taken from the card's own text (UTF-8
    // from KestoCardText), which keeps every character the record's code page would lose.
    private static final Set<String> CARD_TEXT_FIELDS = Set.of("name", "address", "id_number", "authority");

    private CardReading() {}

    /** Finds and selects the card on an open port. */
    static void select(KestoLibrary library, int port) {
        byte[] manageInfo = new byte[64];
        int status = library.api.Kesto_StartFindIDCard(port, manageInfo, PORT_OPENED);
        if (status != 0) throw new NoCardException("no card found on the reader", status);
        status = library.api.Kesto_SelectIDCard(port, manageInfo, PORT_OPENED);
        if (status != 0) throw new NoCardException("select card failed", status);
    }

    /** The selected card's 512-byte text area (its 256-byte text block, then zeros). */
    static byte[] textArea(KestoLibrary library, int port) {
        byte[] text = new byte[TEXT_AREA];
        byte[] photo = new byte[PHOTO_AREA];
        int status = library.api.Kesto_ReadBaseMsg(port, text, new IntByReference(), photo, new IntByReference(),
                                                   PORT_OPENED);
        if (status != 0) throw new ReadException("read card failed", status);
        return text;
    }

    /**
     * Reads the card selected on the port; the current directory is as it was afterwards. Without
     * a photo folder the read's files go to a folder of its own, removed once their bytes are in
     * the card, which then names no file.
     */
    static Card read(KestoLibrary library, int port, ReadOptions options) {
        Path own = options.photoFolder() == null ? ReadFolder.make() : null;
        ReadOptions o = own == null ? options : options.toBuilder().photoFolder(own).build();
        CurrentDirectory current = CurrentDirectory.keep();
        try {
            apply(library, o);
            // The text block first, for the card's type: then a reader failure leaves no photo file behind.
            Map<String, Object> described = describe(library, textArea(library, port));
            Card card = readRecord(library, port, o, described);
            return own == null ? card : card.withoutFiles();
        } finally {
            current.restore();
            if (own != null) ReadFolder.remove(own);
        }
    }

    /** Every setter, so that exactly these options are in force. */
    private static void apply(KestoLibrary library, ReadOptions o) {
        KestoApi api = library.api;
        api.Kesto_SetPhotoType(o.photo().code);
        Path folder = o.photoFolder();
        if (folder == null) {
            api.Kesto_SetPhotoPath(FALLBACK_FOLDER, null);
        } else {
            try {
                Files.createDirectories(folder);
            } catch (IOException | SecurityException e) {
                throw new PhotoException("photo folder " + folder + " cannot be made (" + e + ")", DIRECTORY, null);
            }
            if (api.Kesto_SetPhotoPath(GIVEN_FOLDER, SystemText.zeroTerminated(folder.toString(), "photo folder")) != 0)
                throw new PhotoException("photo folder " + folder + " cannot be used", DIRECTORY, null);
        }
        if (o.photoNameText() != null)
            api.Kesto_SetPhotoNameEx(CUSTOM_NAME, SystemText.zeroTerminated(o.photoNameText(), "photo name text"));
        else
            api.Kesto_SetPhotoNameEx(o.photoName().code, null);
        api.Kesto_SetSexType(o.sex().code);
        api.Kesto_SetNationType(o.nation().code);
        api.Kesto_SetBornType(o.born().code);
        api.Kesto_SetUserLifeBType(o.validFrom().code);
        api.Kesto_SetUserLifeEType(o.validTo().code, o.longTerm() ? 1 : 0);
    }

    /** KestoCardText's description of a text area: card_type, the type's fields, warnings. */
    static Map<String, Object> describe(KestoLibrary library, byte[] textArea) {
        byte[] json = new byte[CARD_JSON_MAX];
        int length = library.cardText.KestoCard_DescribeJson(textArea, textArea.length, json, json.length);
        if (length < 0 || length >= json.length) throw new ReadException("the card's text could not be described", length);
        try {
            Map<String, Object> described = Json.parseObject(new String(json, 0, length, StandardCharsets.UTF_8));
            CardType.of(string(described, "card_type"));
            warnings(described);
            return described;
        } catch (IllegalArgumentException e) {
            throw new ReadException("the card text library's answer is not understood (" + e.getMessage() + ")", null);
        }
    }

    private static Card readRecord(KestoLibrary library, int port, ReadOptions o, Map<String, Object> described) {
        byte[] record = new byte[IdentityRecord.BYTES];
        byte[] fingerprintPath = o.fingerprint() ? new byte[FINGERPRINT_PATH] : null;
        int result = o.fingerprint() ? library.api.Kesto_ReadFPMsg(port, PORT_OPENED, record, fingerprintPath)
                                     : library.api.Kesto_ReadMsg(port, PORT_OPENED, record);
        // A reader status of 1 leaves the record untouched: the empty record tells it from a photo failure.
        boolean written = result == 0 || result == NO_SOURCE || (result == PHOTO_FAILED && !IdentityRecord.allZero(record));
        if (!written) throw new ReadException("read card failed", result);

        CardType type = CardType.of(string(described, "card_type"));
        List<CardWarning> warnings = warnings(described);
        Map<String, String> fields = fields(type, record, described);
        Card card = new Card(port, type, fields, o.photo(), null, null, null, null, warnings);
        Path fingerprintFile = null;
        byte[] fingerprint = null;
        if (fingerprintPath != null) {
            String path = SystemText.path(fingerprintPath, 0, fingerprintPath.length);
            if (!path.isEmpty()) {
                fingerprintFile = filePath(path, "fingerprint", result, card);
                fingerprint = readFile(fingerprintFile, "fingerprint", result, card);
                card = new Card(port, type, fields, o.photo(), null, null, fingerprintFile, fingerprint, warnings);
            }
        }
        IdentityRecord slot = IdentityRecord.PHOTO_FILE_NAME;
        String photoPath = SystemText.path(record, slot.offset, slot.length);
        if (result == PHOTO_FAILED)
            throw new PhotoException("card read, but its photo file could not be produced", result, card);
        if (result == NO_SOURCE)
            throw new PhotoException("card read, but the decoded photo could not be converted", result, card);
        if (o.photo() == PhotoType.NONE) return card;
        if (photoPath.isEmpty()) throw new PhotoException("card read, but the read named no photo file", result, card);
        Path photoFile = filePath(photoPath, "photo", result, card);
        byte[] photo = readFile(photoFile, "photo", result, card);
        return new Card(port, type, fields, o.photo(), photoFile, photo, fingerprintFile, fingerprint, warnings);
    }

    /** The fields of kesto read --json for the card's type, by its names. */
    private static Map<String, String> fields(CardType type, byte[] record, Map<String, Object> described) {
        Map<String, String> fields = new LinkedHashMap<>();
        switch (type) {
            case RESIDENT:
            case HK_MACAO_TAIWAN:
                for (IdentityRecord slot : IdentityRecord.values()) {
                    if (slot == IdentityRecord.PHOTO_FILE_NAME) continue;
                    if (slot == IdentityRecord.NATION && type == CardType.HK_MACAO_TAIWAN) continue;
                    String text = CARD_TEXT_FIELDS.contains(slot.key) ? optionalString(described, slot.key) : null;
                    fields.put(slot.key, text != null ? text : slot.text(record));
                }
                if (type == CardType.HK_MACAO_TAIWAN) {
                    for (String key : new String[] {"travel_permit_number", "issue_count"}) {
                        String value = optionalString(described, key);
                        if (value != null) fields.put(key, value);
                    }
                }
                break;
            case FOREIGN_PERMANENT_2017:
            case FOREIGN_PERMANENT_2023:
                // The 2017 card's fields are given as the card holds them; the 2023 card's block whole.
                for (Map.Entry<String, Object> entry : described.entrySet()) {
                    if (entry.getKey().equals("card_type") || !(entry.getValue() instanceof String)) continue;
                    fields.put(entry.getKey(), (String) entry.getValue());
                }
                break;
        }
        return fields;
    }

    private static List<CardWarning> warnings(Map<String, Object> described) {
        List<CardWarning> warnings = new ArrayList<>();
        Object list = described.get("warnings");
        if (list == null) return warnings;
        if (!(list instanceof List)) throw new IllegalArgumentException("warnings: not a list");
        for (Object item : (List<?>) list) {
            if (!(item instanceof Map)) throw new IllegalArgumentException("a warning: not an object");
            @SuppressWarnings("unchecked")
            Map<String, Object> warning = (Map<String, Object>) item;
            warnings.add(new CardWarning(string(warning, "field"), string(warning, "code"), string(warning, "message")));
        }
        return warnings;
    }

    private static String string(Map<String, Object> object, String key) {
        Object value = object.get(key);
        if (!(value instanceof String)) throw new IllegalArgumentException("no text '" + key + "'");
        return (String) value;
    }

    private static String optionalString(Map<String, Object> object, String key) {
        Object value = object.get(key);
        return value instanceof String ? (String) value : null;
    }

    private static Path filePath(String path, String what, int result, Card card) {
        try {
            return Paths.get(path);
        } catch (InvalidPathException e) {
            throw new PhotoException("card read, but its " + what + " file's name " + path + " cannot be spelt in this"
                                     + " JVM's file-name encoding (sun.jnu.encoding " + System.getProperty("sun.jnu.encoding")
                                     + "): run Java in a UTF-8 locale", result, card);
        }
    }

    /** The whole file the read just wrote, never through a link, and only a regular file of a photo's size. */
    static byte[] readFile(Path file, String what, int result, Card card) {
        try {
            BasicFileAttributes attributes = Files.readAttributes(file, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            if (!attributes.isRegularFile()) throw new IOException("not a regular file");
            if (attributes.size() > MAX_FILE_BYTES) throw new IOException("larger than " + MAX_FILE_BYTES + " bytes");
            try (SeekableByteChannel channel = Files.newByteChannel(file, StandardOpenOption.READ, LinkOption.NOFOLLOW_LINKS)) {
                ByteBuffer bytes = ByteBuffer.allocate((int) attributes.size() + 1);
                while (bytes.hasRemaining() && channel.read(bytes) >= 0) {
                    // until the end of the file, or one byte more than it had
                }
                if (!bytes.hasRemaining()) throw new IOException("it grew while it was read");
                return Arrays.copyOf(bytes.array(), bytes.position());
            }
        } catch (NoSuchFileException e) {
            throw new PhotoException("card read, but its " + what + " file " + file + " was not written", result, card);
        } catch (IOException | SecurityException e) {
            throw new PhotoException("card read, but its " + what + " file " + file + " cannot be read (" + e.getMessage()
                                     + ")", result, card);
        }
    }
}

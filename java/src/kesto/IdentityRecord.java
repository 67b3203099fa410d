package kesto;

/**
 * The 547-byte record Kesto_ReadMsg fills (include/KestoIDCardAPI.h): byte-packed text slots,
 * each zero-terminated inside its slot, by the names kesto read --json gives their fields.
 */
enum IdentityRecord {
    NAME("name", 0, 32),
    SEX("sex", 32, 6),
    NATION("nation", 38, 20),
    BORN("born", 58, 18),
    ADDRESS("address", 76, 72),
    ID_NUMBER("id_number", 148, 38),
    AUTHORITY("authority", 186, 32),
    USER_LIFE_BEGIN("user_life_begin", 218, 18),
    USER_LIFE_END("user_life_end", 236, 18),
    PHOTO_FILE_NAME("photo_file_name", 292, 255);  // a path: file-system text, not the record's

    static final int BYTES = 547;

    final String key;
    final int offset;
    final int length;

    IdentityRecord(String key, int offset, int length) {
        this.key = key;
        this.offset = offset;
        this.length = length;
    }

    /** The slot's text without the card's trailing padding (for all but the path). */
    String text(byte[] record) {
        String text = SystemText.record(record, offset, length);
        int end = text.length();
        while (end > 0 && " \t\n\u000B\f\r".indexOf(text.charAt(end - 1)) >= 0) end--;
        return text.substring(0, end);
    }

    static boolean allZero(byte[] record) {
        for (byte b : record)
            if (b != 0) return false;
        return true;
    }
}

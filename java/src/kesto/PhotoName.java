package kesto;

/** The photo file's base name (Kesto_SetPhotoName), by the names of kesto read's --photo-name. */
public enum PhotoName {
    /** "tmp" */
    TMP("tmp", 0),
    /** the holder's name */
    NAME("name", 1),
    /** the identity number */
    ID("id", 2),
    /** name_number */
    NAME_ID("name_id", 3);

    private final String spelling;
    final int code;

    PhotoName(String spelling, int code) {
        this.spelling = spelling;
        this.code = code;
    }

    /** The value by kesto's name for it: "tmp", "name", "id" or "name_id". */
    public static PhotoName of(String name) {
        return OptionName.of(values(), name, "photo name");
    }

    @Override
    public String toString() {
        return spelling;
    }
}

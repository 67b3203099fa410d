package kesto;

/** The photo file a read writes (Kesto_SetPhotoType), by the names of kesto read's --photo. */
public enum PhotoType {
    /** 102 x 126 BMP, .Bmp */
    BMP("bmp", 0),
    /** JPEG, .Jpg */
    JPG("jpg", 1),
    /** the JPEG as Base64 text, .txt */
    BASE64("base64", 2),
    /** only the card's compressed photo, .WLT */
    WLT("wlt", 3),
    /** no photo file */
    NONE("none", 4);

    private final String spelling;
    final int code;

    PhotoType(String spelling, int code) {
        this.spelling = spelling;
        this.code = code;
    }

    /** The value by kesto's name for it: "bmp", "jpg", "base64", "wlt" or "none". */
    public static PhotoType of(String name) {
        return OptionName.of(values(), name, "photo");
    }

    @Override
    public String toString() {
        return spelling;
    }
}

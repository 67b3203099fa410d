package kesto;

/** Sex as its code or as a word, 男 or 女 (Kesto_SetSexType), as kesto read's --sex. */
public enum SexStyle {
    CODE("code", 0),
    WORD("word", 1);

    private final String spelling;
    final int code;

    SexStyle(String spelling, int code) {
        this.spelling = spelling;
        this.code = code;
    }

    /** The value by kesto's name for it: "code" or "word". */
    public static SexStyle of(String name) {
        return OptionName.of(values(), name, "sex");
    }

    @Override
    public String toString() {
        return spelling;
    }
}

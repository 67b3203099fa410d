package kesto;

/** The style of a date (Kesto_SetBornType and the validity setters), as kesto read's --born, --valid-from, --valid-to. */
public enum DateStyle {
    /** 19830712 */
    DIGITS("digits", 0),
    /** 1983年07月12日 */
    CHINESE("chinese", 1),
    /** 1983.07.12 */
    DOT("dot", 2),
    /** 1983-07-12 */
    DASH("dash", 3),
    /** 1983/07/12 */
    SLASH("slash", 4);

    private final String spelling;
    final int code;

    DateStyle(String spelling, int code) {
        this.spelling = spelling;
        this.code = code;
    }

    /** The value by kesto's name for it: "digits", "chinese", "dot", "dash" or "slash". */
    public static DateStyle of(String name) {
        return OptionName.of(values(), name, "date style");
    }

    @Override
    public String toString() {
        return spelling;
    }
}

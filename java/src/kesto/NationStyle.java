package kesto;

/** Nation as its code, its name, or its name with 族 (Kesto_SetNationType), as kesto read's --nation. */
public enum NationStyle {
    CODE("code", 0),
    NAME("name", 1),
    NAME_ZU("name-zu", 2);

    private final String spelling;
    final int code;

    NationStyle(String spelling, int code) {
        this.spelling = spelling;
        this.code = code;
    }

    /** The value by kesto's name for it: "code", "name" or "name-zu". */
    public static NationStyle of(String name) {
        return OptionName.of(values(), name, "nation");
    }

    @Override
    public String toString() {
        return spelling;
    }
}

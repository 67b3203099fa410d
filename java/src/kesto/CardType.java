package kesto;

/** The four types of card the reader reads, by the names of kesto read --json's card_type. */
public enum CardType {
    /** the resident identity card (居民身份证) */
    RESIDENT("resident"),
    /** the residence permit for Hong Kong, Macao and Taiwan residents (港澳台居民居住证) */
    HK_MACAO_TAIWAN("hk_macao_taiwan"),
    /** the foreigner's permanent residence card of 2017 (外国人永久居留身份证) */
    FOREIGN_PERMANENT_2017("foreign_permanent_2017"),
    /** the foreigner's permanent residence card of 2023, whose fields are not decoded: see {@link Card#rawText()} */
    FOREIGN_PERMANENT_2023("foreign_permanent_2023");

    private final String jsonName;

    CardType(String jsonName) {
        this.jsonName = jsonName;
    }

    /** The type by its card_type name. */
    public static CardType of(String jsonName) {
        for (CardType type : values())
            if (type.jsonName.equals(jsonName)) return type;
        throw new IllegalArgumentException("unknown card type '" + jsonName + "'");
    }

    @Override
    public String toString() {
        return jsonName;
    }
}

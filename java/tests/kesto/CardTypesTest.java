package kesto;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Base64;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every type of card a counter meets: the fields each type carries (null for those it does
 * not), what does not check out as warnings, and the holders' characters as the card has them,
 * those of names written with the user-defined area and beyond GBK included.
 */
class CardTypesTest {
    @TempDir
    Path dir;

    @BeforeEach
    void reset() {
        Sim.reset();
    }

    private Card read(ReadOptions options) {
        try (Reader reader = Reader.open()) {
            return reader.read(options);
        }
    }

    private static Map<String, String> expect(String... pairs) {
        Map<String, String> map = new HashMap<>();
        for (int i = 0; i < pairs.length; i += 2) map.put(pairs[i], pairs[i + 1]);
        return map;
    }

    static Stream<Arguments> cardTypes() {
        return Stream.of(
            Arguments.of("card.txt", CardType.RESIDENT,
                         expect("name", "林晓梅", "nation", "01", "id_number", "330106198307120426", "english_name", null,
                                "travel_permit_number", null, "raw_text_base64", null)),
            Arguments.of("hk-macao-taiwan.txt", CardType.HK_MACAO_TAIWAN,
                         expect("name", "陈嘉欣", "nation", null, "sex", "2", "id_number", "810000199205080027",
                                "authority", "深圳市公安局", "address", "广东省深圳市福田区莲花路1号莲花苑5栋1203室",
                                "travel_permit_number", "H60123456", "issue_count", "01", "english_name", null)),
            Arguments.of("foreign-permanent-2017.txt", CardType.FOREIGN_PERMANENT_2017,
                         expect("name", null, "nation", null, "address", null, "id_number", null,
                                "english_name", "HALVORSEN INGRID MARIA", "chinese_name", "英格丽", "sex", "2",
                                "born", "19850214", "card_number", "NOR318502140270", "nationality_code", "NOR",
                                "nationality", "挪威", "nationality_english", "Norway", "user_life_begin", "20180601",
                                "user_life_end", "20280601", "card_version", "01", "authority_code", "3100")),
            Arguments.of("foreign-permanent-2023.txt", CardType.FOREIGN_PERMANENT_2023,
                         expect("name", null, "sex", null, "english_name", null)));
    }

    /** Each getter by the name kesto read --json gives its field. */
    private static Map<String, String> getters(Card card) {
        Map<String, String> values = new HashMap<>();
        values.put("name", card.name());
        values.put("sex", card.sex());
        values.put("nation", card.nation());
        values.put("born", card.born());
        values.put("address", card.address());
        values.put("id_number", card.idNumber());
        values.put("authority", card.authority());
        values.put("user_life_begin", card.userLifeBegin());
        values.put("user_life_end", card.userLifeEnd());
        values.put("english_name", card.englishName());
        values.put("chinese_name", card.chineseName());
        values.put("card_number", card.cardNumber());
        values.put("nationality_code", card.nationalityCode());
        values.put("nationality", card.nationality());
        values.put("nationality_english", card.nationalityEnglish());
        values.put("card_version", card.cardVersion());
        values.put("authority_code", card.authorityCode());
        values.put("travel_permit_number", card.travelPermitNumber());
        values.put("issue_count", card.issueCount());
        values.put("raw_text_base64", card.rawTextBase64());
        return values;
    }

    @ParameterizedTest
    @MethodSource("cardTypes")
    void eachCardTypeGivesItsFields(String fixture, CardType type, Map<String, String> expected) {
        Sim.load(Sim.SAMPLE_CARD.resolve(fixture));
        Card card = read(ReadOptions.builder().photo(PhotoType.JPG).photoFolder(dir).build());
        assertEquals(type, card.cardType());
        Map<String, String> values = getters(card);
        expected.forEach((key, value) -> assertEquals(value, values.get(key), key));
        // The getters and the fields are the same: every field of the type, nothing else.
        values.values().removeIf(v -> v == null);
        assertEquals(values, card.fields());
        assertEquals(List.of(), card.warnings());
        assertEquals("ffd8", ReaderTest.hex(card.photoJpeg(), 2));
        if (type == CardType.FOREIGN_PERMANENT_2023) {
            assertEquals(256, card.rawText().length);
            assertEquals(card.rawTextBase64(), Base64.getEncoder().encodeToString(card.rawText()));
        } else {
            assertNull(card.rawText());
        }
    }

    @Test
    void aWrongCheckCharacterIsAWarning() {
        Sim.load(Sim.writeCard(dir, Map.of("id_number", "330106198307120427")));
        Card card = read(ReadOptions.builder().photo(PhotoType.NONE).build());
        assertEquals("330106198307120427", card.idNumber());
        assertEquals(1, card.warnings().size());
        CardWarning warning = card.warnings().get(0);
        assertEquals(List.of("id_number", "check_digit"), List.of(warning.field(), warning.code()));
        assertTrue(warning.message().contains("should be 6"), warning.message());
    }

    // Names of rare characters: in GBK (堃), in its user-defined area as the card carries them
    // (private-use units, each of the area's three parts and a code without a character of
    // its own), and beyond code page 936 (䶮, CJK extension A).
    @ParameterizedTest
    @CsvSource({"堃, 5803", "\uE000, E000", "\uE4C6, E4C6", "\uE766, E766", "\uE815, E815", "䶮, 4DAE"})
    void rareCharactersComeOutAsTheCardHasThem(String character, String unit) {
        assertEquals(Integer.parseInt(unit, 16), character.charAt(0));
        String name = "林" + character + "梅";
        String address = "浙江省杭州市" + character + "路88号";
        Sim.load(Sim.writeCard(dir, Map.of("name", name, "address", address)));
        Card card = read(ReadOptions.builder().photo(PhotoType.NONE).sex(SexStyle.WORD).build());
        assertEquals(name, card.name());
        assertEquals(address, card.address());
        assertEquals("女", card.sex());
    }

    @Test
    void aPhotoNamedAfterTheHolderIsSpeltAsTheFileSystemSpellsIt() {
        Sim.load(Sim.writeCard(dir, Map.of("name", "林\uE000")));
        Path photos = dir.resolve("photos");
        Card card = read(ReadOptions.builder().photo(PhotoType.JPG).photoFolder(photos).photoName(PhotoName.NAME).build());
        assertEquals(photos.resolve("林\uE000.Jpg"), card.photoFile());
        assertTrue(Files.isRegularFile(card.photoFile()));
    }

    // The record's own code page, byte for byte as Windows' 936 gives it: user-defined area,
    // codes without a character, the euro, and the single byte 0xFF.
    @ParameterizedTest
    @CsvSource({"C1D6CFFEC3B7, 林晓梅", "AAA1, \uE000", "A140, \uE4C6", "A2AB, \uE766", "FE50, \uE815",
                "80, €", "FF, \uF8F5", "41FF42, A\uF8F5B", "C4EAD4C2C8D5, 年月日"})
    void theRecordIsDecodedAsCodePage936(String gbk, String expected) {
        byte[] slot = new byte[32];
        for (int i = 0; i < gbk.length() / 2; i++) slot[i] = (byte) Integer.parseInt(gbk.substring(2 * i, 2 * i + 2), 16);
        assertEquals(expected, SystemText.record(slot, 0, slot.length));
    }

    // Whatever the reader hands out as its text area, a read gives a card of the type its type
    // character says, or a KestoException.
    @Test
    void anyTextBlockGivesACardOrAKestoException() {
        Map<Character, CardType> types = Map.of('I', CardType.FOREIGN_PERMANENT_2017, 'J', CardType.HK_MACAO_TAIWAN,
                                                'Y', CardType.FOREIGN_PERMANENT_2023);
        Random random = new Random(20);
        try (Reader reader = Reader.open()) {
            for (int i = 0; i < 200; i++) {
                byte[] area = new byte[512];
                random.nextBytes(area);
                char type = "IJY".charAt(i % 3);
                area[248] = (byte) type;  // UCS-2 little endian
                area[249] = 0;
                Sim.READER.Sim_SetRawTextArea(area, area.length);
                try {
                    assertEquals(types.get(type), reader.read(ReadOptions.builder().photo(PhotoType.NONE).build()).cardType());
                } catch (KestoException e) {
                    // refused, which is all else that may happen
                }
            }
        }
    }
}

package kesto;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** The JSON reader of the card text library's answers: what it gives, and what it refuses. */
class JsonTest {
    @Test
    void valuesAsTheyAreWritten() {
        Map<String, Object> expected = new LinkedHashMap<>();
        expected.put("card_type", "resident");
        expected.put("name", "林\uE000 \"q\" \\ / \b\f\n\r\t");
        expected.put("pair", "\uD840\uDC00");
        expected.put("n", List.of(0L, -12L, 1.5, 2e3, -0.25e-2));
        expected.put("flags", Arrays.asList(true, false, null));
        expected.put("warnings", List.of(Map.of("field", "id_number"), List.of()));
        expected.put("empty", Map.of());
        String text = " {\"card_type\":\"resident\", \"name\":\"林\\ue000 \\\"q\\\" \\\\ \\/ \\b\\f\\n\\r\\t\",\n"
            + "\"pair\":\"\\ud840\\udc00\", \"n\":[0,-12,1.5,2e3,-0.25E-2], \"flags\":[true,false,null],\r\n"
            + "\"warnings\":[{\"field\":\"id_number\"},[]], \"empty\":{}}\t";
        Map<String, Object> parsed = Json.parseObject(text);
        assertEquals(expected, parsed);
        assertEquals(List.copyOf(expected.keySet()), List.copyOf(parsed.keySet()));  // in their order
        assertEquals(Double.valueOf("1e30"), Json.parse("1000000000000000000000000000000"));
    }

    @ParameterizedTest
    @ValueSource(strings = {"", " ", "{", "}", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "{\"a\":1}x", "[1,]", "[1 2]",
                            "\"open", "\"\\x\"", "\"\\u12\"", "\"\\u12g4\"", "\"tab\there\"", "01", "-", "1.", "1e",
                            "+1", "tru", "nul", "{\"a\":1,\"a\":2}", "[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]"})
    void malformedTextIsRefused(String text) {
        assertThrows(IllegalArgumentException.class, () -> Json.parse(text), text);
    }

    @Test
    void onlyAnObjectIsAnAnswer() {
        assertThrows(IllegalArgumentException.class, () -> Json.parseObject("[]"));
        assertEquals(Map.of(), Json.parseObject("{}"));
    }
}

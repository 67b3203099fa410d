package kesto;

import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * A JSON reader for KestoCardText's answer (RFC 8259): objects as maps in their order, arrays
 * as lists, strings, numbers as Long or Double, true, false and null. Malformed text, a
 * duplicate key or nesting deeper than the answer ever goes is an IllegalArgumentException.
 */
final class Json {
    private static final int MAX_DEPTH = 16;
    private final String text;
    private int at;

    private Json(String text) {
        this.text = text;
    }

    static Object parse(String text) {
        Json json = new Json(text);
        json.skipSpace();
        Object value = json.value(0);
        json.skipSpace();
        if (json.at != text.length()) throw json.error("text after the value");
        return value;
    }

    /** The object text holds; an IllegalArgumentException for any other value. */
    @SuppressWarnings("unchecked")
    static Map<String, Object> parseObject(String text) {
        Object value = parse(text);
        if (!(value instanceof Map)) throw new IllegalArgumentException("JSON: not an object");
        return (Map<String, Object>) value;
    }

    private Object value(int depth) {
        if (depth > MAX_DEPTH) throw error("nested too deeply");
        if (at >= text.length()) throw error("a value expected");
        char c = text.charAt(at);
        switch (c) {
            case '{': return object(depth);
            case '[': return array(depth);
            case '"': return string();
            case 't': return word("true", Boolean.TRUE);
            case 'f': return word("false", Boolean.FALSE);
            case 'n': return word("null", null);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number();
                throw error("unexpected '" + c + "'");
        }
    }

    private Map<String, Object> object(int depth) {
        Map<String, Object> object = new LinkedHashMap<>();
        at++;
        skipSpace();
        if (take('}')) return Collections.unmodifiableMap(object);
        do {
            skipSpace();
            if (at >= text.length() || text.charAt(at) != '"') throw error("a key expected");
            String key = string();
            skipSpace();
            expect(':');
            skipSpace();
            if (object.containsKey(key)) throw error("key '" + key + "' given twice");
            object.put(key, value(depth + 1));
            skipSpace();
        } while (take(','));
        expect('}');
        return Collections.unmodifiableMap(object);
    }

    private List<Object> array(int depth) {
        List<Object> array = new ArrayList<>();
        at++;
        skipSpace();
        if (take(']')) return Collections.unmodifiableList(array);
        do {
            skipSpace();
            array.add(value(depth + 1));
            skipSpace();
        } while (take(','));
        expect(']');
        return Collections.unmodifiableList(array);
    }

    private String string() {
        StringBuilder s = new StringBuilder();
        at++;
        while (true) {
            if (at >= text.length()) throw error("unterminated string");
            char c = text.charAt(at++);
            if (c == '"') return s.toString();
            if (c < 0x20) throw error("a control character in a string");
            if (c != '\\') {
                s.append(c);
                continue;
            }
            if (at >= text.length()) throw error("unterminated escape");
            char e = text.charAt(at++);
            switch (e) {
                case '"': case '\\': case '/': s.append(e); break;
                case 'b': s.append('\b'); break;
                case 'f': s.append('\f'); break;
                case 'n': s.append('\n'); break;
                case 'r': s.append('\r'); break;
                case 't': s.append('\t'); break;
                case 'u': s.append(hex4()); break;
                default: throw error("unknown escape \\" + e);
            }
        }
    }

    private char hex4() {
        if (at + 4 > text.length()) throw error("short \\u escape");
        int value = 0;
        for (int i = 0; i < 4; i++) {
            int digit = Character.digit(text.charAt(at++), 16);
            if (digit < 0) throw error("bad \\u escape");
            value = value * 16 + digit;
        }
        return (char) value;  // a surrogate pair comes as two escapes, each kept as its unit
    }

    private Object number() {
        int start = at;
        take('-');
        if (take('0')) {
            // no leading zeros
        } else if (!digits()) {
            throw error("a digit expected");
        }
        boolean integer = true;
        if (take('.')) {
            integer = false;
            if (!digits()) throw error("a digit expected after '.'");
        }
        if (at < text.length() && (text.charAt(at) == 'e' || text.charAt(at) == 'E')) {
            integer = false;
            at++;
            if (!take('+')) take('-');
            if (!digits()) throw error("a digit expected in the exponent");
        }
        String number = text.substring(start, at);
        try {
            return integer ? (Object) Long.valueOf(number) : (Object) Double.valueOf(number);
        } catch (NumberFormatException e) {
            return Double.valueOf(number);  // an integer beyond 64 bits
        }
    }

    private boolean digits() {
        int start = at;
        while (at < text.length() && text.charAt(at) >= '0' && text.charAt(at) <= '9') at++;
        return at > start;
    }

    private Object word(String word, Object value) {
        if (!text.startsWith(word, at)) throw error("unexpected text");
        at += word.length();
        return value;
    }

    private void skipSpace() {
        while (at < text.length()) {
            char c = text.charAt(at);
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            at++;
        }
    }

    private boolean take(char c) {
        if (at < text.length() && text.charAt(at) == c) {
            at++;
            return true;
        }
        return false;
    }

    private void expect(char c) {
        if (!take(c)) throw error("'" + c + "' expected");
    }

    private IllegalArgumentException error(String what) {
        return new IllegalArgumentException("JSON at " + at + ": " + what);
    }
}

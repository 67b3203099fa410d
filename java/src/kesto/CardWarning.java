package kesto;

import java.util.Objects;

/**
 * Something on the card that does not check out (a check character, a date that does not
 * exist): the card is still read. {@code field} and {@code code} are those of kesto read --json.
 */
public final class CardWarning {
    private final String field;
    private final String code;
    private final String message;

    CardWarning(String field, String code, String message) {
        this.field = Objects.requireNonNull(field);
        this.code = Objects.requireNonNull(code);
        this.message = Objects.requireNonNull(message);
    }

    /** The field's name, e.g. "id_number". */
    public String field() {
        return field;
    }

    /** What is wrong, e.g. "check_digit". */
    public String code() {
        return code;
    }

    public String message() {
        return message;
    }

    @Override
    public boolean equals(Object o) {
        if (!(o instanceof CardWarning)) return false;
        CardWarning w = (CardWarning) o;
        return field.equals(w.field) && code.equals(w.code) && message.equals(w.message);
    }

    @Override
    public int hashCode() {
        return Objects.hash(field, code, message);
    }

    @Override
    public String toString() {
        return field + ": " + message;
    }
}

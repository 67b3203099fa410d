package kesto;

import java.util.OptionalInt;

/**
 * Base of every failure of the package. {@link #status()} is the reader's status (0x80, shown in
 * hex) or the library's result (negative, or 1 for a photo that was not produced), when the
 * failure has one.
 */
public class KestoException extends RuntimeException {
    private static final long serialVersionUID = 1L;
    private final Integer status;

    KestoException(String message, Integer status) {
        super(status == null ? message : message + ": " + statusText(status));
        this.status = status;
    }

    /** The reader's status or the library's result; empty when neither tells of this failure. */
    public OptionalInt status() {
        return status == null ? OptionalInt.empty() : OptionalInt.of(status);
    }

    static String statusText(int status) {
        // Reader statuses are read in hex (0x80), the library's own codes are negative.
        return status > 0 ? String.format("reader status 0x%X", status) : "result " + status;
    }
}

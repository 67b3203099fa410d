package kesto;

/** The port cannot be opened, the security module does not answer, or the reader is not open. */
public class ReaderException extends KestoException {
    private static final long serialVersionUID = 1L;

    ReaderException(String message, Integer status) {
        super(message, status);
    }
}

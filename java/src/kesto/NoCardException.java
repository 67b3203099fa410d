package kesto;

/** No card on the reader, or it could not be selected. */
public class NoCardException extends KestoException {
    private static final long serialVersionUID = 1L;

    NoCardException(String message, int status) {
        super(message, status);
    }
}

package kesto;

/** The reader failed the read: nothing was read. */
public class ReadException extends KestoException {
    private static final long serialVersionUID = 1L;

    ReadException(String message, Integer status) {
        super(message, status);
    }
}

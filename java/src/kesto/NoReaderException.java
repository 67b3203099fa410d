package kesto;

/** No reader answered on USB ports 1001-1016 or serial ports 1-16. */
public class NoReaderException extends KestoException {
    private static final long serialVersionUID = 1L;

    NoReaderException(String message) {
        super(message, null);
    }
}

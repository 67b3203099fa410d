package kesto;

/** KestoIDCardAPI, KestoCardText or a reader library they need cannot be loaded: the message says what was tried. */
public class LibraryNotFoundException extends KestoException {
    private static final long serialVersionUID = 1L;

    LibraryNotFoundException(String message) {
        super(message, null);
    }
}

package kesto;

/**
 * The photo that was asked for is not there: the card was read, and {@link #card()} holds it
 * without a photo; or the photo folder cannot be used, and nothing was read ({@code card()} is
 * null, the status -1).
 */
public class PhotoException extends KestoException {
    private static final long serialVersionUID = 1L;
    private final transient Card card;

    PhotoException(String message, int status, Card card) {
        super(message, status);
        this.card = card;
    }

    /** The card as read, without its photo; null when nothing was read. */
    public Card card() {
        return card;
    }
}

package kesto;

import java.nio.charset.StandardCharsets;

/**
 * A reader port, open until {@link #close()}:
 * <pre>{@code
 * try (Reader reader = Reader.open()) {
 *     Card card = reader.read(ReadOptions.builder().photo(PhotoType.JPG).photoFolder(Path.of("photos")).build());
 * }
 * }</pre>
 * Safe to use from several threads: the package runs each call whole under one process-wide
 * lock, as the library keeps its options for the whole process.
 */
public final class Reader implements AutoCloseable {
    private final int port;
    private boolean open;  // guarded by KestoLibrary.LOCK

    private Reader(int port) {
        this.port = port;
        this.open = true;
    }

    /** Finds the reader (USB ports 1001-1016 first, then serial ports 1-16) and opens its port. */
    public static Reader open() {
        KestoLibrary.LOCK.lock();
        try {
            return openPort(findPort());
        } finally {
            KestoLibrary.LOCK.unlock();
        }
    }

    /** Opens this port: 1-16 serial, 1001-1016 USB. */
    public static Reader open(int port) {
        checkPort(port);
        KestoLibrary.LOCK.lock();
        try {
            return openPort(port);
        } finally {
            KestoLibrary.LOCK.unlock();
        }
    }

    /** The port of the first reader that answers, USB first; NoReaderException when none does. */
    public static int findPort() {
        KestoLibrary.LOCK.lock();
        try {
            int port = KestoLibrary.get().findReader();
            if (port == 0) throw new NoReaderException("no reader found on USB ports 1001-1016 or serial ports 1-16");
            return port;
        } finally {
            KestoLibrary.LOCK.unlock();
        }
    }

    static void checkPort(int port) {
        if (!((port >= 1 && port <= 16) || (port >= 1001 && port <= 1016)))
            throw new IllegalArgumentException("port must be 1-16 (serial) or 1001-1016 (USB), not " + port);
    }

    private static Reader openPort(int port) {
        int status = KestoLibrary.get().hold(port);
        if (status != 0) throw new ReaderException("open port " + port + " failed", status);
        return new Reader(port);
    }

    public int port() {
        return port;
    }

    /** Reads the card with kesto read's defaults: a BMP photo in the library's fallback folder. */
    public Card read() {
        return read(ReadOptions.DEFAULTS);
    }

    /**
     * Finds, selects and reads the card. Throws NoCardException, ReadException, or PhotoException
     * (holding the card) when the card was read but the photo asked for was not produced.
     */
    public Card read(ReadOptions options) {
        KestoLibrary.LOCK.lock();
        try {
            KestoLibrary library = openLibrary();
            CardReading.select(library, port);
            return CardReading.read(library, port, options);
        } finally {
            KestoLibrary.LOCK.unlock();
        }
    }

    /** The security module's ID, 32 hexadecimal digits; ReaderException when it does not answer. */
    public String samId() {
        KestoLibrary.LOCK.lock();
        try {
            KestoLibrary library = openLibrary();
            int status = library.api.Kesto_GetSAMStatus(port, CardReading.PORT_OPENED);
            if (status != 0) throw new ReaderException("security module status", status);
            byte[] text = new byte[256];
            status = library.api.Kesto_GetSAMIDToStr(port, text, CardReading.PORT_OPENED);
            if (status != 0) throw new ReaderException("security module ID", status);
            int n = 0;
            while (n < text.length && text[n] != 0) n++;
            return new String(text, 0, n, StandardCharsets.US_ASCII);
        } finally {
            KestoLibrary.LOCK.unlock();
        }
    }

    private KestoLibrary openLibrary() {
        if (!open) throw new ReaderException("the reader on port " + port + " is closed", null);
        return KestoLibrary.get();
    }

    /** Closes the port (unless a Watch polls it at this moment); closing again does nothing. */
    @Override
    public void close() {
        KestoLibrary.LOCK.lock();
        try {
            if (!open) return;
            open = false;
            KestoLibrary.get().release(port);
        } finally {
            KestoLibrary.LOCK.unlock();
        }
    }

    @Override
    public String toString() {
        return "Reader[port " + port + (open ? "" : ", closed") + "]";
    }
}

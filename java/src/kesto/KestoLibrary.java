package kesto;

import java.util.HashMap;
import java.util.Map;
import java.util.concurrent.locks.ReentrantLock;

/**
 * The loaded library, shared by the process: its exports, the lock every use of it holds, and
 * which ports the package holds open.
 */
final class KestoLibrary {
    // The library keeps its options process-wide and each export takes its own lock only: a
    // read's setters and calls run whole under this lock, so another thread's read never
    // changes them half way.
    static final ReentrantLock LOCK = new ReentrantLock();

    private static KestoLibrary instance;  // guarded by LOCK

    final KestoApi api;
    final KestoApi.CardText cardText;
    // Kesto_ClosePort closes a port for the whole process: a Reader and a Watch's poll on the
    // same port each hold it, and the last one to let go closes it. Guarded by LOCK.
    private final Map<Integer, Integer> holders = new HashMap<>();

    private KestoLibrary(LibraryLoader.Loaded loaded) {
        this.api = loaded.api;
        this.cardText = loaded.cardText;
    }

    /** The library, loaded at the first call that needs it (tried again after a failure). Hold LOCK. */
    static KestoLibrary get() {
        if (!LOCK.isHeldByCurrentThread()) throw new IllegalStateException("the library's lock is not held");
        if (instance == null) instance = new KestoLibrary(LibraryLoader.load());
        return instance;
    }

    /** Kesto_OpenPort, the port then held by the caller until {@link #release}: the reader's status, 0 when open. */
    int hold(int port) {
        int status = api.Kesto_OpenPort(port);
        if (status == 0) holders.merge(port, 1, Integer::sum);
        return status;
    }

    /** Lets go of a port {@link #hold} opened; the last holder closes it. */
    void release(int port) {
        Integer count = holders.get(port);
        if (count == null) return;
        if (count > 1) {
            holders.put(port, count - 1);
            return;
        }
        holders.remove(port);
        api.Kesto_ClosePort(port);
    }

    /** The port of the first reader that answers, USB first; 0 when none does. */
    int findReader() {
        return api.Kesto_FindReader();
    }
}

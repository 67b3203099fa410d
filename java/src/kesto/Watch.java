package kesto;

import java.time.Duration;
import java.util.ArrayDeque;
import java.util.Iterator;
import java.util.List;
import java.util.NoSuchElementException;
import java.util.Optional;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.Condition;
import java.util.concurrent.locks.ReentrantLock;
import java.util.function.Consumer;

/**
 * Waits for cards on a thread of its own, polling the reader as kesto watch does: each card
 * placed is read once, and every change is a {@link CardEvent}. Either give it a consumer,
 * called on the watch's thread:
 * <pre>{@code
 * try (Watch watch = Watch.start(event -> System.out.println(event))) { ... }
 * }</pre>
 * or iterate over its events, each {@code next()} waiting for the next change:
 * <pre>{@code
 * try (Watch watch = Watch.start()) {
 *     for (CardEvent event : watch) { ... }
 * }
 * }</pre>
 * {@link #close()} stops it within one poll. A watch that cannot go on (a photo folder that
 * cannot be used) ends: its iterator throws the failure, and {@link #failure()} holds it. The
 * thread is a daemon: it does not keep the JVM running. A Reader may be open on the same port
 * meanwhile; the watch's polls and its reads take turns.
 */
public final class Watch implements AutoCloseable, Iterable<CardEvent> {
    private static final int QUEUE_LIMIT = 64;  // events waiting for next(); the polls wait beyond it

    private final CardWatcher watcher;
    private final Duration interval;
    private final Consumer<CardEvent> consumer;  // null: the events wait in the queue
    private final Thread thread;
    private final ReentrantLock lock = new ReentrantLock();
    private final Condition changed = lock.newCondition();
    private final ArrayDeque<CardEvent> queue = new ArrayDeque<>();  // guarded by lock
    private boolean stopping;    // guarded by lock
    private boolean ended;       // guarded by lock
    private KestoException failure;  // guarded by lock

    private Watch(WatchOptions options, Consumer<CardEvent> consumer) {
        this.watcher = new CardWatcher(options);
        this.interval = options.interval();
        this.consumer = consumer;
        this.thread = new Thread(this::run, "kesto-watch");
        thread.setDaemon(true);
    }

    /** Watches any reader with kesto watch's defaults; iterate over the events. */
    public static Watch start() {
        return start(WatchOptions.DEFAULTS);
    }

    /** Watches as the options say; iterate over the events. */
    public static Watch start(WatchOptions options) {
        return begin(new Watch(options, null));
    }

    /** Watches any reader with kesto watch's defaults, handing each event to the consumer on the watch's thread. */
    public static Watch start(Consumer<CardEvent> consumer) {
        return start(WatchOptions.DEFAULTS, consumer);
    }

    /**
     * Watches as the options say, handing each event to the consumer on the watch's thread; an
     * exception the consumer throws ends the watch and goes to that thread's uncaught-exception handler.
     */
    public static Watch start(WatchOptions options, Consumer<CardEvent> consumer) {
        if (consumer == null) throw new NullPointerException("consumer");
        return begin(new Watch(options, consumer));
    }

    private static Watch begin(Watch watch) {
        KestoLibrary.LOCK.lock();
        try {
            KestoLibrary.get();  // a library that cannot be loaded fails here, not on the thread
        } finally {
            KestoLibrary.LOCK.unlock();
        }
        watch.thread.start();
        return watch;
    }

    private void run() {
        try {
            while (!isStopping()) {
                long next = System.nanoTime() + interval.toNanos();
                List<CardEvent> events;
                KestoLibrary.LOCK.lock();
                try {
                    events = watcher.poll();
                } catch (KestoException e) {
                    lock.lock();
                    try {
                        failure = e;
                    } finally {
                        lock.unlock();
                    }
                    return;
                } finally {
                    KestoLibrary.LOCK.unlock();
                }
                // Events go out after the reader is let go: a slow consumer never holds up another read.
                for (CardEvent event : events) {
                    if (!deliver(event)) return;
                }
                if (!sleepUntil(next)) return;
            }
        } finally {
            lock.lock();
            try {
                ended = true;
                changed.signalAll();
            } finally {
                lock.unlock();
            }
        }
    }

    /** Hands the event on; false when the watch is stopping. */
    private boolean deliver(CardEvent event) {
        if (consumer != null) {
            if (isStopping()) return false;
            consumer.accept(event);
            return true;
        }
        lock.lock();
        try {
            while (queue.size() >= QUEUE_LIMIT && !stopping) changed.awaitUninterruptibly();
            if (stopping) return false;
            queue.add(event);
            changed.signalAll();
            return true;
        } finally {
            lock.unlock();
        }
    }

    /** Waits until the time of the next poll; false when the watch is stopping. */
    private boolean sleepUntil(long deadline) {
        lock.lock();
        try {
            for (long left = deadline - System.nanoTime(); left > 0 && !stopping; left = deadline - System.nanoTime())
                changed.awaitNanos(left);
            return !stopping;
        } catch (InterruptedException e) {
            return false;
        } finally {
            lock.unlock();
        }
    }

    private boolean isStopping() {
        lock.lock();
        try {
            return stopping;
        } finally {
            lock.unlock();
        }
    }

    /**
     * The next event, waiting at most the timeout for it; null when none came. Throws the
     * watch's failure once the events before it are taken, and NoSuchElementException after close().
     */
    public CardEvent poll(Duration timeout) throws InterruptedException {
        if (consumer != null) throw new IllegalStateException("this watch hands its events to its consumer");
        long deadline = System.nanoTime() + timeout.toNanos();
        lock.lock();
        try {
            while (true) {
                CardEvent event = queue.poll();
                if (event != null) {
                    changed.signalAll();
                    return event;
                }
                if (failure != null) throw failure;
                if (stopping || ended) throw new NoSuchElementException("the watch is closed");
                long left = deadline - System.nanoTime();
                if (left <= 0) return null;
                changed.awaitNanos(left);
            }
        } finally {
            lock.unlock();
        }
    }

    /**
     * The events as they come: {@code hasNext()} waits for the next one and is false once the
     * watch is closed (or the waiting thread interrupted, whose flag is then set again); it
     * throws the watch's failure.
     */
    @Override
    public Iterator<CardEvent> iterator() {
        if (consumer != null) throw new IllegalStateException("this watch hands its events to its consumer");
        return new Iterator<CardEvent>() {
            private CardEvent next;

            @Override
            public boolean hasNext() {
                if (next != null) return true;
                try {
                    while (next == null) next = poll(Duration.ofSeconds(60));
                    return true;
                } catch (NoSuchElementException e) {
                    return false;
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    return false;
                }
            }

            @Override
            public CardEvent next() {
                if (!hasNext()) throw new NoSuchElementException("the watch is closed");
                CardEvent event = next;
                next = null;
                return event;
            }
        };
    }

    /** The failure that ended the watch, when one did. */
    public Optional<KestoException> failure() {
        lock.lock();
        try {
            return Optional.ofNullable(failure);
        } finally {
            lock.unlock();
        }
    }

    /** True until the watch is closed or has ended. */
    public boolean isRunning() {
        lock.lock();
        try {
            return !stopping && !ended;
        } finally {
            lock.unlock();
        }
    }

    /**
     * Stops the watch: it polls no more and hands on no further event. Returns when its thread
     * has ended (at once when it was waiting; after the poll under way otherwise), or after a
     * second if a call into the reader still holds it; closing again does nothing.
     */
    @Override
    public void close() {
        lock.lock();
        try {
            stopping = true;
            queue.clear();
            changed.signalAll();
        } finally {
            lock.unlock();
        }
        if (Thread.currentThread() == thread) return;  // closed from its own consumer
        try {
            thread.join(TimeUnit.SECONDS.toMillis(1));
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /** For the tests: the watch's thread has ended. */
    boolean threadEnded() {
        return !thread.isAlive();
    }

    @Override
    public String toString() {
        return "Watch[" + (isRunning() ? "running" : "stopped") + "]";
    }
}

package kesto;

import java.time.Duration;
import java.util.Objects;

/** How a {@link Watch} polls: its port (found, and found again after it was lost, by default), how often, and how it reads a card placed. */
public final class WatchOptions {
    /** Any reader, every 300 ms, read with {@link ReadOptions#DEFAULTS}: kesto watch's defaults. */
    public static final WatchOptions DEFAULTS = builder().build();
    static final Duration MIN_INTERVAL = Duration.ofMillis(10);
    static final Duration MAX_INTERVAL = Duration.ofMillis(60000);

    private final int port;
    private final Duration interval;
    private final ReadOptions read;

    private WatchOptions(Builder b) {
        port = b.port;
        interval = b.interval;
        read = b.read;
    }

    public static Builder builder() {
        return new Builder();
    }

    /** The port; 0 to find the reader. */
    public int port() {
        return port;
    }

    public Duration interval() {
        return interval;
    }

    public ReadOptions read() {
        return read;
    }

    @Override
    public String toString() {
        return "WatchOptions[port=" + (port == 0 ? "any" : port) + ", interval=" + interval.toMillis() + "ms, " + read + "]";
    }

    public static final class Builder {
        private int port;
        private Duration interval = Duration.ofMillis(300);
        private ReadOptions read = ReadOptions.DEFAULTS;

        private Builder() {}

        /** Watch this port only (1-16, 1001-1016); 0, the default, finds the reader. */
        public Builder port(int port) {
            if (port != 0) Reader.checkPort(port);
            this.port = port;
            return this;
        }

        /** The time between two looks at the reader: 10 ms to 60 s, 300 ms by default. */
        public Builder interval(Duration interval) {
            Objects.requireNonNull(interval, "interval");
            if (interval.compareTo(MIN_INTERVAL) < 0 || interval.compareTo(MAX_INTERVAL) > 0)
                throw new IllegalArgumentException("interval must be 10 ms to 60 s, not " + interval.toMillis() + " ms");
            this.interval = interval;
            return this;
        }

        /** How a card placed is read. */
        public Builder read(ReadOptions read) {
            this.read = Objects.requireNonNull(read, "read options");
            return this;
        }

        public WatchOptions build() {
            return new WatchOptions(this);
        }
    }
}

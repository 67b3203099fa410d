package kesto;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import java.util.NoSuchElementException;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.stream.Collectors;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The watch against a scripted reader: its events in order, each placed card as Reader.read
 * gives it, the watch stopped by close(), a watch that cannot go on, a Reader beside it.
 */
class WatchTest {
    private static final Duration FAST = Duration.ofMillis(20);

    @TempDir
    Path dir;

    @BeforeEach
    void reset() {
        Sim.reset();
    }

    private void script(String steps) {
        Sim.copySampleCard(dir);
        Sim.loadScript(Sim.write(dir.resolve("script.txt"), steps));
    }

    private static WatchOptions.Builder fast(ReadOptions read) {
        return WatchOptions.builder().interval(FAST).read(read);
    }

    private static List<CardEvent> take(Iterator<CardEvent> events, int count) {
        List<CardEvent> seen = new ArrayList<>();
        while (seen.size() < count) seen.add(events.next());
        return seen;
    }

    @Test
    void eventsComeInOrderAndCloseStopsTheWatch() {
        script("at 0ms remove\nat 300ms place card.txt\nat 1000ms remove\nat 1500ms unplug\nat 2000ms plug\n");
        Path photos = dir.resolve("photos");
        List<CardEvent> seen;
        Watch watch = Watch.start(fast(ReadOptions.builder().photo(PhotoType.JPG).photoFolder(photos).build()).build());
        try (watch) {
            seen = take(watch.iterator(), 4);
        }
        assertEquals(List.of(CardEvent.Kind.PLACED, CardEvent.Kind.REMOVED, CardEvent.Kind.READER_LOST, CardEvent.Kind.READER_BACK),
                     seen.stream().map(CardEvent::kind).collect(Collectors.toList()));
        assertEquals(List.of(false, true, true, true), seen.stream().map(e -> e.card() == null).collect(Collectors.toList()));
        for (int i = 1; i < seen.size(); i++) assertFalse(seen.get(i).time().isBefore(seen.get(i - 1).time()));
        Card card = seen.get(0).card();
        assertEquals(List.of(CardType.RESIDENT, "林晓梅", 1001), List.of(card.cardType(), card.name(), card.port()));
        assertEquals(photos.resolve("tmp.Jpg"), card.photoFile());
        assertEquals("ffd8", ReaderTest.hex(card.photoJpeg(), 2));
        assertFalse(watch.isRunning());
        assertTrue(watch.threadEnded());
        assertThrows(NoSuchElementException.class, () -> watch.poll(Duration.ZERO));
    }

    @ParameterizedTest
    @ValueSource(strings = {"card.txt", "hk-macao-taiwan.txt", "foreign-permanent-2017.txt", "foreign-permanent-2023.txt"})
    void aPlacedCardIsTheCardAReadGives(String fixture) throws InterruptedException {
        script("at 0ms place " + fixture + "\n");
        ReadOptions options = ReadOptions.builder().photo(PhotoType.JPG).photoFolder(dir.resolve("photos"))
            .sex(SexStyle.WORD).nation(NationStyle.NAME).born(DateStyle.DASH).build();
        CardEvent placed;
        try (Watch watch = Watch.start(fast(options).build())) {
            placed = watch.poll(Duration.ofSeconds(30));
        }
        assertNotNull(placed);
        assertEquals(CardEvent.Kind.PLACED, placed.kind());
        Sim.load(Sim.SAMPLE_CARD.resolve(fixture));
        try (Reader reader = Reader.open()) {
            assertEquals(reader.read(options), placed.card());
        }
    }

    @Test
    void aConsumerGetsTheEventsOnTheWatchsThreadUntilClose() throws InterruptedException {
        BlockingQueue<CardEvent> events = new LinkedBlockingQueue<>();
        List<String> threads = Collections.synchronizedList(new ArrayList<>());
        Watch watch = Watch.start(fast(ReadOptions.builder().photo(PhotoType.NONE).build()).build(), event -> {
            threads.add(Thread.currentThread().getName());
            events.add(event);
        });
        CardEvent placed = events.poll(30, TimeUnit.SECONDS);
        assertEquals(CardEvent.Kind.PLACED, placed.kind());
        assertEquals("林晓梅", placed.card().name());
        assertThrows(IllegalStateException.class, watch::iterator);
        watch.close();
        assertTrue(watch.threadEnded());
        Sim.READER.Sim_RemoveCard();  // a change no poll sees any more
        Thread.sleep(FAST.toMillis() * 5);
        assertNull(events.poll());
        assertEquals(List.of("kesto-watch"), threads);
    }

    @Test
    void closeWakesAWatchBetweenItsPolls() throws InterruptedException {
        Watch watch = Watch.start(WatchOptions.builder().interval(Duration.ofSeconds(60))
                                      .read(ReadOptions.builder().photo(PhotoType.NONE).build()).build());
        assertEquals(CardEvent.Kind.PLACED, watch.poll(Duration.ofSeconds(30)).kind());
        watch.close();  // the watch sleeps a minute before its next poll; close() must not wait for it
        assertTrue(watch.threadEnded());
        watch.close();
    }

    @Test
    void aReaderMissingAtTheStartIsLostThenBack() throws InterruptedException {
        Sim.load(Sim.writeCard(dir, Map.of("ports", "none")));
        try (Watch watch = Watch.start(fast(ReadOptions.builder().photo(PhotoType.NONE).build()).build())) {
            assertEquals(CardEvent.Kind.READER_LOST, watch.poll(Duration.ofSeconds(30)).kind());
            Sim.load(Sim.SAMPLE_CARD.resolve("card.txt"));
            List<CardEvent> seen = take(watch.iterator(), 2);
            assertEquals(List.of(CardEvent.Kind.READER_BACK, CardEvent.Kind.PLACED),
                         seen.stream().map(CardEvent::kind).collect(Collectors.toList()));
        }
    }

    @Test
    void aWatchThatCannotGoOnThrowsItsFailure() throws IOException {
        Path file = Files.write(dir.resolve("a-file"), new byte[] {1});
        Watch watch = Watch.start(fast(ReadOptions.builder().photoFolder(file).build()).build());
        try (watch) {
            PhotoException e = assertThrows(PhotoException.class, () -> watch.iterator().hasNext());
            assertEquals(-1, e.status().getAsInt());
            assertTrue(e.getMessage().contains("photo folder"), e.getMessage());
        }
        assertTrue(watch.failure().isPresent());
        assertFalse(watch.isRunning());
    }

    // The watch opens and closes the port at each poll: a Reader open on it meanwhile keeps it open.
    @Test
    void aReaderOpenBesideTheWatchKeepsReading() throws InterruptedException {
        ReadOptions none = ReadOptions.builder().photo(PhotoType.NONE).build();
        try (Watch watch = Watch.start(WatchOptions.builder().port(1001).interval(WatchOptions.MIN_INTERVAL).read(none).build());
             Reader reader = Reader.open(1001)) {
            assertEquals(CardEvent.Kind.PLACED, watch.poll(Duration.ofSeconds(30)).kind());
            for (int i = 0; i < 30; i++) {
                assertEquals("林晓梅", reader.read(none).name());
                Thread.sleep(WatchOptions.MIN_INTERVAL.toMillis());
            }
            assertTrue(watch.isRunning());
        }
    }

    @Test
    void badWatchOptions() {
        assertThrows(IllegalArgumentException.class, () -> WatchOptions.builder().interval(Duration.ofMillis(9)));
        assertThrows(IllegalArgumentException.class, () -> WatchOptions.builder().interval(Duration.ofSeconds(61)));
        assertThrows(IllegalArgumentException.class, () -> WatchOptions.builder().port(1017));
        assertThrows(NullPointerException.class, () -> Watch.start(WatchOptions.DEFAULTS, null));
    }
}

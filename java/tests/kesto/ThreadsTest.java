package kesto;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Two threads reading at once, each with options of its own: each read gets its own options, whole. */
class ThreadsTest {
    private static final int READS = 40;

    @TempDir
    Path dir;

    @BeforeEach
    void reset() {
        Sim.reset();
    }

    /** One thread's reads on its port; each card as its options make it, else the first that is not. */
    private static String reads(int port, ReadOptions options, CyclicBarrier start, String sex, String born, Path photo)
        throws Exception {
        try (Reader reader = Reader.open(port)) {
            start.await();
            for (int i = 0; i < READS; i++) {
                Card card = reader.read(options);
                List<Object> got = List.of(card.sex(), card.born(), card.photoFile(), card.port());
                if (!got.equals(List.of(sex, born, photo, port))) return "read " + i + " on port " + port + ": " + got;
            }
        }
        return "";
    }

    @Test
    void twoThreadsReadingAtOnce() throws Exception {
        ReadOptions a = ReadOptions.builder().photo(PhotoType.JPG).photoFolder(dir.resolve("a")).photoName(PhotoName.ID)
            .sex(SexStyle.WORD).build();
        ReadOptions b = ReadOptions.builder().photo(PhotoType.WLT).photoFolder(dir.resolve("b")).born(DateStyle.DASH).build();
        CyclicBarrier start = new CyclicBarrier(2);
        ExecutorService threads = Executors.newFixedThreadPool(2);
        try {
            List<Future<String>> results = new ArrayList<>();
            results.add(threads.submit(() -> reads(1001, a, start, "女", "19830712", dir.resolve("a/330106198307120426.Jpg"))));
            results.add(threads.submit(() -> reads(1, b, start, "2", "1983-07-12", dir.resolve("b/tmp.WLT"))));
            for (Future<String> result : results) assertEquals("", result.get());
        } finally {
            threads.shutdownNow();
        }
    }

    @Test
    void oneReaderSharedByTwoThreads() throws Exception {
        ReadOptions a = ReadOptions.builder().photo(PhotoType.NONE).nation(NationStyle.NAME).build();
        ReadOptions b = ReadOptions.builder().photo(PhotoType.NONE).nation(NationStyle.NAME_ZU).build();
        ExecutorService threads = Executors.newFixedThreadPool(2);
        try (Reader reader = Reader.open()) {
            CyclicBarrier start = new CyclicBarrier(2);
            List<Future<List<String>>> results = new ArrayList<>();
            for (ReadOptions options : List.of(a, b)) {
                results.add(threads.submit(() -> {
                    start.await();
                    List<String> nations = new ArrayList<>();
                    for (int i = 0; i < READS; i++) nations.add(reader.read(options).nation());
                    return nations;
                }));
            }
            assertEquals(java.util.Collections.nCopies(READS, "汉"), results.get(0).get());
            assertEquals(java.util.Collections.nCopies(READS, "汉族"), results.get(1).get());
        } finally {
            threads.shutdownNow();
        }
    }
}

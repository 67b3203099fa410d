package kesto;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.sun.jna.Library;
import com.sun.jna.Native;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;

/**
 * The simulated reader and decoder beside the library under test (the build's bin folder): the
 * same instances the library binds, their control functions, and card fixtures made from the
 * sample card.
 */
final class Sim {
    static final Path BIN = Paths.get(System.getProperty("kesto.test.bin"));
    static final Path SAMPLE_CARD = BIN.resolve("sample-card");

    interface ReaderControl extends Library {
        int Sim_LoadCard(String path);

        String Sim_LastError();

        void Sim_RemoveCard();

        void Sim_Unplug();

        void Sim_Plug();

        int Sim_LoadScript(String path);

        void Sim_ForceStatus(String function, int port, int status);

        void Sim_SetRawTextArea(byte[] bytes, int n);

        int Sim_GetLog(byte[] buffer, int size);

        void Sim_Reset();
    }

    interface DecoderControl extends Library {
        void WltSim_ForceResult(int enabled, int result);

        void WltSim_Reset();
    }

    static final ReaderControl READER;
    static final DecoderControl DECODER;

    static {
        KestoLibrary.LOCK.lock();
        try {
            KestoLibrary.get();  // loads the stand-ins the library binds: these are the same instances
        } finally {
            KestoLibrary.LOCK.unlock();
        }
        READER = Native.load(BIN.resolve("libsdtapi.so").toString(), ReaderControl.class);
        DECODER = Native.load(BIN.resolve("libWltRS.so").toString(), DecoderControl.class);
    }

    private Sim() {}

    /** Back to the sample card on a reader plugged in, nothing forced, an empty log. */
    static void reset() {
        READER.Sim_Reset();
        DECODER.WltSim_Reset();
    }

    static void force(String function, int status) {
        READER.Sim_ForceStatus(function, -1, status);
    }

    static void rejectPhoto() {
        DECODER.WltSim_ForceResult(1, 0);
    }

    static void load(Path fixture) {
        assertEquals(0, READER.Sim_LoadCard(fixture.toString()), () -> READER.Sim_LastError());
    }

    static void loadScript(Path script) {
        assertEquals(0, READER.Sim_LoadScript(script.toString()), () -> READER.Sim_LastError());
    }

    /** The sample card's files copied into folder, card.txt with these keys replaced, added or (value null) removed. */
    static Path writeCard(Path folder, Map<String, String> changes) {
        copySampleCard(folder);
        Map<String, String> left = new LinkedHashMap<>(changes);
        List<String> lines = new ArrayList<>();
        for (String line : read(SAMPLE_CARD.resolve("card.txt")).split("\n")) {
            String key = line.contains("=") ? line.substring(0, line.indexOf('=')).trim() : null;
            if (key == null || !left.containsKey(key)) {
                lines.add(line);
                continue;
            }
            String value = left.remove(key);
            if (value != null) lines.add(key + " = " + value);
        }
        left.forEach((key, value) -> {
            if (value != null) lines.add(key + " = " + value);
        });
        return write(folder.resolve("card.txt"), String.join("\n", lines) + "\n");
    }

    /** The sample card's files (every type's fixture, the portrait, the fingerprint) in folder. */
    static void copySampleCard(Path folder) {
        try (Stream<Path> files = Files.list(SAMPLE_CARD)) {
            for (Path file : (Iterable<Path>) files::iterator)
                Files.copy(file, folder.resolve(file.getFileName()), java.nio.file.StandardCopyOption.REPLACE_EXISTING);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** The functions called, in order, as the simulator's log names them. */
    static List<String> calls() {
        int size = READER.Sim_GetLog(null, 0) + 1;
        byte[] log = new byte[size];
        READER.Sim_GetLog(log, size);
        List<String> calls = new ArrayList<>();
        for (String line : new String(log, 0, size - 1, StandardCharsets.UTF_8).split("\n"))
            if (!line.isEmpty()) calls.add(line.split(" ")[0]);
        return calls;
    }

    static String read(Path file) {
        try {
            return new String(Files.readAllBytes(file), StandardCharsets.UTF_8);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    static Path write(Path file, String text) {
        try {
            return Files.write(file, text.getBytes(StandardCharsets.UTF_8));
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    static byte[] bytes(Path file) {
        try {
            return Files.readAllBytes(file);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }
}

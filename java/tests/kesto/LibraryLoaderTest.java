package kesto;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Where the library is looked for, what a failure to load it says, and why a DLL does not fit the JVM. */
class LibraryLoaderTest {
    @TempDir
    Path dir;

    /** LoadProbe in a JVM of its own with these system properties, jna.library.path not given unless among them. */
    private String probe(String... properties) throws IOException, InterruptedException {
        return probeIn(null, null, properties);
    }

    /** The same in this folder (null: this JVM's), with this argument for the probe (null: none). */
    private String probeIn(Path folder, String argument, String... properties) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(Arrays.asList(System.getProperty("kesto.test.java").split("\\|")));
        for (String option : System.getProperty("kesto.test.jvm-options").split("\\|"))
            if (!option.startsWith("-Djna.library.path=")) command.add(option);
        command.addAll(Arrays.asList(properties));
        command.addAll(List.of("-cp", System.getProperty("kesto.test.classpath"), "kesto.LoadProbe"));
        if (argument != null) command.add(argument);
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        if (folder != null) builder.directory(folder.toFile());
        builder.environment().remove("LD_LIBRARY_PATH");
        Process process = builder.start();
        process.getOutputStream().close();
        String out = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(process.waitFor(120, TimeUnit.SECONDS));
        assertEquals(0, process.exitValue(), out);
        return out;
    }

    @Test
    void aPathGivenIsTheOneMeant() throws IOException, InterruptedException {
        String out = probe("-Dkesto.library.path=/nonexistent/libKestoIDCardAPI.so.1",
                           "-Djna.library.path=" + System.getProperty("kesto.test.bin"));
        assertTrue(out.startsWith("LibraryNotFoundException: "), out);
        assertTrue(out.contains("/nonexistent/libKestoIDCardAPI.so.1:"), out);
        assertTrue(out.contains("libsdtapi.so"), out);
    }

    @Test
    void aFolderGivenIsLookedIn() throws IOException, InterruptedException {
        assertEquals("port 1001\n", probe("-Dkesto.library.path=" + System.getProperty("kesto.test.bin")));
    }

    /**
     * Relative library paths (the package's own property, JNA's) with libraries of the same
     * names planted in the photo folder, which a read makes the current directory: the read
     * loads none of them.
     */
    @ParameterizedTest
    @CsvSource({"-Dkesto.library.path=.", "-Djna.library.path=.", "-Dkesto.library.path=./libKestoIDCardAPI.so.1"})
    void aRelativeLibraryPathLoadsNothingFromThePhotoFolder(String property) throws IOException, InterruptedException {
        assumeTrue(System.getProperty("kesto.test.java").indexOf('|') < 0,
                   "the planted library is built with this machine's cc: the native run checks this");
        Path photos = Files.createDirectories(dir.resolve("photos"));
        Path marker = dir.resolve("planted-library-ran");
        Path source = Files.writeString(dir.resolve("planted.c"), "#include <stdio.h>\n__attribute__((constructor)) static void"
            + " planted(void) { FILE* f = fopen(\"" + marker + "\", \"w\"); if (f) fclose(f); }\n");
        for (String name : new String[] {LibraryLoader.LIBRARY_FILE, LibraryLoader.CARD_TEXT_FILE}) {
            Process cc = new ProcessBuilder("cc", "-shared", "-fPIC", source.toString(), "-o", photos.resolve(name).toString())
                .inheritIO().start();
            assertEquals(0, cc.waitFor());
        }
        String out = probeIn(Paths.get(System.getProperty("kesto.test.bin")), photos.toString(), property);
        assertEquals("read 330106198307120426\n", out);
        assertFalse(Files.exists(marker), "a library planted in the photo folder was loaded");
    }

    @Test
    void notInstalledSaysWhatWasTried() throws IOException, InterruptedException {
        String out = probe();
        assertTrue(out.startsWith("LibraryNotFoundException: libKestoIDCardAPI.so.1 cannot be loaded: "), out);
        assertTrue(out.contains("in jna.library.path (unset) and the system's library path"), out);
    }

    @Test
    void aJnaWithoutItsNativePartIsNamedAsSuch() throws IOException, InterruptedException {
        assumeTrue(System.getProperty("kesto.test.jvm-options").contains("-Djna.nosys=false"),
                   "this machine's JNA loads its native part from its fixed place whatever the properties say;"
                   + " the cross runs, which name it by property, check this");
        String out = probe("-Djna.nosys=true", "-Djna.library.path=" + System.getProperty("kesto.test.bin"));
        assertTrue(out.startsWith("LibraryNotFoundException: JNA cannot load its native part ("), out);
    }

    private Path portableExecutable(int machine) throws IOException {
        ByteBuffer head = ByteBuffer.allocate(512).order(ByteOrder.LITTLE_ENDIAN);
        head.putShort(0, (short) 0x5A4D).putInt(0x3C, 0x80).putInt(0x80, 0x00004550).putShort(0x84, (short) machine);
        return Files.write(dir.resolve("KestoIDCardAPI-" + Integer.toHexString(machine) + ".dll"), head.array());
    }

    @ParameterizedTest
    @CsvSource({"14c, 64, a 32-bit DLL needs a 32-bit JVM", "8664, 32, a 64-bit DLL needs a 64-bit JVM",
                "aa64, 32, a 64-bit DLL needs a 64-bit JVM", "14c, 32, ", "8664, 64, ", "1c0, 64, "})
    void aDllOfTheOtherBitnessIsNamedAsSuch(String machine, int jvmBits, String expected) throws IOException {
        String problem = LibraryLoader.bitnessProblem(portableExecutable(Integer.parseInt(machine, 16)), jvmBits);
        if (expected == null)
            assertNull(problem);
        else
            assertTrue(problem != null && problem.contains(expected), String.valueOf(problem));
    }

    @Test
    void anythingButADllIsNoBitnessProblem() throws IOException {
        assertNull(LibraryLoader.bitnessProblem(Files.write(dir.resolve("short"), new byte[] {0x4D, 0x5A}), 64));
        assertNull(LibraryLoader.bitnessProblem(Files.write(dir.resolve("elf"), new byte[512]), 64));
        assertNull(LibraryLoader.bitnessProblem(dir.resolve("missing"), 64));
        ByteBuffer outside = ByteBuffer.allocate(256).order(ByteOrder.LITTLE_ENDIAN).putShort(0, (short) 0x5A4D).putInt(0x3C, -4);
        assertNull(LibraryLoader.bitnessProblem(Files.write(dir.resolve("outside"), outside.array()), 64));
    }
}

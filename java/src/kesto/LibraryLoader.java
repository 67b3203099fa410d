package kesto;

import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Platform;
import com.sun.jna.win32.StdCallLibrary;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URISyntaxException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * Finds and loads KestoIDCardAPI and KestoCardText through JNA: from the folders of the
 * {@code kesto.library.path} property when it is set (and nowhere else), otherwise from
 * {@code jna.library.path} and the system's library path; on Windows also from the package's
 * own {@code bin} folder beside the jar's folder and from {@code %ProgramFiles%\Kesto\bin},
 * which is the x86 folder for a 32-bit JVM.
 */
final class LibraryLoader {
    static final String PATH_PROPERTY = "kesto.library.path";
    static final String LIBRARY_FILE = Platform.isWindows() ? "KestoIDCardAPI.dll" : "libKestoIDCardAPI.so.1";
    static final String CARD_TEXT_FILE = Platform.isWindows() ? "KestoCardText.dll" : "libKestoCardText.so.1";
    private static final String READER_FILES = Platform.isWindows() ? "sdtapi.dll and WltRS.dll" : "libsdtapi.so and libWltRS.so";
    private static final int MACHINE_I386 = 0x14C;
    private static final int MACHINE_AMD64 = 0x8664;
    private static final int MACHINE_ARM64 = 0xAA64;

    private LibraryLoader() {}

    /** The two libraries, loaded. */
    static final class Loaded {
        final KestoApi api;
        final KestoApi.CardText cardText;

        Loaded(KestoApi api, KestoApi.CardText cardText) {
            this.api = api;
            this.cardText = cardText;
        }
    }

    /** JNA's options for every library of ours: stdcall where the 32-bit Windows DLL uses it. */
    static Map<String, Object> options() {
        Map<String, Object> options = new HashMap<>();
        if (Platform.isWindows() && !Platform.is64Bit())
            options.put(Library.OPTION_CALLING_CONVENTION, StdCallLibrary.STDCALL_CONVENTION);
        return Collections.unmodifiableMap(options);
    }

    static Loaded load() {
        try {
            if (Native.POINTER_SIZE == 0) throw new IllegalStateException();  // JNA loads its own native part first
        } catch (LinkageError error) {
            throw new LibraryNotFoundException("JNA cannot load its native part (" + oneLine(error) + "): on Debian it is"
                + " libjna-jni, which libjna-java depends on; elsewhere JNA's own jar carries it");
        }
        Map<String, Object> options = options();
        List<String> tried = new ArrayList<>();
        for (String candidate : candidates()) {
            try {
                NativeLibrary library = NativeLibrary.getInstance(candidate, options);
                KestoApi api = Native.load(candidate, KestoApi.class, options);
                return new Loaded(api, loadCardText(library.getFile(), options));
            } catch (UnsatisfiedLinkError error) {
                tried.add(explain(candidate, error));
            }
        }
        throw new LibraryNotFoundException(LIBRARY_FILE + " cannot be loaded: " + String.join("; ", tried)
            + ". It needs the reader's libraries " + READER_FILES + " (the reader vendor's, or the simulator's for"
            + " tests) where the system's loader finds them" + (Platform.isWindows() ? " (beside the DLL)" : "")
            + "; set " + PATH_PROPERTY + " to the folder that holds " + LIBRARY_FILE + ".");
    }

    /** What is tried, in order: the paths given, or else the name and the known folders. */
    static List<String> candidates() {
        List<String> candidates = new ArrayList<>();
        String given = System.getProperty(PATH_PROPERTY, "");
        if (!given.isEmpty()) {
            for (String entry : given.split(File.pathSeparator)) {
                if (entry.isEmpty()) continue;
                File file = new File(entry);
                candidates.add((file.isDirectory() ? new File(file, LIBRARY_FILE) : file).getAbsolutePath());
            }
            return candidates;  // a path given is the one meant: no other library in its place
        }
        if (Platform.isWindows()) addIfPresent(candidates, packageBinFolder());
        candidates.add(LIBRARY_FILE);
        if (Platform.isWindows()) {
            String programFiles = System.getenv("ProgramFiles");
            if (programFiles != null) addIfPresent(candidates, Paths.get(programFiles, "Kesto", "bin"));
        }
        return candidates;
    }

    private static void addIfPresent(List<String> candidates, Path folder) {
        if (folder != null && Files.isRegularFile(folder.resolve(LIBRARY_FILE)))
            candidates.add(folder.resolve(LIBRARY_FILE).toString());
    }

    /** The ZIP's and the installer's bin folder: the jar lies in java\ beside it. */
    private static Path packageBinFolder() {
        try {
            Path jar = Paths.get(LibraryLoader.class.getProtectionDomain().getCodeSource().getLocation().toURI());
            Path parent = jar.getParent() == null ? null : jar.getParent().getParent();
            return parent == null ? null : parent.resolve("bin");
        } catch (URISyntaxException | SecurityException | IllegalArgumentException | NullPointerException e) {
            return null;
        }
    }

    /** KestoCardText beside the library when that came from a known file, else by name as the library was. */
    private static KestoApi.CardText loadCardText(File library, Map<String, Object> options) {
        String path = library != null && library.getParentFile() != null
            ? new File(library.getParentFile(), CARD_TEXT_FILE).getPath() : CARD_TEXT_FILE;
        try {
            return Native.load(path, KestoApi.CardText.class, options);
        } catch (UnsatisfiedLinkError error) {
            throw new LibraryNotFoundException(path + " cannot be loaded (" + oneLine(error) + "); it is installed with "
                + LIBRARY_FILE);
        }
    }

    private static String explain(String candidate, UnsatisfiedLinkError error) {
        String where = new File(candidate).isAbsolute() ? candidate
            : candidate + " in jna.library.path (" + System.getProperty("jna.library.path", "unset") + ") and the system's"
              + (Platform.isWindows() ? " DLL search path (PATH)" : " library path (LD_LIBRARY_PATH, the loader's cache)");
        String problem = new File(candidate).isFile() ? bitnessProblem(Paths.get(candidate), Native.POINTER_SIZE * 8) : null;
        return where + ": " + (problem != null ? problem : oneLine(error));
    }

    private static String oneLine(Throwable error) {
        String message = String.valueOf(error.getMessage()).trim();
        return message.replaceAll("\\s*\\n\\s*", " ");
    }

    /**
     * Why a Windows DLL cannot load into a JVM of this many bits, from its PE header: a 32-bit
     * DLL needs a 32-bit JVM, an x64 one a 64-bit JVM. Null when the file is no such mismatch.
     */
    static String bitnessProblem(Path dll, int jvmBits) {
        byte[] head = new byte[4096];
        int n;
        try (InputStream in = Files.newInputStream(dll)) {
            n = in.readNBytes(head, 0, head.length);
        } catch (IOException e) {
            return null;
        }
        ByteBuffer bytes = ByteBuffer.wrap(head, 0, n).order(ByteOrder.LITTLE_ENDIAN);
        if (n < 0x40 || bytes.getShort(0) != 0x5A4D) return null;  // "MZ"
        int pe = bytes.getInt(0x3C);
        if (pe < 0 || pe > n - 6 || bytes.getInt(pe) != 0x00004550) return null;  // "PE\0\0"
        int machine = bytes.getShort(pe + 4) & 0xFFFF;
        int dllBits = machine == MACHINE_I386 ? 32 : machine == MACHINE_AMD64 || machine == MACHINE_ARM64 ? 64 : 0;
        if (dllBits == 0 || dllBits == jvmBits) return null;
        return "a " + dllBits + "-bit DLL, and this JVM is " + jvmBits + "-bit: a " + dllBits + "-bit DLL needs a "
            + dllBits + "-bit JVM (or use the " + (jvmBits == 64 ? "win64" : "win32") + " package's DLL)";
    }
}

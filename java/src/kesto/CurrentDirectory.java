package kesto;

import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.NativeLong;
import com.sun.jna.Platform;
import com.sun.jna.Pointer;
import java.util.Arrays;

/**
 * The process's current directory, kept before a read and put back after it: the library makes
 * the photo folder current, and a Java program's relative paths (java.io and java.nio resolve
 * them against the directory the JVM started in) would otherwise lead into that folder.
 */
final class CurrentDirectory {
    private static final int POSIX_PATH_MAX = 4096;
    private static final int WINDOWS_PATH_MAX = 32768;

    private interface Libc extends Library {
        Pointer getcwd(byte[] buffer, NativeLong size);

        int chdir(byte[] path);
    }

    private interface Kernel32 extends Library {
        int GetCurrentDirectoryW(int bufferLength, char[] buffer);

        boolean SetCurrentDirectoryW(char[] path);
    }

    private static Libc libc;
    private static Kernel32 kernel32;

    private final Object saved;  // the directory as the system spells it; null when it cannot be known

    private CurrentDirectory(Object saved) {
        this.saved = saved;
    }

    /** The current directory now. Called with the library's lock held, as restore() is. */
    static CurrentDirectory keep() {
        if (Platform.isWindows()) {
            if (kernel32 == null) kernel32 = Native.load("kernel32", Kernel32.class, LibraryLoader.options());
            char[] buffer = new char[WINDOWS_PATH_MAX];
            int n = kernel32.GetCurrentDirectoryW(buffer.length, buffer);
            return new CurrentDirectory(n > 0 && n < buffer.length ? Arrays.copyOf(buffer, n + 1) : null);
        }
        if (libc == null) libc = Native.load(Platform.C_LIBRARY_NAME, Libc.class);
        byte[] buffer = new byte[POSIX_PATH_MAX];
        return new CurrentDirectory(libc.getcwd(buffer, new NativeLong(buffer.length)) != null ? buffer : null);
    }

    /** Back to the directory kept; a directory removed meanwhile is left as it is. */
    void restore() {
        if (saved == null) return;
        if (Platform.isWindows())
            kernel32.SetCurrentDirectoryW((char[]) saved);
        else
            libc.chdir((byte[]) saved);
    }
}

package kesto;

import com.sun.jna.Platform;
import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.EnumSet;
import java.util.Set;

/**
 * A folder for one read's files when the caller names no photo folder: made fresh in a folder of
 * the user's own (Linux: the library's private photo folder; Windows: the user's temporary
 * folder), removed with what the read wrote once the files' bytes are in memory. A program killed
 * in between leaves it to the next read of any program of the user's (kesto names its folders
 * alike), which removes the folders of processes that no longer run.
 */
final class ReadFolder {
    static final String PREFIX = "kesto-read-";  // then the pid, '-', a random part
    private static final Set<PosixFilePermission> OTHERS = EnumSet.of(
        PosixFilePermission.GROUP_READ, PosixFilePermission.GROUP_WRITE, PosixFilePermission.GROUP_EXECUTE,
        PosixFilePermission.OTHERS_READ, PosixFilePermission.OTHERS_WRITE, PosixFilePermission.OTHERS_EXECUTE);

    private ReadFolder() {}

    /** A new folder only this user can open; null when none can be made (the library's folder is then used, and says why). */
    static Path make() {
        Path base = base();
        if (base == null) return null;
        removeLeftovers(base);
        try {
            String prefix = PREFIX + ProcessHandle.current().pid() + "-";
            return Platform.isWindows() ? Files.createTempDirectory(base, prefix)
                : Files.createTempDirectory(base, prefix, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
        } catch (IOException | UnsupportedOperationException | SecurityException e) {
            return null;
        }
    }

    /**
     * The folder the read folders go in; null when it is refused: it must be the user's own and
     * closed to others, or the names in it could be anyone's.
     */
    private static Path base() {
        if (Platform.isWindows()) {
            String temp = System.getenv("TEMP");
            return temp == null || temp.isEmpty() ? null : Paths.get(temp);
        }
        Path folder = null;
        String runtime = System.getenv("XDG_RUNTIME_DIR"), cache = System.getenv("XDG_CACHE_HOME"), home = System.getenv("HOME");
        if (runtime != null && runtime.startsWith("/")) folder = Paths.get(runtime, "KestoIDCardAPI");
        else if (cache != null && cache.startsWith("/")) folder = Paths.get(cache, "KestoIDCardAPI");
        else if (home != null && home.startsWith("/")) folder = Paths.get(home, ".cache", "KestoIDCardAPI");
        if (folder == null) return null;
        try {
            if (!Files.exists(folder, LinkOption.NOFOLLOW_LINKS)) {
                Files.createDirectories(folder.getParent());
                Files.createDirectory(folder, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
            }
            Object owner = Files.getAttribute(folder, "unix:uid", LinkOption.NOFOLLOW_LINKS);
            Object self = Files.getAttribute(Paths.get("/proc/self"), "unix:uid", LinkOption.NOFOLLOW_LINKS);
            boolean closed = Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS)
                && !Files.getPosixFilePermissions(folder, LinkOption.NOFOLLOW_LINKS).stream().anyMatch(OTHERS::contains);
            return closed && owner.equals(self) ? folder : null;
        } catch (IOException | UnsupportedOperationException | IllegalArgumentException | SecurityException e) {
            return null;
        }
    }

    /** The pid in a read folder's name; 0 for any other name. */
    static long pidOf(String name) {
        if (!name.startsWith(PREFIX)) return 0;
        int end = name.indexOf('-', PREFIX.length());
        String digits = end < 0 ? "" : name.substring(PREFIX.length(), end);
        if (digits.isEmpty() || digits.length() > 9 || !digits.chars().allMatch(Character::isDigit)) return 0;
        return Long.parseLong(digits);
    }

    private static void removeLeftovers(Path base) {
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(base, PREFIX + "*")) {
            for (Path entry : entries) {
                long pid = pidOf(entry.getFileName().toString());
                // This process's own are made and removed under the library's lock: one left is an earlier process's.
                if (pid != 0 && (pid == ProcessHandle.current().pid() || ProcessHandle.of(pid).isEmpty())) remove(entry);
            }
        } catch (IOException | SecurityException e) {
            // nothing to remove that can be seen
        }
    }

    /** The folder and what it holds, a few levels deep; links are removed, never followed. */
    static void remove(Path folder) {
        try {
            Files.walkFileTree(folder, Set.of(), 3, new SimpleFileVisitor<Path>() {
                @Override
                public FileVisitResult visitFile(Path file, BasicFileAttributes attributes) throws IOException {
                    Files.deleteIfExists(file);
                    return FileVisitResult.CONTINUE;
                }

                @Override
                public FileVisitResult postVisitDirectory(Path dir, IOException e) throws IOException {
                    Files.deleteIfExists(dir);
                    return FileVisitResult.CONTINUE;
                }
            });
        } catch (IOException | SecurityException e) {
            // what cannot be removed now is the next read's to remove
        }
    }
}

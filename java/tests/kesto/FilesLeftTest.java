package kesto;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.time.Instant;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/** What a read leaves behind and shows: without a photo folder no file, and no file name in a card's text. */
class FilesLeftTest {
    @TempDir
    Path dir;

    /** The library's private photo folder: the runtime folder the test run gives (XDG_RUNTIME_DIR). */
    private static final Path PRIVATE = Paths.get(System.getenv("XDG_RUNTIME_DIR"), "KestoIDCardAPI");

    @BeforeEach
    void reset() {
        Sim.reset();
    }

    private static List<String> readFolders() throws IOException {
        if (!Files.isDirectory(PRIVATE)) return List.of();
        try (Stream<Path> entries = Files.list(PRIVATE)) {
            return entries.map(p -> p.getFileName().toString()).filter(n -> n.startsWith(ReadFolder.PREFIX)).collect(Collectors.toList());
        }
    }

    @ParameterizedTest
    @EnumSource(value = PhotoType.class, names = {"JPG", "BASE64", "BMP"})
    void withoutAPhotoFolderThePhotoIsInMemoryAndNoFileIsKept(PhotoType type) throws IOException {
        Card card;
        try (Reader reader = Reader.open()) {
            card = reader.read(ReadOptions.builder().photo(type).fingerprint(true).build());
        }
        assertNull(card.photoFile());
        assertNull(card.fingerprintFile());
        assertEquals(1024, card.fingerprint().length);
        if (type == PhotoType.BMP)
            assertEquals("424d", ReaderTest.hex(card.photoBmp(), 2));
        else
            assertEquals("ffd8", ReaderTest.hex(card.photoJpeg(), 2));
        assertEquals(List.of(), readFolders());
        try (Stream<Path> entries = Files.list(PRIVATE)) {
            assertEquals(List.of(), entries.collect(Collectors.toList()), "no photo in the private folder either");
        }
    }

    @Test
    void aKilledReadsFolderIsRemovedByTheNextRead() throws IOException, InterruptedException {
        Process ended = new ProcessBuilder("true").start();
        ended.waitFor();
        if (!Files.isDirectory(PRIVATE))
            Files.createDirectory(PRIVATE, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
        Path left = Files.createDirectory(PRIVATE.resolve(ReadFolder.PREFIX + ended.pid() + "-123"));
        Path running = Files.createDirectory(PRIVATE.resolve(ReadFolder.PREFIX + ProcessHandle.current().parent().get().pid() + "-123"));
        Files.write(left.resolve("tmp.Jpg"), new byte[] {(byte) 0xff, (byte) 0xd8});
        Files.write(running.resolve("tmp.Jpg"), new byte[] {(byte) 0xff, (byte) 0xd8});
        try (Reader reader = Reader.open()) {
            reader.read(ReadOptions.builder().photo(PhotoType.JPG).build());
        }
        assertFalse(Files.exists(left));
        assertTrue(Files.exists(running.resolve("tmp.Jpg")), "a running process's folder is its own");
        ReadFolder.remove(running);
    }

    @Test
    void aCardsTextNamesNoFile() {
        Card card;
        try (Reader reader = Reader.open()) {
            card = reader.read(ReadOptions.builder().photo(PhotoType.JPG).photoFolder(dir).photoName(PhotoName.NAME_ID)
                                   .fingerprint(true).build());
        }
        assertTrue(card.photoFile().toString().contains("330106198307120426"), card.photoFile().toString());
        for (String text : new String[] {card.toString(), new CardEvent(CardEvent.Kind.PLACED, Instant.EPOCH, card).toString()}) {
            assertFalse(text.contains("330106198307120426") || text.contains("林晓梅") || text.contains(dir.toString()), text);
            assertTrue(text.contains("photo jpg ("), text);
        }
    }
}

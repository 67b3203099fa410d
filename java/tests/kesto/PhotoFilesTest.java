package kesto;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The files a read hands back are read at once and only as what the read wrote: never through
 * a link, never a FIFO (which would block) or a file far larger than a photo.
 */
class PhotoFilesTest {
    @TempDir
    Path dir;

    @BeforeEach
    void reset() {
        Sim.reset();
    }

    private Card someCard() {
        return new Card(1001, CardType.RESIDENT, Map.of(), PhotoType.JPG, null, null, null, null, java.util.List.of());
    }

    @Test
    void aLinkAtThePhotosNameIsReplacedNotFollowed() throws IOException {
        Path target = Files.write(dir.resolve("precious"), new byte[] {7, 7, 7});
        Path photos = Files.createDirectories(dir.resolve("photos"));
        Files.createSymbolicLink(photos.resolve("tmp.Jpg"), target);
        Card card;
        try (Reader reader = Reader.open()) {
            card = reader.read(ReadOptions.builder().photo(PhotoType.JPG).photoFolder(photos).build());
        }
        assertFalse(Files.isSymbolicLink(card.photoFile()));
        assertEquals("ffd8", ReaderTest.hex(card.photo(), 2));
        assertArrayEquals(new byte[] {7, 7, 7}, Files.readAllBytes(target));
    }

    @Test
    void onlyARegularFileOfAPhotosSizeIsRead() throws IOException, InterruptedException {
        Path target = Files.write(dir.resolve("target"), new byte[] {1});
        Path link = Files.createSymbolicLink(dir.resolve("link"), target);
        Path big = Files.write(dir.resolve("big"), new byte[CardReading.MAX_FILE_BYTES + 1]);
        Path fifo = dir.resolve("fifo");
        assertEquals(0, new ProcessBuilder("mkfifo", fifo.toString()).inheritIO().start().waitFor());
        for (Path file : new Path[] {link, big, fifo, dir}) {
            PhotoException e = assertThrows(PhotoException.class, () -> CardReading.readFile(file, "photo", 0, someCard()),
                                            file.toString());
            assertTrue(e.getMessage().contains("cannot be read"), e.getMessage());
            assertEquals(someCard(), e.card());
        }
        PhotoException missing = assertThrows(PhotoException.class,
                                              () -> CardReading.readFile(dir.resolve("none"), "photo", 0, someCard()));
        assertTrue(missing.getMessage().contains("was not written"), missing.getMessage());
        assertArrayEquals(new byte[CardReading.MAX_FILE_BYTES],
                          CardReading.readFile(Files.write(dir.resolve("largest"), new byte[CardReading.MAX_FILE_BYTES]),
                                               "photo", 0, someCard()));
    }
}

package kesto;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.OptionalInt;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/** Reads of the sample card against the simulated reader: text and photo, the options, the failures with their statuses, the port's life. */
class ReaderTest {
    @TempDir
    Path dir;

    @BeforeEach
    void reset() {
        Sim.reset();
    }

    private ReadOptions.Builder into(Path folder) {
        return ReadOptions.builder().photoFolder(folder);
    }

    @ParameterizedTest
    @CsvSource({"jpg, .Jpg, ffd8", "bmp, .Bmp, 424d", "wlt, .WLT, 4b535048", "base64, .txt, 2f396a2f"})
    void readGivesTextAndPhoto(String photo, String suffix, String magic) {
        Card card;
        try (Reader reader = Reader.open()) {
            card = reader.read(into(dir).photo(PhotoType.of(photo)).build());
        }
        assertEquals(1001, card.port());
        assertEquals(CardType.RESIDENT, card.cardType());
        assertEquals("林晓梅", card.name());
        assertEquals("浙江省杭州市西湖区梧桐路88号翠苑小区3幢2单元501室", card.address());
        assertEquals("330106198307120426", card.idNumber());
        assertEquals("杭州市公安局西湖分局", card.authority());
        assertEquals(List.of("2", "01", "19830712", "20100315", "20300315"),
                     List.of(card.sex(), card.nation(), card.born(), card.userLifeBegin(), card.userLifeEnd()));
        assertEquals(dir.resolve("tmp" + suffix), card.photoFile());
        assertArrayEquals(Sim.bytes(card.photoFile()), card.photo());
        assertEquals(magic, hex(card.photo(), magic.length() / 2));
        assertEquals(photo.equals("jpg") || photo.equals("base64"), card.photoJpeg() != null);
        if (card.photoJpeg() != null) assertEquals("ffd8", hex(card.photoJpeg(), 2));
        assertEquals(photo.equals("bmp"), card.photoBmp() != null);
        assertNull(card.englishName());
        assertEquals(List.of(), card.warnings());
    }

    @Test
    void noPhoto() throws IOException {
        Card card;
        try (Reader reader = Reader.open()) {
            card = reader.read(into(dir).photo(PhotoType.NONE).build());
        }
        assertNull(card.photo());
        assertNull(card.photoFile());
        try (Stream<Path> files = Files.list(dir)) {
            assertEquals(0, files.count());
        }
    }

    @Test
    void optionsReachTheRecordAndDoNotLinger() throws IOException {
        Card styled, plain, named;
        try (Reader reader = Reader.open(1001)) {
            styled = reader.read(ReadOptions.builder().photo(PhotoType.NONE).sex(SexStyle.WORD).nation(NationStyle.NAME_ZU)
                                     .born(DateStyle.CHINESE).validFrom(DateStyle.DASH).validTo(DateStyle.DOT)
                                     .photoName(PhotoName.ID).build());
            plain = reader.read(ReadOptions.builder().photo(PhotoType.NONE).build());
            named = reader.read(into(dir).photo(PhotoType.WLT).photoNameText("holder").fingerprint(true).build());
        }
        assertEquals(List.of("女", "汉族", "1983年07月12日", "2010-03-15", "2030.03.15"),
                     List.of(styled.sex(), styled.nation(), styled.born(), styled.userLifeBegin(), styled.userLifeEnd()));
        assertEquals(List.of("2", "01", "19830712"), List.of(plain.sex(), plain.nation(), plain.born()));
        assertEquals(dir.resolve("holder.WLT"), named.photoFile());
        assertEquals(dir.resolve("holder_FP.WLT"), named.fingerprintFile());
        assertArrayEquals(Sim.bytes(named.fingerprintFile()), named.fingerprint());
        byte[] sample = Sim.bytes(Sim.SAMPLE_CARD.resolve("fingerprint.bin"));
        assertArrayEquals(sample, Arrays.copyOf(named.fingerprint(), sample.length));
        assertNull(plain.fingerprintFile());
        assertEquals(named, named);
        assertFalse(plain.equals(styled));
    }

    @ParameterizedTest
    @CsvSource({"digits, false, 长期", "digits, true, 20600315", "chinese, true, 2060年03月15日"})
    void aValidityWithoutEndDate(String style, boolean longTerm, String expected) {
        Sim.load(Sim.writeCard(dir, Map.of("valid_to", "长期")));
        try (Reader reader = Reader.open()) {
            Card card = reader.read(ReadOptions.builder().photo(PhotoType.NONE).validTo(DateStyle.of(style))
                                        .longTerm(longTerm).build());
            assertEquals(expected, card.userLifeEnd());
        }
    }

    static Stream<Arguments> failures() {
        Consumer<Path> nowhere = d -> Sim.load(Sim.writeCard(d, Map.of("ports", "none")));
        return Stream.of(
            Arguments.of(nowhere, 0, NoReaderException.class, null),
            Arguments.of((Consumer<Path>) d -> {}, 5, ReaderException.class, 0x01),  // no reader on port 5
            Arguments.of((Consumer<Path>) d -> Sim.force("SDT_StartFindIDCard", 0x80), 0, NoCardException.class, 0x80),
            Arguments.of((Consumer<Path>) d -> Sim.force("SDT_SelectIDCard", 0x81), 0, NoCardException.class, 0x81),
            Arguments.of((Consumer<Path>) d -> Sim.force("SDT_ReadBaseMsg", 0x41), 0, ReadException.class, 0x41),
            // 1 from the reader reads like the library's "photo failed": the untouched record tells them apart.
            Arguments.of((Consumer<Path>) d -> Sim.force("SDT_ReadBaseMsg", 1), 0, ReadException.class, 1),
            Arguments.of((Consumer<Path>) d -> Sim.rejectPhoto(), 0, PhotoException.class, 1));
    }

    @ParameterizedTest
    @MethodSource("failures")
    void failuresCarryTheStatus(Consumer<Path> arrange, int port, Class<? extends KestoException> expected, Integer status) {
        arrange.accept(dir);
        KestoException e = assertThrows(expected, () -> {
            try (Reader reader = port == 0 ? Reader.open() : Reader.open(port)) {
                reader.read(into(dir.resolve("photos")).build());
            }
        });
        assertEquals(status == null ? OptionalInt.empty() : OptionalInt.of(status), e.status());
        if (status != null) assertTrue(e.getMessage().contains(String.format("0x%X", status)), e.getMessage());
    }

    @Test
    void photoExceptionKeepsTheCard() {
        Sim.rejectPhoto();
        try (Reader reader = Reader.open()) {
            PhotoException e = assertThrows(PhotoException.class, () -> reader.read(into(dir).photo(PhotoType.JPG).build()));
            assertEquals("林晓梅", e.card().name());
            assertNull(e.card().photo());
            assertNull(e.card().photoFile());
        }
    }

    @Test
    void aPhotoFolderIsMadeAndOneThatCannotBeIsRefused() throws IOException {
        Path folder = dir.resolve("made/here");
        try (Reader reader = Reader.open()) {
            assertEquals(folder.resolve("tmp.Jpg"), reader.read(into(folder).photo(PhotoType.JPG).build()).photoFile());
            Path file = Files.write(dir.resolve("a-file"), new byte[] {1});
            PhotoException e = assertThrows(PhotoException.class, () -> reader.read(into(file).build()));
            assertNull(e.card());
            assertEquals(OptionalInt.of(-1), e.status());
            assertTrue(e.getMessage().contains(file.toString()), e.getMessage());
        }
    }

    @Test
    void portIsClosedAfterTheBlockAlsoOnFailure() {
        Sim.force("SDT_ReadBaseMsg", 0x41);
        Reader[] kept = new Reader[1];
        assertThrows(ReadException.class, () -> {
            try (Reader reader = Reader.open()) {
                kept[0] = reader;
                reader.read(into(dir).build());
            }
        });
        List<String> calls = Sim.calls();
        assertEquals("SDT_ClosePort", calls.get(calls.size() - 1));
        assertEquals(calls.stream().filter("SDT_OpenPort"::equals).count(), calls.stream().filter("SDT_ClosePort"::equals).count());
        assertThrows(ReaderException.class, () -> kept[0].read());
        kept[0].close();  // again: nothing
    }

    @Test
    void samIdAndBadOptions() {
        try (Reader reader = Reader.open()) {
            assertEquals("53494D0100000001000000000000002A", reader.samId());
        }
        assertTrue(assertThrows(IllegalArgumentException.class, () -> PhotoType.of("gif")).getMessage()
                       .contains("photo must be one of bmp|jpg|base64|wlt|none, not 'gif'"));
        for (String name : new String[] {"../x", "a/b", "a\\b", "..", ""})
            assertThrows(IllegalArgumentException.class, () -> ReadOptions.builder().photoNameText(name), name);
        assertThrows(IllegalArgumentException.class, () -> Reader.open(17));
        assertThrows(IllegalArgumentException.class, () -> ReadOptions.builder().photoFolder(Paths.get("")));
    }

    @Test
    void theCurrentDirectoryIsKept() throws IOException {
        Path proc = Paths.get("/proc/self/cwd");
        Path before = Files.readSymbolicLink(proc);
        try (Reader reader = Reader.open()) {
            reader.read(into(dir).photo(PhotoType.JPG).build());
        }
        assertEquals(before, Files.readSymbolicLink(proc));
        assertNotNull(before);
    }

    static String hex(byte[] bytes, int n) {
        StringBuilder s = new StringBuilder();
        for (int i = 0; i < n && i < bytes.length; i++) s.append(String.format("%02x", bytes[i]));
        return s.toString();
    }
}

// Finds the reader, reads the card on it with the photo as JPEG, and prints the holder's fields.
//
//     java -cp kesto.jar:jna.jar ReadCard.java [PHOTO-FOLDER]
//
// With the kesto Java package (libkesto-java: /usr/share/java/kesto.jar, JNA beside it). The
// library is found on the system's library path, in jna.library.path or in kesto.library.path;
// the simulator's folder goes on LD_LIBRARY_PATH (Linux) or PATH (Windows) for a run without
// a reader. Java prints in the locale's encoding: run it in a UTF-8 one.
import java.nio.file.Path;
import java.nio.file.Paths;
import kesto.Card;
import kesto.KestoException;
import kesto.PhotoException;
import kesto.PhotoType;
import kesto.ReadOptions;
import kesto.Reader;

public final class ReadCard {
    private ReadCard() {}

    public static void main(String[] args) {
        ReadOptions.Builder options = ReadOptions.builder().photo(PhotoType.JPG);
        if (args.length > 0) options.photoFolder(Paths.get(args[0]));
        Card card;
        int status = 0;
        try (Reader reader = Reader.open()) {  // USB ports first, then serial; Reader.open(1001) for a known port
            card = reader.read(options.build());
        } catch (PhotoException e) {
            if (e.card() == null) throw e;
            System.err.println(e.getMessage());
            card = e.card();  // the fields were read; the photo is missing
            status = 1;
        } catch (KestoException e) {
            System.err.println(e.getMessage());
            System.exit(1);
            return;
        }
        Path photo = card.photoFile();
        String[][] rows = {
            {"Card type", card.cardType().toString()}, {"Name", card.name()}, {"Sex", card.sex()},
            {"Nation", card.nation()}, {"Born", card.born()}, {"Address", card.address()},
            {"ID number", card.idNumber()}, {"Authority", card.authority()},
            {"Valid from", card.userLifeBegin()}, {"Valid to", card.userLifeEnd()},
            {"Photo", photo == null ? null : photo.toString()},
        };
        for (String[] row : rows) System.out.printf("%-10s %s%n", row[0], row[1] == null ? "-" : row[1]);
        if (card.photoJpeg() != null) System.out.printf("%-10s %d bytes of JPEG%n", "", card.photoJpeg().length);
        System.exit(status);
    }
}

package kesto;

import java.nio.file.Paths;

/**
 * Run as a program of its own by LibraryLoaderTest: looks for the reader, printing the port or
 * the failure; given a photo folder, reads the card into it twice and prints its ID number.
 */
final class LoadProbe {
    private LoadProbe() {}

    public static void main(String[] args) {
        try {
            if (args.length == 0) {
                System.out.println("port " + Reader.findPort());
                return;
            }
            try (Reader reader = Reader.open()) {
                ReadOptions options = ReadOptions.builder().photo(PhotoType.JPG).photoFolder(Paths.get(args[0])).build();
                reader.read(options);
                System.out.println("read " + reader.read(options).idNumber());
            }
        } catch (KestoException e) {
            System.out.println(e.getClass().getSimpleName() + ": " + e.getMessage());
        }
    }
}

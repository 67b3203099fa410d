// The leftover search's Java read: the card with its photo as JPEG and the fingerprint, no photo
// folder named; prints the ID number and the photo's size. With "hold", the read stops where its
// files are on the disk and its folder not yet removed (every deletion in a read folder waits),
// says "read" and waits to be killed.
//
//     java -Djava.security.manager=allow -cp kesto.jar:jna.jar LeftoverRead.java [hold]
import kesto.Card;
import kesto.PhotoType;
import kesto.ReadOptions;
import kesto.Reader;

public final class LeftoverRead {
    private LeftoverRead() {}

    @SuppressWarnings("removal")  // the one way to stop a read of the package between its steps
    public static void main(String[] args) throws Exception {
        if (args.length > 0 && args[0].equals("hold")) {
            System.setSecurityManager(new SecurityManager() {
                @Override
                public void checkPermission(java.security.Permission permission) {}

                @Override
                public void checkDelete(String file) {
                    if (!file.contains("kesto-read-")) return;
                    System.out.println("read");
                    System.out.flush();
                    try {
                        Thread.sleep(120_000);
                    } catch (InterruptedException e) {
                        Thread.currentThread().interrupt();
                    }
                }
            });
        }
        try (Reader reader = Reader.open()) {
            Card card = reader.read(ReadOptions.builder().photo(PhotoType.JPG).fingerprint(true).build());
            byte[] jpeg = card.photoJpeg();
            if (card.photoFile() != null || card.fingerprintFile() != null || jpeg == null || (jpeg[0] & 0xff) != 0xff)
                throw new IllegalStateException("the card names a file or has no JPEG in memory");
            System.out.println(card.idNumber() + " " + jpeg.length);
        }
    }
}

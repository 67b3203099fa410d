package kesto;

/** Run as a program of its own by LibraryLoaderTest: looks for the reader, printing the port or the failure. */
final class LoadProbe {
    private LoadProbe() {}

    public static void main(String[] args) {
        try {
            System.out.println("port " + Reader.findPort());
        } catch (KestoException e) {
            System.out.println(e.getClass().getSimpleName() + ": " + e.getMessage());
        }
    }
}

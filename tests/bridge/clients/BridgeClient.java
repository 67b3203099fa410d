// Asks the bridge for the reader's state with the JDK's own HTTP client, as a Java program of
// the user's does: a dual-stack IPv6 socket to ::ffff:127.0.0.1 by default. Prints the status.
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;

public class BridgeClient {
    public static void main(String[] args) throws Exception {
        HttpRequest request = HttpRequest.newBuilder(URI.create("http://127.0.0.1:" + args[0] + "/v1/reader"))
                                  .header("Authorization", "Bearer " + args[1])
                                  .build();
        HttpResponse<String> response = HttpClient.newHttpClient().send(request, HttpResponse.BodyHandlers.ofString());
        System.out.println(response.statusCode());
    }
}

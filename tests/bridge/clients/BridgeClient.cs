// Asks the bridge for the reader's state as a .NET program of the user's does: with mono's
// HttpClient and WebClient, and with a dual-mode socket (IPv6, IPv4 mapped into it), which
// .NET's own HTTP stack opens. Prints each status.
using System;
using System.Net;
using System.Net.Http;
using System.Net.Sockets;
using System.Text;

static class BridgeClient {
    static int Main(string[] args) {
        string url = "http://127.0.0.1:" + args[0] + "/v1/reader";
        string auth = "Bearer " + args[1];
        using (var client = new HttpClient()) {
            var request = new HttpRequestMessage(HttpMethod.Get, url);
            request.Headers.TryAddWithoutValidation("Authorization", auth);
            Console.WriteLine((int)client.SendAsync(request).Result.StatusCode);
        }
        using (var web = new WebClient()) {
            web.Headers.Add("Authorization", auth);
            try {
                web.DownloadString(url);
                Console.WriteLine(200);
            } catch (WebException e) {
                Console.WriteLine(e.Response == null ? 0 : (int)((HttpWebResponse)e.Response).StatusCode);
            }
        }
        using (var socket = new Socket(SocketType.Stream, ProtocolType.Tcp)) {
            socket.DualMode = true;
            socket.Connect(IPAddress.Parse("127.0.0.1").MapToIPv6(), int.Parse(args[0]));
            string text = "GET /v1/reader HTTP/1.1\r\nHost: 127.0.0.1:" + args[0] + "\r\nAuthorization: " + auth +
                          "\r\nConnection: close\r\n\r\n";
            socket.Send(Encoding.ASCII.GetBytes(text));
            var answer = new byte[4096];
            int got = socket.Receive(answer);
            string line = Encoding.ASCII.GetString(answer, 0, got);
            Console.WriteLine(line.Length >= 12 ? line.Substring(9, 3) : "0");
        }
        return 0;
    }
}

// The bridge's request handling with any bytes a client may send: the first byte picks an HTTP
// request (answered as the server answers it, reads included, the simulator as the reader) or
// WebSocket frames on an accepted event stream. Every answer must be one whole HTTP response
// with a JSON body and a status the bridge gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "bridge/http_exchange.h"
#include "bridge/event_stream_limits.h"

namespace {

// The run's photo folder, removed when the run ends: by exit (the time or the runs are up) or
// by a finding, which aborts. Empty by then, as the bridge leaves no photo behind; one that is
// not stays, to be seen.
std::filesystem::path g_folder;

void RemoveFolder() {
    if (g_folder.empty()) return;
    std::error_code ec;
    std::filesystem::current_path(g_folder.parent_path(), ec);  // a read made it current: Windows removes no current folder
    std::filesystem::remove(g_folder, ec);
}

void Check(bool ok, const char* what, const std::string& response) {
    if (!ok) {
        std::fprintf(stderr, "bridge request: %s\n%s\n", what, response.c_str());
        RemoveFolder();
        std::abort();
    }
}

// A folder of this run's own (0700) for the reads' photos, in the system's temporary folder.
std::string NewFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto folder = std::filesystem::temp_directory_path() / ("kesto-fuzz-bridge-" + std::to_string(random()));
        std::error_code ec;
        if (std::filesystem::create_directory(folder, ec)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
            g_folder = folder;
            std::atexit(RemoveFolder);
            return folder.string();
        }
    }
    std::abort();
}

const kesto_cli::BridgeSetup& Setup() {
    static kesto_cli::BridgeSetup setup = [] {
        kesto_cli::BridgeSetup s;
        s.rules.port = 24010;
        s.rules.origins = {"https://counter.example"};
        s.rules.token = "0123456789abcdef0123456789abcdef";
        s.photoFolder = NewFolder();
        return s;
    }();
    return setup;
}

// Client frames on an accepted event stream, read as the server reads them, with its limits,
// until the stream ends or fails.
void ReadClientFrames(const kesto_cli::BridgeLimits& limits, std::string_view frames) {
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;
    boost::asio::io_context ioc;
    beast::test::stream client(ioc);
    websocket::stream<beast::test::stream> ws(ioc);
    client.connect(ws.next_layer());
    client.append("GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:24010\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    client.append(beast::string_view(frames.data(), frames.size()));
    client.close();
    kesto_cli::LimitEventStream(ws, limits);
    beast::error_code ec;
    ws.accept(ec);
    beast::flat_buffer incoming;
    while (!ec) {
        ws.read(incoming, ec);
        incoming.clear();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        ReadClientFrames(Setup().limits, bytes);
        return 0;
    }
    std::string response = kesto_cli::AnswerRequestBytes(Setup(), bytes);
    Check(response.compare(0, 9, "HTTP/1.1 ") == 0 || response.compare(0, 9, "HTTP/1.0 ") == 0, "no status line", response);
    int status = std::atoi(response.c_str() + 9);
    const int known[] = {101, 200, 204, 400, 403, 404, 405, 409, 413, 415, 500, 502, 503};
    bool listed = false;
    for (int k : known) listed = listed || k == status;
    Check(listed, "a status the bridge does not give", response);
    std::size_t end = response.find("\r\n\r\n");
    Check(end != std::string::npos, "no end of the header", response);
    std::string header = response.substr(0, end + 2), body = response.substr(end + 4);
    // In the header only (a 400's body may quote the request, an option's name among it): CORS
    // names the one allowed origin or none, never "*" or another.
    const std::string cors = "\r\nAccess-Control-Allow-Origin: ";
    for (std::size_t at = header.find(cors); at != std::string::npos; at = header.find(cors, at + 1)) {
        std::size_t from = at + cors.size();
        Check(header.substr(from, header.find("\r\n", from) - from) == Setup().rules.origins[0], "CORS for another origin", response);
    }
    if (status != 204 && status != 101)
        Check(nlohmann::json::accept(body), "a body that is not JSON", response);
    return 0;
}

// The browser bridge against the read it carries, in one process and one run: the same read
// called directly (the floor), then through the bridge by keep-alive HTTP and by its
// WebSocket stream, batch by batch in turn; then fifty clients at once, every answer checked
// whole. The bridge may add at most 20% or 1 ms to a read, whichever is larger.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/private_files.h"
#include "web/card_answers.h"
#include "bridge/bridge_server.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

const char kToken[] = "0123456789abcdef0123456789abcdef";

struct Client {
    net::io_context ioc;
    beast::tcp_stream stream{ioc};
    beast::flat_buffer buffer;
    explicit Client(int port) { stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port))); }
    std::string Read(int port) {
        http::request<http::string_body> req{http::verb::post, "/v1/read", 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        req.set(http::field::authorization, std::string("Bearer ") + kToken);
        req.set(http::field::content_type, "application/json");
        req.body() = "{}";
        req.prepare_payload();
        http::write(stream, req);
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        if (res.result_int() != 200) throw std::runtime_error("read answered " + std::to_string(res.result_int()));
        return res.body();
    }
};

struct EventClient {
    net::io_context ioc;
    websocket::stream<beast::tcp_stream> ws{ioc};
    beast::flat_buffer buffer;
    explicit EventClient(int port) {
        beast::get_lowest_layer(ws).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
            req.set(http::field::origin, "http://localhost:8080");
        }));
        ws.handshake("127.0.0.1:" + std::to_string(port), "/v1/events");
    }
    std::string Next() {
        buffer.clear();
        ws.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Microseconds per call of one batch.
double Batch(int calls, const std::function<void()>& call) {
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) call();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

}  // namespace

int main() {
    std::filesystem::path cwd = std::filesystem::current_path();
    kesto_cli::BridgeSetup setup;
    setup.rules.origins = {"http://localhost:8080"};
    setup.rules.token = kToken;
    setup.photoFolder = kesto_cli::MakePrivateFolder();
    std::ostringstream log;
    kesto_cli::Bridge bridge(setup, log);
    int port = bridge.port();
    std::thread server([&] { bridge.Run(false); });

    // The floor: the read and its JSON text, as the bridge makes them, with no transport.
    auto direct = [&] {
        std::lock_guard<std::mutex> lock(bridge.ReaderLock());
        kesto_cli::Reply reply = kesto_cli::ReadReply(kesto_cli::BridgeReadOptions(setup.photoFolder), setup.photoFolder, nullptr,
                                                      kesto_cli::RecipientOf(nullptr, ""));
        return reply.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    const std::string expected = direct();
    Client client(port);
    EventClient events(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the stream is subscribed

    std::vector<double> floor, overHttp, overWebSocket;
    const int kBatches = 9, kCalls = 60;
    for (int b = 0; b < kBatches; ++b) {
        floor.push_back(Batch(kCalls, [&] { direct(); }));
        overHttp.push_back(Batch(kCalls, [&] {
            if (client.Read(port) != expected) throw std::runtime_error("an HTTP answer differs from the direct read");
        }));
        // The read's card published as an event, as the watcher does, and received by the client.
        overWebSocket.push_back(Batch(kCalls, [&] {
            nlohmann::ordered_json event{{"event", "placed"}, {"card", nlohmann::ordered_json::parse(direct())}};
            bridge.Publish(event);
            if (events.Next().size() < expected.size()) throw std::runtime_error("a short event");
        }));
    }

    // Fifty clients at once, each with its own connection and a few reads.
    const int kClients = 50, kEach = 4;
    std::vector<std::thread> clients;
    std::mutex m;
    int whole = 0, wrong = 0;
    auto start = Clock::now();
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            try {
                Client mine(port);
                for (int i = 0; i < kEach; ++i) {
                    bool same = mine.Read(port) == expected;
                    std::lock_guard<std::mutex> lock(m);
                    (same ? whole : wrong)++;
                }
            } catch (const std::exception&) {
                std::lock_guard<std::mutex> lock(m);
                ++wrong;
            }
        });
    }
    for (std::thread& t : clients) t.join();
    double concurrentMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    bridge.Stop();
    server.join();
    std::filesystem::current_path(cwd);
    kesto_cli::RemoveFolder(setup.photoFolder);

    auto spread = [](const std::vector<double>& v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f-%.1f", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
        return std::string(text);
    };
    double f = Median(floor);
    bool ok = true;
    std::printf("| measurement | median us/read | spread (batch times, min-max) | added | ratio | allowed added |\n|---|---|---|---|---|---|\n");
    std::printf("| direct read (floor) | %.1f | %s | | 1.00 | |\n", f, spread(floor).c_str());
    for (auto& [name, v] : {std::pair<const char*, std::vector<double>&>{"keep-alive HTTP POST /v1/read", overHttp},
                            std::pair<const char*, std::vector<double>&>{"WebSocket event of the read", overWebSocket}}) {
        double t = Median(v), added = t - f, allowed = std::max(0.2 * f, 1000.0);
        ok = ok && added <= allowed;
        std::printf("| %s | %.1f | %s | %.1f us | %.2f | %.1f us%s |\n", name, t, spread(v).c_str(), added, t / f, allowed,
                    added <= allowed ? "" : " EXCEEDED");
    }
    std::printf("\n%d clients at once, %d reads each: %d whole, %d wrong or lost, %.0f ms in all (%.1f us a read)\n", kClients,
                kEach, whole, wrong, concurrentMs, concurrentMs * 1000 / (kClients * kEach));
    ok = ok && whole == kClients * kEach && wrong == 0;
    return ok ? 0 : 1;
}

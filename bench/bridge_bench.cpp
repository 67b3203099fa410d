// The browser bridge against the read it carries, in one process and one run: the same read
// called directly (the floor), then through the bridge by keep-alive HTTP and by its
// WebSocket stream, batch by batch in turn; then fifty clients at once, every answer checked
// whole. The bridge may add at most 20% or 1 ms to a read, whichever is larger. Last, with
// the system's table of sockets crowded (argv[1] sockets in TIME_WAIT, 12,000 by default),
// fifty clients each reading on new connections, whose peers are looked up: by sock_diag, and
// on Linux again with netlink forbidden, through /proc/net/tcp.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif
#ifdef __linux__
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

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

// Used both for the bridge's rules and for the Authorization header of each Client, so the two
// sides cannot drift apart.
const char kToken[] = "0123456789abcdef0123456789abcdef";

struct Client {
    net::io_context ioc;
    beast::tcp_stream stream{ioc};
    beast::flat_buffer buffer;
    explicit Client(int port) { stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port))); }
    std::string Read(int port, bool close = false) {
        http::request<http::string_body> req{http::verb::post, "/v1/read", 11};
        if (close) req.set(http::field::connection, "close");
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

// A blocking subscriber to the event stream; once constructed, its WebSocket handshake is
// complete.
struct EventClient {
    net::io_context ioc;
    websocket::stream<beast::tcp_stream> ws{ioc};
    beast::flat_buffer buffer;
    explicit EventClient(int port) {
        beast::get_lowest_layer(ws).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
            // The Origin header is set by hand, as a browser would send it; it must equal an entry
            // of setup.rules.origins in main.
            req.set(http::field::origin, "http://localhost:8080");
        }));
        ws.handshake("127.0.0.1:" + std::to_string(port), "/v1/events");
    }
    std::string Next() {
        // ws.read appends to the buffer. Without the clear, each result would begin with the
        // earlier events, and the caller's length check would pass on old text.
        buffer.clear();
        ws.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }
};

// Needs at least one value. With nine batches it takes index 4, the true middle; an even count
// would give the upper of the middle two.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The process's CPU time so far, in seconds (user and system, every thread).
double ProcessCpuSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#endif
}

// Sockets in TIME_WAIT, which any local program can make and which fill the system's table of
// sockets that a lookup by the whole table reads: loopback connections the client closes first.
void CrowdSocketTable(int count) {
    net::io_context ioc;
    tcp::acceptor acceptor(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    for (int i = 0; i < count; ++i) {
        tcp::socket client(ioc);
        boost::system::error_code ec;
        client.connect(acceptor.local_endpoint(), ec);
        if (ec) break;
        tcp::socket accepted = acceptor.accept();
        client.close();
        char byte;
        accepted.read_some(net::buffer(&byte, 1), ec);  // the client's close has come: it waits in TIME_WAIT
    }
}

#ifdef __linux__
// From here on no thread of the process may open a netlink socket, as under a filter
// (RestrictAddressFamilies) or qemu-user: the bridge then reads /proc/net/tcp.
bool ForbidNetlink() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAFNOSUPPORT),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}
#endif

// Fifty clients at once, each read on a connection of its own (Connection: close), as pages
// and programs that do not keep connections open ask: each new connection's peer is looked up.
struct Fresh {
    std::vector<double> readMs;
    double wallSeconds = 0, cpuSeconds = 0;
    int wrong = 0;
};

Fresh FreshConnectionReads(int port, const std::string& expected, int clients, int each) {
    Fresh result;
    std::mutex m;
    std::vector<std::thread> threads;
    double cpu = ProcessCpuSeconds();
    auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            for (int i = 0; i < each; ++i) {
                auto asked = Clock::now();
                bool same = false;
                try {
                    Client mine(port);
                    same = mine.Read(port, true) == expected;
                } catch (const std::exception&) {
                }
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
                std::lock_guard<std::mutex> lock(m);
                result.readMs.push_back(ms);
                if (!same) ++result.wrong;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    result.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.cpuSeconds = ProcessCpuSeconds() - cpu;
    return result;
}

// Microseconds per call of one batch.
double Batch(int calls, const std::function<void()>& call) {
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) call();
    // The time is divided by the calls, so 60 calls in 30 ms count as 500 us each.
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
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

    // The same read directly, one at a time, for the fresh connections' floor; then the crowd
    // of sockets, then fifty clients on fresh connections: with sock_diag, then (Linux) with
    // /proc/net/tcp, read whole, once for all the connections asked for meanwhile.
    std::vector<double> directMs;
    for (int i = 0; i < 200; ++i) {
        auto t = Clock::now();
        direct();
        directMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    const int kCrowd = argc > 1 ? std::atoi(argv[1]) : 12000;
    CrowdSocketTable(kCrowd);
    std::vector<std::pair<std::string, Fresh>> fresh;
#ifdef __linux__
    fresh.emplace_back("sock_diag", FreshConnectionReads(port, expected, kClients, 20));
    if (ForbidNetlink())
        fresh.emplace_back("/proc/net/tcp (no netlink)", FreshConnectionReads(port, expected, kClients, 20));
#else
    fresh.emplace_back("the system's table", FreshConnectionReads(port, expected, kClients, 20));
#endif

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

    std::printf("\n%d clients at once, each read on a new connection, %d sockets in TIME_WAIT made first:\n\n", kClients, kCrowd);
    std::printf("| peer lookup | per read (wall / reads) | direct read (floor, mean) | ratio | latency p50, p99 | CPU per read | CPU, cores | reads |\n"
                "|---|---|---|---|---|---|---|---|\n");
    double floorMs = 0;
    for (double ms : directMs) floorMs += ms / static_cast<double>(directMs.size());
    for (const auto& [name, f] : fresh) {
        double reads = static_cast<double>(f.readMs.size()), perRead = f.wallSeconds * 1000 / reads;
        std::printf("| %s | %.2f ms | %.2f ms [p1 %.2f, p99 %.2f] | %.2f | %.1f ms, %.1f ms | %.2f ms | %.2f | %zu, %d wrong or lost |\n",
                    name.c_str(), perRead, floorMs, Percentile(directMs, 0.01), Percentile(directMs, 0.99), perRead / floorMs,
                    Percentile(f.readMs, 0.5), Percentile(f.readMs, 0.99), f.cpuSeconds * 1000 / reads,
                    f.cpuSeconds / f.wallSeconds, f.readMs.size(), f.wrong);
        ok = ok && f.wrong == 0;
    }
    return ok ? 0 : 1;
}

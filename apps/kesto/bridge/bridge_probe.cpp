/*
 * Asks a loopback port for /v1/reader over plain HTTP, without a token, and judges by the shape of
 * the JSON that comes back. Connect, write and read are chained handlers on an I/O context of its
 * own; one that fails starts nothing more, so run() returns with the answer still false.
 */
#include "bridge/bridge_probe.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace kesto_cli {

bool BridgeAnswers(int port) {
    namespace beast = boost::beast;
    namespace http = beast::http;
    using tcp = boost::asio::ip::tcp;
    if (port <= 0 || port > 65535) return false;
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    http::request<http::empty_body> request{http::verb::get, "/v1/reader", 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    request.set(http::field::connection, "close");
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.header_limit(8 * 1024);
    parser.body_limit(16 * 1024);  // a refusal is a few hundred bytes
    bool answered = false;
    // The stream's timeout acts on asynchronous operations only, which is why a function that
    // blocks its caller is built from handlers.
    stream.expires_after(std::chrono::seconds(2));  // for the whole exchange
    tcp::endpoint bridge(boost::asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    stream.async_connect(bridge, [&](beast::error_code connected) {
        if (connected) return;
        http::async_write(stream, request, [&](beast::error_code written, std::size_t) {
            if (written) return;
            http::async_read(stream, buffer, parser, [&](beast::error_code read, std::size_t) {
                if (read) return;
                // Parsed without exceptions: text that is not JSON gives a discarded value, which
                // is_object() turns away. The HTTP status plays no part.
                nlohmann::json body = nlohmann::json::parse(parser.get().body(), nullptr, false);
                answered = body.is_object() && body.contains("code") && body.contains("reader_status");
            });
        });
    });
    io.run();
    return answered;
}

}  // namespace kesto_cli

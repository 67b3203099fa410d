// A WebSocket client of the event stream: gets every event published, sends nothing that counts.
// It keeps the checked place of the connection it came on, never idle, so never closed for room.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "bridge/bridge_state.h"

namespace kesto_cli {

class EventSession : public std::enable_shared_from_this<EventSession> {
public:
    EventSession(boost::asio::ip::tcp::socket socket, ConnectionBudget::Slot slot, BridgeState& bridge, EventReadSet readSet,
                 Recipient recipient);

    // Subscribed from the start, so that its read set counts while the handshake runs.
    void Start(boost::beast::http::request<boost::beast::http::string_body> req);
    // On the I/O thread.
    void Send(std::shared_ptr<const std::string> message);

private:
    void OnAccept(boost::beast::error_code ec);
    void Read();
    void Write();
    void Close();

    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    ConnectionBudget::Slot slot_;
    BridgeState& bridge_;
    const EventReadSet readSet_;
    const Recipient recipient_;
    boost::beast::flat_buffer incoming_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool open_ = false;
};

}  // namespace kesto_cli

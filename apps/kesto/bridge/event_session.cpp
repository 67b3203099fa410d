/*
 * Sends events to one WebSocket client through a queue, one write at a time. Start subscribes the
 * session and begins the handshake; OnAccept then sends what has queued up meanwhile and starts a
 * read loop that notices when the client goes. The pending handlers own the session and the
 * subscriber list does not, so once they have ended it is destroyed and its connection slot given
 * back.
 */
#include "bridge/event_session.h"

#include <utility>

#include "bridge/event_stream_limits.h"

namespace kesto_cli {

namespace net = boost::asio;
namespace beast = boost::beast;

EventSession::EventSession(net::ip::tcp::socket socket, ConnectionBudget::Slot slot, BridgeState& bridge, EventReadSet readSet,
                           Recipient recipient)
    : ws_(std::move(socket)), slot_(std::move(slot)), bridge_(bridge), readSet_(std::move(readSet)),
      recipient_(std::move(recipient)) {}

void EventSession::Start(beast::http::request<beast::http::string_body> req) {
    bridge_.Subscribe(shared_from_this(), readSet_, recipient_);
    LimitEventStream(ws_, bridge_.setup.limits);
    ws_.async_accept(req, beast::bind_front_handler(&EventSession::OnAccept, shared_from_this()));
}

void EventSession::Send(std::shared_ptr<const std::string> message) {
    if (queue_.size() >= 64) return Close();  // a client that does not keep up is let go
    queue_.push_back(std::move(message));
    // The front message stays queued while it is written, so a size of 1 means that no write is
    // running. Before the handshake is done messages only wait, and OnAccept starts them.
    if (queue_.size() == 1 && open_) Write();
}

void EventSession::OnAccept(beast::error_code ec) {
    if (ec) return;
    open_ = true;
    if (!queue_.empty()) Write();
    Read();
}

void EventSession::Read() {
    ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;  // closed, timed out or too large: the session ends with its last handler
        self->incoming_.clear();
        self->Read();
    });
}

void EventSession::Write() {
    ws_.text(true);
    ws_.async_write(net::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        // Popped only now, as the buffer being written pointed into this message.
        self->queue_.pop_front();
        if (!self->queue_.empty()) self->Write();
    });
}

void EventSession::Close() {
    beast::error_code ignored;
    // Closing the socket makes the pending read and write fail, and their handlers then let go of
    // the session.
    beast::get_lowest_layer(ws_).socket().close(ignored);
}

}  // namespace kesto_cli

#include "bridge/http_session.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "bridge/event_session.h"
#include "bridge/event_stream_limits.h"
#include "bridge/http_exchange.h"
#include "bridge/peer_user.h"
#include "output/json_line.h"
#include "system/wipe.h"

namespace kesto_cli {

namespace {

using tcp = net::ip::tcp;

// After an answer that closes the connection, what the client still sends is read and dropped
// this long, so that closing on unread bytes does not reset the connection before the client
// has read the answer.
constexpr std::chrono::seconds kLinger{2};


// One HTTP connection: requests in turn, keep-alive, each bounded in size and time. The header
// must be whole within headerSeconds of the connection's start, or of the first byte of a
// keep-alive connection's next request; the sender is decided then, and only then is a body read.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, BridgeState& bridge)
        : stream_(std::move(socket)), bridge_(bridge), buffer_(ReadBufferBytes(bridge.setup.limits)) {}

    void Start() {
        // Closed to make room: on its own strand, as every other handler of the session runs.
        slot_ = bridge_.budget.Open([weak = weak_from_this()] {
            if (auto self = weak.lock()) net::post(self->stream_.get_executor(), [self] { self->CloseForRoom(); });
        });
        // The peer's user, once for the connection, looked up while its header comes; the
        // lookup holds the session, which may wait for nothing else.
        bridge_.peers.Find(static_cast<std::uintptr_t>(stream_.socket().native_handle()), [self = shared_from_this()](PeerUser user) {
            net::post(self->stream_.get_executor(), [self, user] { self->OnPeer(user); });
        });
        stream_.expires_after(std::chrono::seconds(bridge_.setup.limits.headerSeconds));
        ReadHeader();
    }

private:
    const BridgeLimits& limits() const { return bridge_.setup.limits; }

    // A keep-alive connection between requests: idle, the first closed to make room, until the
    // next request's first byte.
    void AwaitRequest() {
        if (buffer_.size() > 0) {  // pipelined
            stream_.expires_after(std::chrono::seconds(limits().headerSeconds));
            return ReadHeader();
        }
        slot_.Idle();
        stream_.expires_after(std::chrono::seconds(limits().idleSeconds));
        stream_.async_read_some(buffer_.prepare(buffer_.max_size()), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->buffer_.commit(n);
            // Idle too long or closed by the client; or its place taken (the close for room may
            // not have run yet: then Busy() says so): a request that had come is still answered.
            if (self->closed_ || (ec && !(ec == net::error::operation_aborted && self->roomTaken_))) return self->Close();
            if (!self->slot_.Busy()) self->roomTaken_ = true;
            if (self->roomTaken_ && !self->HeaderWaiting()) return self->Close();
            self->stream_.expires_after(std::chrono::seconds(self->limits().headerSeconds));
            self->ReadHeader();
        });
    }
    void ReadHeader() {
        parser_.emplace();
        LimitParser(*parser_, limits());
        http::async_read_header(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::OnHeader, shared_from_this()));
    }
    // The one place where the sender is decided, as soon as the header is in and before any body
    // is read; every check of who is asking belongs here.
    Decision DecideOnSender() { return DecideOnHeader(bridge_.setup, *parser_, peer_); }

    void OnHeader(beast::error_code ec, std::size_t used) {
        // The wait for a header, cancelled to make room: a header that had come whole is read.
        if (ec == net::error::operation_aborted && roomTaken_ && !closed_) return HeaderWaiting() ? ReadHeader() : Close();
        if (ec) return Refuse(ec);
        answering_ = true;
        if (!peerKnown_) {  // the sender is decided once its user is known: OnPeer goes on
            headerWaits_ = used;
            return;
        }
        headerUsed_ = used;
        bodyUsed_ = 0;
        decision_ = DecideOnSender();
        const Request& header = parser_->get();
        line_ = std::string(header.method_string()) + " " + std::string(header.target().substr(0, 64)) + " ";
        if (decision_.closeUnread) {
            bridge_.Log(line_ + std::to_string(decision_.now->status) + " " + decision_.now->body.value("code", ""));
            return Send(MakeResponse(decision_.verdict, *decision_.now, header.version(), false));
        }
        if (!slot_.Check()) {
            bridge_.LogBusy();
            return Send(BusyResponse(decision_.verdict, header.version()));
        }
        stream_.expires_after(std::chrono::seconds(limits().requestSeconds));
        ReadBody();
    }
    void OnPeer(PeerUser user) {
        peer_ = user;
        peerKnown_ = true;
        if (headerWaits_) OnHeader({}, *std::exchange(headerWaits_, std::nullopt));
    }
    void ReadBody() {
        if (parser_->is_done()) return OnRequest();
        http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t used) {
            if (ec) return self->Refuse(ec);
            self->bodyUsed_ += used;
            if (FramingTooLarge(self->headerUsed_, self->bodyUsed_, *self->parser_, self->limits()))
                return self->Refuse(http::error::header_limit);
            self->ReadBody();
        });
    }
    void Refuse(beast::error_code ec) {
        if (closed_) return;  // closed here, for room or on a timeout: nothing to answer, nothing to log
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
            ec == net::error::connection_reset || ec == net::error::eof)
            return Close();
        Reply reply = ParseErrorReply(ec);
        bridge_.Log("refused a request: " + std::to_string(reply.status) + " " + ec.message());
        Verdict v;  // a sender let through sees the refusal on its page
        if (parser_ && parser_->is_header_done()) v.allowOrigin = decision_.verdict.allowOrigin;
        Send(MakeResponse(v, reply, 11, false));
    }
    void OnRequest() {
        Request req = parser_->release();
        Decision d = std::move(decision_);
        DecideOnBody(bridge_.setup, req, d);
        if (!d.now && d.recipient.who == "token" && (d.verdict.route == Route::Read || d.verdict.route == Route::Events))
            d.recipient.program = PeerProgram();
        if (d.verdict.route == Route::Events && !d.now && !bridge_.ReadSetAvailable(d.readSet))
            d.now = Reply{503, ErrorBody("too_many_read_sets",
                                         "the event stream's clients ask for " + std::to_string(kEventReadSets) +
                                             " different read options already",
                                         "not_asked")};
        if (d.verdict.route == Route::Events && !d.now) {
            bridge_.Log(line_ + "101" + (d.verdict.allowOrigin.empty() ? "" : " from " + d.verdict.allowOrigin));
            auto session = std::make_shared<EventSession>(stream_.release_socket(), std::move(slot_), bridge_,
                                                          EventReadSet{d.readSet, d.options}, d.recipient);
            return session->Start(std::move(req));
        }
        unsigned version = req.version();
        bool keepAlive = req.keep_alive();
        if (d.page) {
            bridge_.Log(line_ + std::to_string(d.page->status));
            return Send(PageResponse(*d.page, version, keepAlive));
        }
        if (d.now) {
            bridge_.Log(line_ + std::to_string(d.now->status) + (d.verdict.code.empty() ? "" : " " + d.verdict.code));
            return Send(MakeResponse(d.verdict, *d.now, version, keepAlive && d.now->status != 400));
        }
        net::post(bridge_.readers, [self = shared_from_this(), d = std::move(d), version, keepAlive, line = line_]() {
            Reply reply;
            {
                std::lock_guard<std::mutex> lock(self->bridge_.readerLock);
                reply = ReaderWork(self->bridge_.setup, d, self->bridge_.log);
            }
            self->bridge_.Log(line + std::to_string(reply.status) + (reply.status == 200 ? "" : " " + reply.body.value("code", "")));
            Response res = MakeResponse(d.verdict, reply, version, keepAlive);
            WipeJson(reply.body);
            net::post(self->stream_.get_executor(), [self, res = std::move(res)]() mutable { self->Send(std::move(res)); });
        });
    }
    // The token sender's program for the audit trail, looked up once a connection.
    const std::string& PeerProgram() {
        if (!program_) program_ = PeerProgramOf(static_cast<std::uintptr_t>(stream_.socket().native_handle()));
        return *program_;
    }
    void Send(Response res) {
        if (closed_) return;
        if (roomTaken_) res.keep_alive(false);  // its place is gone: the connection ends with this answer
        answering_ = true;
        response_ = std::make_shared<Response>(std::move(res));
        // From now: a read that waited its turn at the reader still has the whole time to be sent.
        stream_.expires_after(std::chrono::seconds(limits().requestSeconds));
        http::async_write(stream_, *response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            Wipe(self->response_->body());  // a read's answer: the card's fields and photo
            self->answering_ = false;
            if (ec) return self->Close();
            if (!self->response_->keep_alive()) return self->Linger();
            self->AwaitRequest();
        });
    }
    void Linger() {
        slot_.Closing();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kLinger);
        buffer_.clear();
        Discard();
    }
    void Discard() {
        stream_.async_read_some(buffer_.prepare(buffer_.max_size()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->Close();
            self->Discard();
        });
    }
    void Close() {
        closed_ = true;
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }
    // The budget took this connection's place for another. Only one that has sent no whole
    // header yet (nothing, or part of one) is closed; one whose request is in is answered first
    // (a 503 when it has no place), then closed. A wait for a header is cancelled rather than
    // its socket closed, as what it has read may not be in the buffer yet: its handler decides.
    void CloseForRoom() {
        if (closed_) return;
        roomTaken_ = true;
        if (answering_) return;
        beast::error_code ignored;
        stream_.socket().cancel(ignored);
    }
    // Whether a whole header is in: what has been read already, and what the system holds
    // unread, peeked at without taking it.
    bool HeaderWaiting() {
        std::string seen = beast::buffers_to_string(buffer_.data());
        std::string peeked(ReadBufferBytes(limits()), '\0');
        beast::error_code ec;
        stream_.socket().non_blocking(true, ec);
        std::size_t n = ec ? 0 : stream_.socket().receive(net::buffer(&peeked[0], peeked.size()), tcp::socket::message_peek, ec);
        if (!ec) seen.append(peeked, 0, n);
        return seen.find("\r\n\r\n") != std::string::npos;
    }

    beast::tcp_stream stream_;
    BridgeState& bridge_;
    ConnectionBudget::Slot slot_;
    PeerUser peer_ = PeerUser::Unknown;
    std::optional<std::string> program_;  // a token sender's, once looked up
    bool peerKnown_ = false;
    std::optional<std::size_t> headerWaits_;  // a header in before its peer's user was known: its size
    beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    std::size_t headerUsed_ = 0;  // the bytes of this request's header
    std::size_t bodyUsed_ = 0;    // and of what followed it: the body with its framing
    Decision decision_;
    std::string line_;            // the request's log line, method and path
    std::shared_ptr<Response> response_;
    bool answering_ = false;  // a request's header is in and its answer not yet written
    bool roomTaken_ = false;  // its place was taken to make room
    bool closed_ = false;     // by this side
};

}  // namespace

void StartHttpSession(tcp::socket socket, BridgeState& bridge) { std::make_shared<HttpSession>(std::move(socket), bridge)->Start(); }

}  // namespace kesto_cli

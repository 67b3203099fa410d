#include "bridge/bridge_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <deque>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "bridge/bridge_handlers.h"
#include "bridge/connection_budget.h"
#include "bridge/event_stream_limits.h"
#include "bridge/listening_port.h"
#include "bridge/peer_user.h"
#include "output/exit_status.h"
#include "output/json_line.h"

namespace kesto_cli {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {

std::optional<std::string> Header(const Request& req, http::field field) {
    auto it = req.find(field);
    if (it == req.end()) return std::nullopt;
    return std::string(it->value());
}

bool HeaderTrue(const Request& req, const char* name) {
    auto it = req.find(name);
    return it != req.end() && beast::iequals(it->value(), "true");
}

RequestHead HeadOf(const Request& req) {
    RequestHead head;
    head.method = std::string(req.method_string());
    head.target = std::string(req.target());
    head.host = Header(req, http::field::host);
    head.origin = Header(req, http::field::origin);
    head.contentType = Header(req, http::field::content_type);
    head.authorization = Header(req, http::field::authorization);
    head.requestMethod = Header(req, http::field::access_control_request_method);
    head.privateNetworkRequest = HeaderTrue(req, "Access-Control-Request-Private-Network");
    head.localNetworkRequest = HeaderTrue(req, "Access-Control-Request-Local-Network");
    head.websocketUpgrade = websocket::is_upgrade(req);
    return head;
}

Response MakeResponse(const Verdict& v, const Reply& reply, unsigned version, bool keepAlive) {
    Response res{static_cast<http::status>(reply.status), version};
    res.set(http::field::server, "kesto-bridge");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set(http::field::vary, "Origin");
    if (!v.allowOrigin.empty()) res.set(http::field::access_control_allow_origin, v.allowOrigin);
    if (reply.status == 405) res.set(http::field::allow, v.allow);
    if (v.route == Route::Preflight) {
        res.set(http::field::access_control_allow_methods, v.allow);
        res.set(http::field::access_control_allow_headers, "Content-Type");
        res.set(http::field::access_control_max_age, "600");
        if (v.allowPrivateNetwork) res.set("Access-Control-Allow-Private-Network", "true");
        if (v.allowLocalNetwork) res.set("Access-Control-Allow-Local-Network", "true");
    } else {
        res.set(http::field::content_type, "application/json; charset=utf-8");
        res.body() = JsonText(reply.body);
    }
    res.keep_alive(keepAlive);
    res.prepare_payload();
    return res;
}

Reply RefusalReply(const Verdict& v) { return {v.status, ErrorBody(v.code, v.message, "not_asked")}; }

Response PageResponse(const PageAnswer& page, unsigned version, bool keepAlive) {
    Response res{static_cast<http::status>(page.status), version};
    res.set(http::field::server, "kesto-bridge");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    for (const auto& header : page.headers) res.set(header.first, header.second);
    res.body() = page.body;
    res.keep_alive(keepAlive);
    res.prepare_payload();
    return res;
}

Reply TooLargeReply() { return {413, ErrorBody("too_large", "the request's header or body is too large", "not_asked")}; }

// The parser's refusal of a request: too large or malformed.
Reply ParseErrorReply(beast::error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::body_limit || ec == http::error::buffer_overflow)
        return TooLargeReply();
    return {400, ErrorBody("malformed", "the request is not well-formed HTTP/1.1", "not_asked")};
}

// A checked sender that finds every place taken: told when to try again. It gets the CORS
// header its page needs to see the answer.
Response BusyResponse(const Verdict& sender, unsigned version) {
    Verdict v;
    v.allowOrigin = sender.allowOrigin;
    Response res = MakeResponse(
        v, {503, ErrorBody("busy", "the bridge is serving as many connections as it takes; try again shortly", "not_asked")},
        version, false);
    res.set(http::field::retry_after, "1");
    return res;
}

using Parser = http::request_parser<http::string_body>;

// Until the header is in, the body has no limit of the parser's (boost::none would refuse any
// Content-Length in Beast 1.74): it waits for the sender to be decided, so that a refused sender
// is told why whatever length it announces.
void LimitParser(Parser& parser, const BridgeLimits& limits) {
    parser.header_limit(static_cast<std::uint32_t>(limits.headerBytes));
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
}

// RFC 9112 refuses a repeated Host; a repeated Origin, Authorization or Content-Length is as
// dangerous, since the first line would be the one checked. A list of lengths counts too.
std::optional<std::string> RepeatedHeader(const Request& header) {
    const std::pair<http::field, const char*> once[] = {{http::field::host, "Host"},
                                                         {http::field::origin, "Origin"},
                                                         {http::field::authorization, "Authorization"},
                                                         {http::field::content_length, "Content-Length"}};
    for (const auto& [field, name] : once)
        if (header.count(field) > 1) return name;
    auto length = header.find(http::field::content_length);
    if (length != header.end() && length->value().find(',') != beast::string_view::npos) return "Content-Length";
    return std::nullopt;
}

// What a request comes to before any reader work: either a response now, a page, a reader job
// (with its options for a read), or the event stream (with its read set).
struct Decision {
    Verdict verdict;
    std::optional<Reply> now;
    std::optional<PageAnswer> page;
    bool closeUnread = false;  // answered on the header alone: the body is never read, the connection closes
    ReadOptions options;
    std::string readSet;
    Recipient recipient;  // who gets the answer, and what of it
};

// What the header alone decides, before any of the body is read: a repeated header, the sender
// (Host, Origin, token) and a length over the limit are answered at once; else the body's limit
// is set for the read to come.
Decision DecideOnHeader(const BridgeSetup& setup, Parser& parser, PeerUser peer) {
    const Request& header = parser.get();
    Decision d;
    if (auto repeated = RepeatedHeader(header)) {
        d.now = Reply{400, ErrorBody("malformed", "the " + *repeated + " header is given more than once", "not_asked")};
        d.closeUnread = true;
        return d;
    }
    RequestHead head = HeadOf(header);
    head.peer = peer;
    d.verdict = CheckRequest(setup.rules, head);
    if (d.verdict.route == Route::Refused) {
        d.now = RefusalReply(d.verdict);
        d.closeUnread = d.verdict.status == 403;  // the sender; a let-through sender's wrong path or method keeps its connection
        if (d.closeUnread) return d;
    }
    if (parser.content_length() && *parser.content_length() > setup.limits.bodyBytes) {
        Verdict v;
        v.allowOrigin = d.verdict.allowOrigin;
        d.verdict = v;
        d.now = TooLargeReply();
        d.closeUnread = true;
        return d;
    }
    parser.body_limit(setup.limits.bodyBytes);
    if (d.verdict.route == Route::Preflight) d.now = Reply{204, nullptr};
    return d;
}

// What the body adds once it is in: a read's options.
void DecideOnBody(const BridgeSetup& setup, const Request& req, Decision& d) {
    if (d.now) return;
    Reply refusal;
    d.recipient = RecipientOf(setup.policy.get(), d.verdict.allowOrigin);
    switch (d.verdict.route) {
        case Route::Read:
            if (!ParseReadRequest(req.body(), setup.photoFolder, d.options, d.recipient, refusal)) d.now = refusal;
            break;
        case Route::Events:
            if (!ParseEventRequest(std::string(req.target()), setup.photoFolder, d.options, d.readSet, d.recipient, refusal))
                d.now = refusal;
            break;
        case Route::Page:
            if (setup.demo)
                d.page = DemoPageAnswer(*setup.demo, std::string(req.target()), Header(req, http::field::host).value_or(""));
            else
                d.now = Reply{404, ErrorBody("not_found", "no such path", "not_asked")};
            break;
        default: break;
    }
}

Reply ReaderWork(const BridgeSetup& setup, const Decision& d, std::ostream& log) {
    if (d.verdict.route == Route::Read)
        return ReadReply(d.options, setup.photoFolder, setup.debug ? &log : nullptr, d.recipient);
    return ReaderReply();
}

// A chunked body's sizes, extensions and trailers count against the header's limit, so that no
// framing lets a request take more than its header's and its body's bytes.
bool FramingTooLarge(std::size_t headerUsed, std::size_t bodyUsed, const Parser& parser, const BridgeLimits& limits) {
    return headerUsed + (bodyUsed - parser.get().body().size()) > limits.headerBytes;
}

// A session's read buffer holds at most a header's worth: a chunk's size line or the
// trailers must fit in it whole, and a body passes through it into the request.
std::size_t ReadBufferBytes(const BridgeLimits& limits) { return limits.headerBytes; }

// After an answer that closes the connection, what the client still sends is read and dropped
// this long, so that closing on unread bytes does not reset the connection before the client
// has read the answer.
constexpr std::chrono::seconds kLinger{2};

}  // namespace

class EventSession;

struct Bridge::Impl {
    BridgeSetup setup;
    std::ostream& log;
    std::mutex logMutex;
    ConnectionBudget budget;  // before ioc: the sessions its handlers hold give their places back to it
    net::io_context ioc{1};
    std::vector<tcp::acceptor> acceptors;
    net::signal_set signals{ioc};
    std::mutex readerLock;
    std::mutex subscribersMutex;
    std::vector<std::weak_ptr<EventSession>> subscribers;
    // Connections refused with a 503 are logged at most once a second, as a count.
    net::steady_timer busyTimer{ioc};
    bool busyTimerRunning = false;
    int busyUnlogged = 0;
    net::thread_pool readers{1};  // one read at a time, in the order asked; declared last, so stopped first

    Impl(BridgeSetup s, std::ostream& l)
        : setup(std::move(s)), log(l), budget(setup.limits.connections, setup.limits.uncheckedConnections) {}
    void Log(const std::string& line) {
        std::lock_guard<std::mutex> lock(logMutex);
        log << line << "\n" << std::flush;
    }
    void Accept(tcp::acceptor& acceptor);
    // On the I/O thread, as is the timer's handler.
    void LogBusy() {
        ++busyUnlogged;
        if (!busyTimerRunning) LogBusyCount();
    }
    void LogBusyCount() {
        busyTimerRunning = busyUnlogged > 0;
        if (!busyTimerRunning) return;
        Log("refused " + std::to_string(busyUnlogged) + " connection(s) with 503: all " +
            std::to_string(setup.limits.connections) + " it serves are busy");
        busyUnlogged = 0;
        busyTimer.expires_after(std::chrono::seconds(1));
        busyTimer.async_wait([this](beast::error_code ec) {
            if (ec) busyTimerRunning = false;
            else LogBusyCount();
        });
    }

    // Whether a client may subscribe asking for this read set: each set is one more read of
    // every placed card, so there are only so many.
    bool ReadSetAvailable(const std::string& key);
    void Subscribe(const std::shared_ptr<EventSession>& session);
};

// A WebSocket client of the event stream: gets every event published, sends nothing that counts.
// It keeps the checked place of the connection it came on, never idle, so never closed for room.
class EventSession : public std::enable_shared_from_this<EventSession> {
public:
    EventSession(tcp::socket socket, ConnectionBudget::Slot slot, Bridge::Impl& bridge, EventReadSet readSet,
                 Recipient recipient)
        : ws_(std::move(socket)), slot_(std::move(slot)), bridge_(bridge), readSet_(std::move(readSet)),
          recipient_(std::move(recipient)) {}

    // Subscribed from the start, so that its read set counts while the handshake runs.
    void Start(Request req) {
        bridge_.Subscribe(shared_from_this());
        LimitEventStream(ws_, bridge_.setup.limits);
        ws_.async_accept(req, beast::bind_front_handler(&EventSession::OnAccept, shared_from_this()));
    }

    const EventReadSet& ReadSet() const { return readSet_; }
    const Recipient& Receiver() const { return recipient_; }

    void Send(std::shared_ptr<const std::string> message) {
        if (queue_.size() >= 64) return Close();  // a client that does not keep up is let go
        queue_.push_back(std::move(message));
        if (queue_.size() == 1 && open_) Write();
    }

private:
    void OnAccept(beast::error_code ec) {
        if (ec) return;
        open_ = true;
        if (!queue_.empty()) Write();
        Read();
    }
    void Read() {
        ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;  // closed, timed out or too large: the session ends with its last handler
            self->incoming_.clear();
            self->Read();
        });
    }
    void Write() {
        ws_.text(true);
        ws_.async_write(net::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            self->queue_.pop_front();
            if (!self->queue_.empty()) self->Write();
        });
    }
    void Close() {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    websocket::stream<beast::tcp_stream> ws_;
    ConnectionBudget::Slot slot_;
    Bridge::Impl& bridge_;
    const EventReadSet readSet_;
    const Recipient recipient_;
    beast::flat_buffer incoming_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool open_ = false;
};

// One HTTP connection: requests in turn, keep-alive, each bounded in size and time. The header
// must be whole within headerSeconds of the connection's start, or of the first byte of a
// keep-alive connection's next request; the sender is decided then, and only then is a body read.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, Bridge::Impl& bridge)
        : stream_(std::move(socket)), bridge_(bridge), buffer_(ReadBufferBytes(bridge.setup.limits)) {
        peer_ = PeerUserOf(static_cast<std::uintptr_t>(stream_.socket().native_handle()));
    }

    void Start() {
        // Closed to make room: on its own strand, as every other handler of the session runs.
        slot_ = bridge_.budget.Open([weak = weak_from_this()] {
            if (auto self = weak.lock()) net::post(self->stream_.get_executor(), [self] { self->Close(); });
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
            if (ec || !self->slot_.Busy()) return self->Close();  // idle too long, closed by the client, or for room
            self->buffer_.commit(n);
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
        if (ec) return Refuse(ec);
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
            net::post(self->stream_.get_executor(), [self, res = std::move(res)]() mutable { self->Send(std::move(res)); });
        });
    }
    void Send(Response res) {
        response_ = std::make_shared<Response>(std::move(res));
        // From now: a read that waited its turn at the reader still has the whole time to be sent.
        stream_.expires_after(std::chrono::seconds(limits().requestSeconds));
        http::async_write(stream_, *response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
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
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    Bridge::Impl& bridge_;
    ConnectionBudget::Slot slot_;
    PeerUser peer_ = PeerUser::Unknown;
    beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    std::size_t headerUsed_ = 0;  // the bytes of this request's header
    std::size_t bodyUsed_ = 0;    // and of what followed it: the body with its framing
    Decision decision_;
    std::string line_;            // the request's log line, method and path
    std::shared_ptr<Response> response_;
};

bool Bridge::Impl::ReadSetAvailable(const std::string& key) {
    std::lock_guard<std::mutex> lock(subscribersMutex);
    std::vector<std::string> keys;
    for (const auto& weak : subscribers)
        if (auto session = weak.lock())
            if (std::find(keys.begin(), keys.end(), session->ReadSet().key) == keys.end()) keys.push_back(session->ReadSet().key);
    return std::find(keys.begin(), keys.end(), key) != keys.end() || keys.size() < static_cast<std::size_t>(kEventReadSets);
}

void Bridge::Impl::Subscribe(const std::shared_ptr<EventSession>& session) {
    std::lock_guard<std::mutex> lock(subscribersMutex);
    subscribers.erase(std::remove_if(subscribers.begin(), subscribers.end(),
                                     [](const std::weak_ptr<EventSession>& s) { return s.expired(); }),
                      subscribers.end());
    subscribers.push_back(session);
}

void Bridge::Impl::Accept(tcp::acceptor& acceptor) {
    acceptor.async_accept(net::make_strand(ioc), [this, &acceptor](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors or the like: tried again in a moment rather than at once, in a loop.
            auto wait = std::make_shared<net::steady_timer>(ioc, std::chrono::milliseconds(100));
            return wait->async_wait([this, &acceptor, wait](beast::error_code) { Accept(acceptor); });
        }
        beast::error_code peerError;
        tcp::endpoint peer = socket.remote_endpoint(peerError);
        // Listening on loopback only already keeps others out; a peer that is not loopback is dropped all the same.
        if (peerError || !peer.address().is_loopback())
            socket.close(peerError);
        else
            std::make_shared<HttpSession>(std::move(socket), *this)->Start();
        Accept(acceptor);
    });
}

Bridge::Bridge(BridgeSetup setup, std::ostream& log) : impl_(std::make_unique<Impl>(std::move(setup), log)) {
    const net::ip::address addresses[] = {net::ip::make_address_v4("127.0.0.1"), net::ip::make_address_v6("::1")};
    for (const net::ip::address& address : addresses) {
        tcp::endpoint endpoint(address, static_cast<unsigned short>(impl_->setup.rules.port));
        tcp::acceptor acceptor(impl_->ioc);
        beast::error_code ec;
        acceptor.open(endpoint.protocol(), ec);
        if (!ec && address.is_v6()) acceptor.set_option(net::ip::v6_only(true), ec);
        if (!ec) HoldListeningPort(acceptor, ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
        if (ec) {
            if (address.is_v6()) continue;  // a system without IPv6 loopback still serves 127.0.0.1
            throw Failure(ExitStatus::Reader, "cannot listen on " + address.to_string() + ":" +
                                                  std::to_string(impl_->setup.rules.port) + ": " + ec.message());
        }
        if (impl_->setup.rules.port == 0) impl_->setup.rules.port = acceptor.local_endpoint().port();
        impl_->acceptors.push_back(std::move(acceptor));
    }
    if (impl_->setup.demo) AllowDemoPage(impl_->setup.rules);  // its origins name the port now known
}

Bridge::~Bridge() = default;

int Bridge::port() const { return impl_->setup.rules.port; }

void Bridge::Run(bool handleSignals) {
    for (tcp::acceptor& acceptor : impl_->acceptors) impl_->Accept(acceptor);
    if (handleSignals) {
        impl_->signals.add(SIGINT);
        impl_->signals.add(SIGTERM);
        impl_->signals.async_wait([this](beast::error_code ec, int) {
            if (!ec) Stop();
        });
    }
    impl_->ioc.run();
}

void Bridge::Stop() { impl_->ioc.stop(); }

void Bridge::Publish(const nlohmann::ordered_json& event, const std::string& readSet) {
    std::lock_guard<std::mutex> lock(impl_->subscribersMutex);
    auto& subscribers = impl_->subscribers;
    subscribers.erase(std::remove_if(subscribers.begin(), subscribers.end(),
                                     [](const std::weak_ptr<EventSession>& s) { return s.expired(); }),
                      subscribers.end());
    for (const auto& weak : subscribers)
        if (auto session = weak.lock(); session && (readSet.empty() || session->ReadSet().key == readSet)) {
            auto message = std::make_shared<const std::string>(EventTextFor(event, session->Receiver()));  // its scope's
            net::post(impl_->ioc, [session, message]() { session->Send(message); });
        }
}

std::vector<EventReadSet> Bridge::EventReadSets() {
    std::vector<EventReadSet> sets;
    std::lock_guard<std::mutex> lock(impl_->subscribersMutex);
    for (const auto& weak : impl_->subscribers) {
        auto session = weak.lock();
        if (!session) continue;
        const EventReadSet& set = session->ReadSet();
        if (std::none_of(sets.begin(), sets.end(), [&](const EventReadSet& s) { return s.key == set.key; })) sets.push_back(set);
    }
    return sets;
}

std::mutex& Bridge::ReaderLock() { return impl_->readerLock; }

namespace {

// Gives the parser the rest of the input as a session's bounded read buffer would, until the
// header is in (headerOnly) or the request is whole; what it takes is added to used. All the
// input is given at once: what is missing never comes, as when a client stops sending.
beast::error_code Feed(Parser& parser, std::string_view& rest, bool headerOnly, std::size_t bufferBytes, std::size_t& used) {
    while (headerOnly ? !parser.is_header_done() : !parser.is_done()) {
        if (rest.empty()) return http::error::partial_message;
        std::string_view offered = rest.substr(0, bufferBytes);
        beast::error_code ec;
        std::size_t n = parser.put(net::buffer(offered.data(), offered.size()), ec);
        rest.remove_prefix(n);
        used += n;
        if (ec == http::error::need_more) ec = {};
        if (ec) return ec;
        if (n == 0) return offered.size() == bufferBytes ? http::error::buffer_overflow : http::error::partial_message;
        if (!headerOnly) return {};  // one read's worth at a time, as the server checks the framing after each
    }
    return {};
}

}  // namespace

std::string AnswerRequestBytes(const BridgeSetup& setup, std::string_view bytes) {
    const BridgeLimits& limits = setup.limits;
    Parser parser;
    LimitParser(parser, limits);
    std::size_t headerUsed = 0, bodyUsed = 0;
    beast::error_code ec = Feed(parser, bytes, true, ReadBufferBytes(limits), headerUsed);
    Response res;
    if (ec) {
        res = MakeResponse(Verdict{}, ParseErrorReply(ec), 11, false);
    } else {
        Decision d = DecideOnHeader(setup, parser, PeerUser::Own);  // no socket: the bytes are the caller's own
        if (d.closeUnread) {
            res = MakeResponse(d.verdict, *d.now, parser.get().version(), false);
        } else {
            parser.eager(true);
            while (!ec && !parser.is_done()) {
                ec = Feed(parser, bytes, false, ReadBufferBytes(limits), bodyUsed);
                if (!ec && FramingTooLarge(headerUsed, bodyUsed, parser, limits)) ec = http::error::header_limit;
            }
            if (ec) {
                Verdict v;
                v.allowOrigin = d.verdict.allowOrigin;
                res = MakeResponse(v, ParseErrorReply(ec), 11, false);
            } else {
                const Request& req = parser.get();
                DecideOnBody(setup, req, d);
                if (d.page) {
                    res = PageResponse(*d.page, req.version(), req.keep_alive());
                } else if (d.verdict.route == Route::Events && !d.now) {
                    res = MakeResponse(d.verdict, Reply{101, nullptr}, req.version(), false);
                } else {
                    std::ostringstream log;
                    Reply reply = d.now ? *d.now : ReaderWork(setup, d, log);
                    res = MakeResponse(d.verdict, reply, req.version(), req.keep_alive() && reply.status != 400);
                }
            }
        }
    }
    std::ostringstream out;
    out << res;
    return out.str();
}

}  // namespace kesto_cli

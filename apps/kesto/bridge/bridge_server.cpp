#include "bridge/bridge_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <deque>
#include <optional>
#include <sstream>
#include <vector>

#include "bridge/bridge_handlers.h"
#include "bridge/event_stream_limits.h"
#include "exit_status.h"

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

std::string JsonText(const nlohmann::ordered_json& body) {
    // A byte that is not UTF-8 (a path the file system spells otherwise) becomes U+FFFD.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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

// What a request that passed the parser comes to before any reader work: either a response
// now, a page, or a reader job (with its options for a read), or the event stream (with its
// read set).
struct Decision {
    Verdict verdict;
    std::optional<Reply> now;
    std::optional<PageAnswer> page;
    ReadOptions options;
    std::string readSet;
};

Decision Decide(const BridgeSetup& setup, const Request& req) {
    Decision d;
    d.verdict = CheckRequest(setup.rules, HeadOf(req));
    switch (d.verdict.route) {
        case Route::Refused: d.now = RefusalReply(d.verdict); break;
        case Route::Preflight: d.now = Reply{204, nullptr}; break;
        case Route::Read: {
            Reply refusal;
            if (!ParseReadRequest(req.body(), setup.photoFolder, d.options, refusal)) d.now = refusal;
            break;
        }
        case Route::Events: {
            Reply refusal;
            if (!ParseEventRequest(std::string(req.target()), setup.photoFolder, d.options, d.readSet, refusal))
                d.now = refusal;
            break;
        }
        case Route::Page:
            if (setup.demo)
                d.page = DemoPageAnswer(*setup.demo, std::string(req.target()), Header(req, http::field::host).value_or(""));
            else
                d.now = Reply{404, ErrorBody("not_found", "no such path", "not_asked")};
            break;
        case Route::Reader: break;
    }
    return d;
}

Reply ReaderWork(const BridgeSetup& setup, const Decision& d, std::ostream& log) {
    if (d.verdict.route == Route::Read) return ReadReply(d.options, setup.photoFolder, setup.debug ? &log : nullptr);
    return ReaderReply();
}

// The parser's refusal of a request: too large or malformed.
Reply ParseErrorReply(beast::error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::body_limit || ec == http::error::buffer_overflow)
        return {413, ErrorBody("too_large", "the request's header or body is too large", "not_asked")};
    return {400, ErrorBody("malformed", "the request is not well-formed HTTP/1.1", "not_asked")};
}

void LimitParser(http::request_parser<http::string_body>& parser, const BridgeLimits& limits) {
    parser.header_limit(static_cast<std::uint32_t>(limits.headerBytes));
    parser.body_limit(limits.bodyBytes);
}


}  // namespace

class EventSession;

struct Bridge::Impl {
    BridgeSetup setup;
    std::ostream& log;
    std::mutex logMutex;
    net::io_context ioc{1};
    std::vector<tcp::acceptor> acceptors;
    net::signal_set signals{ioc};
    std::mutex readerLock;
    std::atomic<int> connections{0};
    std::mutex subscribersMutex;
    std::vector<std::weak_ptr<EventSession>> subscribers;
    net::thread_pool readers{1};  // one read at a time, in the order asked; declared last, so stopped first

    Impl(BridgeSetup s, std::ostream& l) : setup(std::move(s)), log(l) {}
    void Log(const std::string& line) {
        std::lock_guard<std::mutex> lock(logMutex);
        log << line << "\n" << std::flush;
    }
    void Accept(tcp::acceptor& acceptor);
    // Whether a client may subscribe asking for this read set: each set is one more read of
    // every placed card, so there are only so many.
    bool ReadSetAvailable(const std::string& key);
    void Subscribe(const std::shared_ptr<EventSession>& session);
};

// A WebSocket client of the event stream: gets every event published, sends nothing that counts.
class EventSession : public std::enable_shared_from_this<EventSession> {
public:
    EventSession(tcp::socket socket, Bridge::Impl& bridge, EventReadSet readSet)
        : ws_(std::move(socket)), bridge_(bridge), readSet_(std::move(readSet)) {
        ++bridge_.connections;
    }
    ~EventSession() { --bridge_.connections; }

    // Subscribed from the start, so that its read set counts while the handshake runs.
    void Start(Request req) {
        bridge_.Subscribe(shared_from_this());
        LimitEventStream(ws_, bridge_.setup.limits);
        ws_.async_accept(req, beast::bind_front_handler(&EventSession::OnAccept, shared_from_this()));
    }

    const EventReadSet& ReadSet() const { return readSet_; }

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
    Bridge::Impl& bridge_;
    const EventReadSet readSet_;
    beast::flat_buffer incoming_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool open_ = false;
};

// One HTTP connection: requests in turn, keep-alive, each bounded in size and time.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, Bridge::Impl& bridge) : stream_(std::move(socket)), bridge_(bridge) {
        ++bridge_.connections;
    }
    ~HttpSession() { --bridge_.connections; }

    void Start() { ReadHeader(); }

private:
    void ReadHeader() {
        parser_.emplace();
        LimitParser(*parser_, bridge_.setup.limits);
        stream_.expires_after(std::chrono::seconds(bridge_.setup.limits.idleSeconds));
        http::async_read_header(stream_, buffer_, *parser_,
                                beast::bind_front_handler(&HttpSession::OnHeader, shared_from_this()));
    }
    void OnHeader(beast::error_code ec, std::size_t) {
        if (ec) return Refuse(ec);
        stream_.expires_after(std::chrono::seconds(bridge_.setup.limits.requestSeconds));
        http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::OnRequest, shared_from_this()));
    }
    void Refuse(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
            ec == net::error::connection_reset || ec == net::error::eof)
            return Close();
        Reply reply = ParseErrorReply(ec);
        bridge_.Log("refused a request: " + std::to_string(reply.status) + " " + ec.message());
        Send(MakeResponse(Verdict{}, reply, 11, false));
    }
    void OnRequest(beast::error_code ec, std::size_t) {
        if (ec) return Refuse(ec);
        Request req = parser_->release();
        Decision d = Decide(bridge_.setup, req);
        std::string line = std::string(req.method_string()) + " " + std::string(req.target().substr(0, 64)) + " ";
        if (d.verdict.route == Route::Events && !d.now && !bridge_.ReadSetAvailable(d.readSet))
            d.now = Reply{503, ErrorBody("too_many_read_sets",
                                         "the event stream's clients ask for " + std::to_string(kEventReadSets) +
                                             " different read options already",
                                         "not_asked")};
        if (d.verdict.route == Route::Events && !d.now) {
            bridge_.Log(line + "101" + (d.verdict.allowOrigin.empty() ? "" : " from " + d.verdict.allowOrigin));
            auto session = std::make_shared<EventSession>(stream_.release_socket(), bridge_, EventReadSet{d.readSet, d.options});
            return session->Start(std::move(req));
        }
        unsigned version = req.version();
        bool keepAlive = req.keep_alive();
        if (d.page) {
            bridge_.Log(line + std::to_string(d.page->status));
            return Send(PageResponse(*d.page, version, keepAlive));
        }
        if (d.now) {
            bridge_.Log(line + std::to_string(d.now->status) + (d.verdict.code.empty() ? "" : " " + d.verdict.code));
            return Send(MakeResponse(d.verdict, *d.now, version, keepAlive && d.now->status != 400));
        }
        net::post(bridge_.readers, [self = shared_from_this(), d = std::move(d), version, keepAlive, line]() {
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
        http::async_write(stream_, *response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec || !self->response_->keep_alive()) return self->Close();
            self->ReadHeader();
        });
    }
    void Close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    Bridge::Impl& bridge_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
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
        if (!ec) {
            beast::error_code peerError;
            tcp::endpoint peer = socket.remote_endpoint(peerError);
            // Listening on loopback only already keeps others out; a peer that is not loopback is dropped all the same.
            if (peerError || !peer.address().is_loopback()) {
                socket.close(peerError);
            } else if (connections.load() >= setup.limits.connections) {
                Log("refused a connection: " + std::to_string(setup.limits.connections) + " are open");
                socket.close(peerError);
            } else {
                std::make_shared<HttpSession>(std::move(socket), *this)->Start();
            }
        }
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
    auto message = std::make_shared<const std::string>(JsonText(event));
    std::lock_guard<std::mutex> lock(impl_->subscribersMutex);
    auto& subscribers = impl_->subscribers;
    subscribers.erase(std::remove_if(subscribers.begin(), subscribers.end(),
                                     [](const std::weak_ptr<EventSession>& s) { return s.expired(); }),
                      subscribers.end());
    for (const auto& weak : subscribers)
        if (auto session = weak.lock(); session && (readSet.empty() || session->ReadSet().key == readSet))
            net::post(impl_->ioc, [session, message]() { session->Send(message); });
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

std::string AnswerRequestBytes(const BridgeSetup& setup, std::string_view bytes) {
    http::request_parser<http::string_body> parser;
    LimitParser(parser, setup.limits);
    parser.eager(true);
    beast::error_code ec;
    std::size_t used = parser.put(net::buffer(bytes.data(), bytes.size()), ec);
    if (!ec && !parser.is_done()) {
        // The whole input was given: what is missing never comes, as when a client stops sending.
        parser.put_eof(ec);
        if (!ec && !parser.is_done()) ec = http::error::partial_message;
    }
    (void)used;
    Response res;
    if (ec) {
        res = MakeResponse(Verdict{}, ParseErrorReply(ec), 11, false);
    } else {
        const Request& req = parser.get();
        Decision d = Decide(setup, req);
        if (d.page) {
            res = PageResponse(*d.page, req.version(), req.keep_alive());
        } else if (d.verdict.route == Route::Events && !d.now) {
            res = MakeResponse(d.verdict, Reply{101, nullptr}, req.version(), false);
        } else {
            std::ostringstream log;
            Reply reply = d.now ? *d.now : ReaderWork(setup, d, log);
            res = MakeResponse(d.verdict, reply, req.version(), req.keep_alive());
        }
    }
    std::ostringstream out;
    out << res;
    return out.str();
}

}  // namespace kesto_cli

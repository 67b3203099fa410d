/*
 * Turns a request into a response in two steps: DecideOnHeader judges the sender and the announced
 * size before a body is read, and DecideOnBody parses what the route needs. A Decision carries the
 * outcome between them: a reply or page that is ready, or the options for ReaderWork.
 * AnswerRequestBytes runs the whole path over bytes in memory, with Feed in the place of a
 * socket's reads.
 */
#include "bridge/http_exchange.h"

#include <limits>
#include <sstream>
#include <utility>

#include <boost/beast/websocket/rfc6455.hpp>

#include "output/json_line.h"

namespace kesto_cli {

namespace websocket = beast::websocket;

namespace {

// A missing header gives nullopt, which stays distinct from an empty one. Of repeated lines find
// gives the first, so RepeatedHeader has to run before HeadOf is relied on.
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

Reply RefusalReply(const Verdict& v) { return {v.status, ErrorBody(v.code, v.message, "not_asked")}; }

Reply TooLargeReply() { return {413, ErrorBody("too_large", "the request's header or body is too large", "not_asked")}; }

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

// Gives the parser the rest of the input as a session's bounded read buffer would, until the
// header is in (headerOnly) or the request is whole; what it takes is added to used. All the
// input is given at once: what is missing never comes, as when a client stops sending.
beast::error_code Feed(Parser& parser, std::string_view& rest, bool headerOnly, std::size_t bufferBytes, std::size_t& used) {
    while (headerOnly ? !parser.is_header_done() : !parser.is_done()) {
        if (rest.empty()) return http::error::partial_message;
        // The parser sees at most bufferBytes at once, so that input too long for a session's
        // buffer fails here too.
        std::string_view offered = rest.substr(0, bufferBytes);
        beast::error_code ec;
        std::size_t n = parser.put(net::buffer(offered.data(), offered.size()), ec);
        rest.remove_prefix(n);
        used += n;
        // Not a failure: the parser took what it could and waits for more.
        if (ec == http::error::need_more) ec = {};
        if (ec) return ec;
        // Nothing was taken. If the window was full, the piece can never fit and becomes a 413 in
        // ParseErrorReply; if it was shorter, the input has run out and the answer is a 400.
        if (n == 0) return offered.size() == bufferBytes ? http::error::buffer_overflow : http::error::partial_message;
        if (!headerOnly) return {};  // one read's worth at a time, as the server checks the framing after each
    }
    return {};
}

}  // namespace

Response MakeResponse(const Verdict& v, const Reply& reply, unsigned version, bool keepAlive) {
    Response res{static_cast<http::status>(reply.status), version};
    res.set(http::field::server, "kesto-bridge");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    // Access-Control-Allow-Origin differs from one origin to another, so a cache must not give one
    // origin's answer to another.
    res.set(http::field::vary, "Origin");
    if (!v.allowOrigin.empty()) res.set(http::field::access_control_allow_origin, v.allowOrigin);
    if (reply.status == 405) res.set(http::field::allow, v.allow);
    // A preflight is answered by headers alone, and reply.body is not written.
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
    // Comes after the body is set, as it works out Content-Length from it.
    res.prepare_payload();
    return res;
}

Response PageResponse(const PageAnswer& page, unsigned version, bool keepAlive) {
    Response res{static_cast<http::status>(page.status), version};
    res.set(http::field::server, "kesto-bridge");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    // Set after the common headers, so a page header of the same name replaces the one above.
    for (const auto& header : page.headers) res.set(header.first, header.second);
    res.body() = page.body;
    res.keep_alive(keepAlive);
    res.prepare_payload();
    return res;
}

Reply ParseErrorReply(beast::error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::body_limit || ec == http::error::buffer_overflow)
        return TooLargeReply();
    return {400, ErrorBody("malformed", "the request is not well-formed HTTP/1.1", "not_asked")};
}

// Takes only the allowed origin from the sender's verdict, so that its page can read the 503, and
// closes the connection to free the place.
Response BusyResponse(const Verdict& sender, unsigned version) {
    Verdict v;
    v.allowOrigin = sender.allowOrigin;
    Response res = MakeResponse(
        v, {503, ErrorBody("busy", "the bridge is serving as many connections as it takes; try again shortly", "not_asked")},
        version, false);
    res.set(http::field::retry_after, "1");
    return res;
}

void LimitParser(Parser& parser, const BridgeLimits& limits) {
    parser.header_limit(static_cast<std::uint32_t>(limits.headerBytes));
    // Left open until the header is judged. With a limit here the parser itself would fail on a
    // large Content-Length, before the sender is known, and the 413 could not name the allowed
    // origin.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
}

// Leaves now empty when the request should go on to its body. Wherever closeUnread is set, now is
// set too, and callers count on that when they answer without reading the body.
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
    // With bodyBytes at 1000, a Content-Length of 1000 passes and 1001 is refused unread. A
    // let-through sender's wrong path or method gets here as well, since its body must still be
    // read to keep the connection.
    if (parser.content_length() && *parser.content_length() > setup.limits.bodyBytes) {
        Verdict v;
        v.allowOrigin = d.verdict.allowOrigin;
        // Drops the route just decided but keeps the allowed origin, without which a browser would
        // hide the 413 from the page.
        d.verdict = v;
        d.now = TooLargeReply();
        d.closeUnread = true;
        return d;
    }
    // A chunked body announces no total, so the parser counts it against this limit as it arrives.
    parser.body_limit(setup.limits.bodyBytes);
    if (d.verdict.route == Route::Preflight) d.now = Reply{204, nullptr};
    return d;
}

// Needs the whole body. An answer already found on the header stands; otherwise this fills in a
// refusal, a page or the options. When it leaves both now and page empty, the request is one for
// the event stream or for ReaderWork.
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

// Only for a decision without now or page, and not for Events: a route other than Read is answered
// as a question about the reader.
Reply ReaderWork(const BridgeSetup& setup, const Decision& d, std::ostream& log) {
    if (d.verdict.route == Route::Read)
        return ReadReply(d.options, setup.photoFolder, setup.debug ? &log : nullptr, d.recipient);
    return ReaderReply();
}

bool FramingTooLarge(std::size_t headerUsed, std::size_t bodyUsed, const Parser& parser, const BridgeLimits& limits) {
    // Counts the header and the body's chunk framing, which body_limit does not see. One-byte
    // chunks such as "1\r\na\r\n" carry five bytes of framing each: after a 300-byte header with
    // headerBytes at 8192, 1579 of them make 300 + 7895 = 8195, too large though the body is only
    // 1579 bytes.
    return headerUsed + (bodyUsed - parser.get().body().size()) > limits.headerBytes;
}

std::size_t ReadBufferBytes(const BridgeLimits& limits) { return limits.headerBytes; }

std::string AnswerRequestBytes(const BridgeSetup& setup, std::string_view bytes) {
    const BridgeLimits& limits = setup.limits;
    Parser parser;
    LimitParser(parser, limits);
    std::size_t headerUsed = 0, bodyUsed = 0;
    beast::error_code ec = Feed(parser, bytes, true, ReadBufferBytes(limits), headerUsed);
    Response res;
    if (ec) {
        // No header could be read, so there is no origin to allow and no version to echo: HTTP/1.1
        // is assumed and the connection closed.
        res = MakeResponse(Verdict{}, ParseErrorReply(ec), 11, false);
    } else {
        Decision d = DecideOnHeader(setup, parser, PeerUser::Own);  // no socket: the bytes are the caller's own
        if (d.closeUnread) {
            res = MakeResponse(d.verdict, *d.now, parser.get().version(), false);
        } else {
            // Until now the parser stopped at the end of the header, so bodyUsed starts at the
            // body's first byte. Eager, it takes as much of the body as each call offers.
            parser.eager(true);
            while (!ec && !parser.is_done()) {
                ec = Feed(parser, bytes, false, ReadBufferBytes(limits), bodyUsed);
                // Reported as header_limit, so that ParseErrorReply makes it a 413.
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
                    // There is no socket to upgrade, so a bare 101 stands for a subscription
                    // granted.
                    res = MakeResponse(d.verdict, Reply{101, nullptr}, req.version(), false);
                } else {
                    std::ostringstream log;
                    Reply reply = d.now ? *d.now : ReaderWork(setup, d, log);
                    // A 400 ends the connection even where the client asked to keep it.
                    res = MakeResponse(d.verdict, reply, req.version(), req.keep_alive() && reply.status != 400);
                }
            }
        }
    }
    std::ostringstream out;
    // Bytes after the first request are not looked at, so the result is one response.
    out << res;
    return out.str();
}

}  // namespace kesto_cli

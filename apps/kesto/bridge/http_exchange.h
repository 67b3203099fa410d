// One HTTP request to the bridge, from its header to its answer, with no socket: what the header
// alone decides (the sender first), what the body adds, and the responses. The HTTP session
// runs these over a connection; AnswerRequestBytes over bytes given at once.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <boost/beast/core/error.hpp>
#include <boost/beast/http.hpp>

#include "web/card_answers.h"
#include "bridge/bridge_setup.h"
#include "bridge/peer_user.h"

namespace kesto_cli {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using Parser = http::request_parser<http::string_body>;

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

Response MakeResponse(const Verdict& v, const Reply& reply, unsigned version, bool keepAlive);
Response PageResponse(const PageAnswer& page, unsigned version, bool keepAlive);
// The parser's refusal of a request: too large or malformed.
Reply ParseErrorReply(beast::error_code ec);
// A checked sender that finds every place taken: told when to try again. It gets the CORS
// header its page needs to see the answer.
Response BusyResponse(const Verdict& sender, unsigned version);

// Until the header is in, the body has no limit of the parser's (boost::none would refuse any
// Content-Length in Beast 1.74): it waits for the sender to be decided, so that a refused sender
// is told why whatever length it announces.
void LimitParser(Parser& parser, const BridgeLimits& limits);

// What the header alone decides, before any of the body is read: a repeated header, the sender
// (Host, Origin, token) and a length over the limit are answered at once; else the body's limit
// is set for the read to come.
Decision DecideOnHeader(const BridgeSetup& setup, Parser& parser, PeerUser peer);
// What the body adds once it is in: a read's options.
void DecideOnBody(const BridgeSetup& setup, const Request& req, Decision& d);
// The reader's part of a request, under the reader lock: a read, or the reader's state.
Reply ReaderWork(const BridgeSetup& setup, const Decision& d, std::ostream& log);

// A chunked body's sizes, extensions and trailers count against the header's limit, so that no
// framing lets a request take more than its header's and its body's bytes.
bool FramingTooLarge(std::size_t headerUsed, std::size_t bodyUsed, const Parser& parser, const BridgeLimits& limits);
// A session's read buffer holds at most a header's worth: a chunk's size line or the
// trailers must fit in it whole, and a body passes through it into the request.
std::size_t ReadBufferBytes(const BridgeLimits& limits);

// One raw HTTP request, answered as the server answers it (reads included, run inline): the
// bytes of the response. For the fuzzer and the tests, which need no socket.
std::string AnswerRequestBytes(const BridgeSetup& setup, std::string_view bytes);

}  // namespace kesto_cli

// Who may ask the bridge what: the checks on every request's sender (user, Host, Origin, token) and
// the routing of its method and path, decided before any handler runs. No sockets here, so
// that the tests and the fuzzer drive it directly.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/peer_user.h"
#include "policy/origin.h"

namespace kesto_cli {

struct SenderRules {
    int port = 0;                         // the port the bridge listens on, as Host must name it
    std::vector<std::string> origins;     // canonical origins that may ask
    std::string token;                    // what a request without an Origin must present
    bool demoPages = false;               // kesto serve --demo: its page's files are let through
};

// What the policy needs of a request's head; an absent header is nullopt.
struct RequestHead {
    PeerUser peer = PeerUser::Unknown;                // the connection's user, found once per connection
    std::string method;
    std::string target;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> contentType;
    std::optional<std::string> authorization;
    std::optional<std::string> requestMethod;         // Access-Control-Request-Method
    bool privateNetworkRequest = false;               // Access-Control-Request-Private-Network: true
    bool localNetworkRequest = false;                 // Access-Control-Request-Local-Network: true
    bool websocketUpgrade = false;
};

enum class Route { Refused, Preflight, Reader, Read, Events, Page };

struct Verdict {
    Route route = Route::Refused;
    int status = 200;          // the refusal's HTTP status when route is Refused
    std::string code;          // the refusal's stable code
    std::string message;
    std::string allowOrigin;   // the one origin CORS headers name; empty: none are sent
    std::string allow;         // the methods of the path, for a 405
    bool allowPrivateNetwork = false;
    bool allowLocalNetwork = false;
};

Verdict CheckRequest(const SenderRules& rules, const RequestHead& head);

// a == b in a time that depends on their lengths only.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace kesto_cli

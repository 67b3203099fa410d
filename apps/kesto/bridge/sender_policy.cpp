#include "bridge/sender_policy.h"

#include <algorithm>
#include <cctype>

#include "bridge/demo_pages.h"

namespace kesto_cli {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Verdict Refuse(int status, const char* code, const std::string& message) {
    Verdict v;
    v.status = status;
    v.code = code;
    v.message = message;
    return v;
}

struct Path {
    const char* target;
    const char* method;
    Route route;
};
const Path kPaths[] = {
    {"/v1/reader", "GET", Route::Reader},
    {"/v1/read", "POST", Route::Read},
    {"/v1/events", "GET", Route::Events},
};

bool IsJson(const std::optional<std::string>& contentType) {
    if (!contentType) return false;
    std::string type = Lower(contentType->substr(0, contentType->find(';')));
    type.erase(type.find_last_not_of(" \t") + 1);
    return type == "application/json";
}

}  // namespace

bool SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

namespace {

// Who sends: the bridge's own user (another account on this machine can send any header, an
// allowed Origin too; one that cannot be told is not served), a Host naming the bridge itself
// (against DNS rebinding: a page of another name that resolves to loopback sends its own
// name), then an allowed Origin or, with none, the token; a browser's navigation to the demo's
// page brings neither. The refusal, or none and the origin to allow.
std::optional<Verdict> CheckSender(const SenderRules& rules, const RequestHead& head, bool page, std::string& allowOrigin) {
    if (head.peer == PeerUser::Other)
        return Refuse(403, "user_not_allowed", "only the user the bridge runs as may use it");
    if (head.peer != PeerUser::Own)
        return Refuse(403, "user_not_allowed", "the bridge cannot tell which user is asking, so it refuses");
    std::string port = std::to_string(rules.port);
    std::string host = head.host ? Lower(*head.host) : std::string();
    if (host != "127.0.0.1:" + port && host != "localhost:" + port && host != "[::1]:" + port)
        return Refuse(403, "host_not_allowed", "the Host header must name the bridge itself");
    if (head.origin) {
        // The header exactly as a browser writes it: no second spelling of an allowed origin.
        auto canonical = CanonicalOrigin(*head.origin);
        bool listed = canonical && *canonical == *head.origin &&
                      std::find(rules.origins.begin(), rules.origins.end(), *canonical) != rules.origins.end();
        if (!listed) return Refuse(403, "origin_not_allowed", "this web origin is not on the bridge's list");
        allowOrigin = *canonical;
    } else if (head.method != "OPTIONS" && !page) {
        const std::string scheme = "Bearer ";
        const std::string& given = head.authorization ? *head.authorization : std::string();
        bool bearer = given.size() > scheme.size() && Lower(given.substr(0, scheme.size())) == Lower(scheme);
        if (!bearer || rules.token.empty() || !SameSecret(given.substr(scheme.size()), rules.token))
            return Refuse(403, "token_required", "a request without an Origin needs the bridge's token");
    }
    return std::nullopt;
}

// A refusal the allowed origin may read.
Verdict RefuseTo(const std::string& allowOrigin, int status, const char* code, const std::string& message) {
    Verdict refused = Refuse(status, code, message);
    refused.allowOrigin = allowOrigin;
    return refused;
}

// What the path takes of a sender that passed: its method, a preflight for it, and what its
// route needs of the request.
Verdict CheckRoute(const Path& path, const RequestHead& head, const std::string& allowOrigin) {
    Verdict v;
    v.allowOrigin = allowOrigin;
    v.allow = std::string(path.method) + ", OPTIONS";
    if (head.method == "OPTIONS") {
        if (allowOrigin.empty() || !head.requestMethod || *head.requestMethod != path.method)
            return RefuseTo(allowOrigin, 403, "preflight_refused", "preflight from no allowed origin, or for another method");
        v.route = Route::Preflight;
        v.allowPrivateNetwork = head.privateNetworkRequest;
        v.allowLocalNetwork = head.localNetworkRequest;
        return v;
    }
    if (head.method != path.method) {
        Verdict refused = RefuseTo(allowOrigin, 405, "method_not_allowed", "use " + std::string(path.method) + " here");
        refused.allow = v.allow;
        return refused;
    }
    // A read needs a JSON body: a browser sends that only after a preflight, so a form or an
    // <img> on a foreign page cannot start one.
    if (path.route == Route::Read && !IsJson(head.contentType))
        return RefuseTo(allowOrigin, 415, "json_required", "send the options as application/json");
    if (path.route == Route::Events && !head.websocketUpgrade)
        return RefuseTo(allowOrigin, 400, "websocket_required", "the event stream is a WebSocket");
    v.route = path.route;
    return v;
}

// The demo's page, its scripts and the client: a GET alone.
Verdict CheckPage(const RequestHead& head) {
    if (head.method == "GET") {
        Verdict v;
        v.route = Route::Page;
        return v;
    }
    Verdict refused = Refuse(405, "method_not_allowed", "use GET here");
    refused.allow = "GET";
    return refused;
}

}  // namespace

Verdict CheckRequest(const SenderRules& rules, const RequestHead& head) {
    // Only the event stream (its read options) and the demo's page take a query.
    const std::string targetPath = head.target.substr(0, head.target.find('?'));
    const bool page = rules.demoPages && IsDemoPage(targetPath);
    std::string allowOrigin;
    if (std::optional<Verdict> refused = CheckSender(rules, head, page, allowOrigin)) return *refused;
    if (page) return CheckPage(head);
    const Path* path = nullptr;
    for (const Path& p : kPaths)
        if (head.target == p.target || (p.route == Route::Events && targetPath == p.target)) path = &p;
    if (path == nullptr) return Refuse(404, "not_found", "no such path");
    return CheckRoute(*path, head, allowOrigin);
}

}  // namespace kesto_cli

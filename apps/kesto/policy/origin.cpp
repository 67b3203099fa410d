/*
 * Brings web origins to one spelling, so that two of them can be compared as plain strings.
 * CanonicalOrigin lowers the case, splits off scheme and port, checks each part and joins them
 * again; CheckedOrigins does so for a list and throws at the first one refused.
 */
#include "policy/origin.h"

#include <algorithm>
#include <cctype>

#include "output/exit_status.h"

namespace kesto_cli {

namespace {

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values, hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A host name or IPv4 address: letters, digits, dots and hyphens only.
bool PlainHost(const std::string& host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
    });
}

bool BracketedIpv6(const std::string& host) {
    return host.size() > 2 && host.front() == '[' && host.back() == ']' &&
           std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
           });
}

}  // namespace

std::optional<std::string> CanonicalOrigin(const std::string& text) {
    std::string origin = Lower(text);
    std::size_t sep = origin.find("://");
    if (sep == std::string::npos) return std::nullopt;
    std::string scheme = origin.substr(0, sep);
    std::string rest = origin.substr(sep + 3);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    std::string host = rest, port;
    std::size_t colon = rest.rfind(':');
    // A ']' after the last colon means that the colon belongs to an IPv6 address: "[::1]" has no
    // port, "[::1]:8080" has 8080.
    if (colon != std::string::npos && rest.find(']', colon) == std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        // AllDigits runs first, so std::stol gets one to five digits and cannot throw.
        if (!AllDigits(port) || std::stol(port) < 1 || std::stol(port) > 65535) return std::nullopt;
        // Drops leading zeros: "0443" becomes "443", which https then leaves out as its default.
        port = std::to_string(std::stol(port));
    }
    // A path, a wildcard or user info ends here, since neither check accepts '/', '*' or '@'.
    if (!PlainHost(host) && !BracketedIpv6(host)) return std::nullopt;
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::vector<std::string> CheckedOrigins(const std::vector<std::string>& given) {
    std::vector<std::string> origins;
    for (const std::string& origin : given) {
        auto canonical = CanonicalOrigin(origin);
        if (!canonical)
            throw Failure(ExitStatus::Usage, "'" + origin + "' is not an origin (scheme://host[:port], no wildcard, not null)");
        origins.push_back(*canonical);
    }
    return origins;
}

}  // namespace kesto_cli

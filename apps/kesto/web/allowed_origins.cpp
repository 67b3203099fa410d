/*
 * Brings web origins to one spelling, so that deciding whether a sender is allowed is a plain
 * string comparison. ReadConfigOrigins hands out the configured texts as written; they have to
 * pass through CheckedOrigins, which applies CanonicalOrigin to each, before OriginAllowed can
 * match them, since OriginAllowed normalises neither side. Nothing is kept between calls.
 * CanonicalOrigin reports bad text as nullopt, while the functions that handle the user's lists
 * turn bad input into a Failure with the usage status.
 */
#include "web/allowed_origins.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "output/exit_status.h"
#include "system/files.h"

namespace kesto_cli {

namespace {

bool AllDigits(const std::string& text) {
    // Five digits at most, so std::stol in CanonicalOrigin cannot overflow; values such as 70000
    // get through here and fall to the range check there.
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
    // A size above 2 demands at least one character between the brackets, so "[]" is refused.
    return host.size() > 2 && host.front() == '[' && host.back() == ']' &&
           std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
           });
}

}  // namespace

std::string AsciiLower(std::string text) {
    // The cast matters: std::tolower is undefined for the negative values a signed char can hold.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<std::string> CanonicalOrigin(const std::string& text) {
    std::string origin = AsciiLower(text);
    std::size_t sep = origin.find("://");
    if (sep == std::string::npos) return std::nullopt;
    std::string scheme = origin.substr(0, sep);
    std::string rest = origin.substr(sep + 3);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    std::string host = rest, port;
    std::size_t colon = rest.rfind(':');
    // A colon with a ']' after it lies inside an IPv6 address: "[::1]" has no port, "[::1]:8080"
    // splits after the bracket.
    if (colon != std::string::npos && rest.find(']', colon) == std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (!AllDigits(port) || std::stol(port) < 1 || std::stol(port) > 65535) return std::nullopt;
        // Through a number and back to drop leading zeros: "0443" becomes "443", which https then
        // leaves out as its default.
        port = std::to_string(std::stol(port));
    }
    // Paths, user info and wildcards end here, because '/', '@' and '*' are in neither host
    // alphabet.
    if (!PlainHost(host) && !BracketedIpv6(host)) return std::nullopt;
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::vector<std::string> ReadConfigOrigins(const std::string& path, bool* missing) {
    // The user service names the file before anyone has written it; a dangling link is no absence.
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling one has the type symlink and fails at
    // the read below instead of counting as absent.
    bool absent = std::filesystem::symlink_status(path, ignored).type() == std::filesystem::file_type::not_found;
    if (missing != nullptr) *missing = absent;
    if (absent) return {};
    std::string text;
    if (!ReadWholeFile(path, text)) throw Failure(ExitStatus::Usage, "cannot read the configuration file " + path);
    // With exceptions off, malformed text comes back as a discarded value, which the next check
    // turns into a Failure naming the file.
    nlohmann::json config = nlohmann::json::parse(text, nullptr, false);
    if (config.is_discarded() || !config.is_object())
        throw Failure(ExitStatus::Usage, path + ": not a JSON object");
    std::vector<std::string> origins;
    for (const auto& item : config.items()) {
        if (item.key() != "allow_origins") throw Failure(ExitStatus::Usage, path + ": unknown setting \"" + item.key() + "\"");
        if (!item.value().is_array()) throw Failure(ExitStatus::Usage, path + ": allow_origins must be a list of origins");
        for (const auto& origin : item.value()) {
            if (!origin.is_string()) throw Failure(ExitStatus::Usage, path + ": allow_origins must be a list of origins");
            origins.push_back(origin.get<std::string>());
        }
    }
    return origins;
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

bool OriginAllowed(const std::vector<std::string>& allowed, const std::string& origin) {
    return std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

}  // namespace kesto_cli

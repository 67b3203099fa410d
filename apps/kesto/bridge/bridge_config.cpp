/*
 * Gathers the web origins that a bridge may allow. ReadConfigOrigins takes them from a JSON file
 * just as they are written, and CheckedOrigins turns a list of them into canonical form. The
 * reader does not check the origins themselves, so its result has to go through CheckedOrigins
 * before it is compared with anything. Both report bad input by throwing a usage Failure, never by
 * a shortened list.
 */
#include "bridge/bridge_config.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "bridge/sender_policy.h"
#include "output/exit_status.h"
#include "system/files.h"

namespace kesto_cli {

std::vector<std::string> ReadConfigOrigins(const std::string& path, bool* missing) {
    // The user service names the file before anyone has written it; a dangling link is no absence.
    std::error_code ignored;
    // A status that cannot be determined, as in a folder closed to this user, is not not_found
    // either: it goes on to the read below.
    bool absent = std::filesystem::symlink_status(path, ignored).type() == std::filesystem::file_type::not_found;
    if (missing != nullptr) *missing = absent;
    if (absent) return {};
    std::string text;
    if (!ReadWholeFile(path, text)) throw Failure(ExitStatus::Usage, "cannot read the configuration file " + path);
    // The false turns off the parser's exceptions: malformed text comes back as a discarded value
    // and ends in the Failure below.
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

// Keeps order and duplicates; one bad origin throws the whole list away.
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

#include "bridge/bridge_config.h"

#include <nlohmann/json.hpp>

#include "bridge/sender_policy.h"
#include "exit_status.h"
#include "files.h"

namespace kesto_cli {

std::vector<std::string> ReadConfigOrigins(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text)) throw Failure(ExitStatus::Usage, "cannot read the configuration file " + path);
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

}  // namespace kesto_cli

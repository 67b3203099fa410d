#include "policy/bridge_policy.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "output/exit_status.h"
#include "policy/origin.h"
#include "system/files.h"

namespace kesto_cli {

namespace {

constexpr long long kPolicyFileBytes = 1024 * 1024;  // far above any list of origins; bounds the parse

Failure PolicyError(const std::string& source, const std::string& what) { return Failure(ExitStatus::Usage, source + ": " + what); }

// The origin's canonical form, not yet in the layer.
std::string NewOrigin(const nlohmann::json& given, const std::string& source, const PolicyLayer& layer, const char* key) {
    if (!given.is_string()) throw PolicyError(source, std::string(key) + " must name origins as strings");
    std::string text = given.get<std::string>();
    auto canonical = CanonicalOrigin(text);
    if (!canonical)
        throw PolicyError(source, "origin \"" + text + "\" is not an origin (scheme://host[:port], no wildcard, not null)");
    for (const auto& known : layer.origins)
        if (known.first == *canonical)
            throw PolicyError(source, "origin \"" + text + "\": given twice (in allow_origins and origins, or twice in one)");
    return *canonical;
}

}  // namespace

void AddScopedOrigins(const nlohmann::json& origins, const std::string& source, PolicyLayer& layer) {
    if (!origins.is_object()) throw PolicyError(source, "origins must be an object of origins and their scopes");
    for (const auto& item : origins.items()) {
        std::string origin = NewOrigin(item.key(), source, layer, "origins");
        layer.origins.emplace_back(origin, ParseScope(item.value(), source, item.key()));
    }
}

PolicyLayer ParsePolicyText(const std::string& text, const std::string& source, bool machine) {
    nlohmann::json config = nlohmann::json::parse(text, nullptr, false);
    if (config.is_discarded() || !config.is_object()) throw PolicyError(source, "not a JSON object");
    PolicyLayer layer;
    layer.source = source;
    layer.machine = machine;
    for (const auto& item : config.items()) {
        const std::string& key = item.key();
        const nlohmann::json& value = item.value();
        if (key == "allow_origins") {
            if (!value.is_array()) throw PolicyError(source, "allow_origins must be a list of origins");
            for (const auto& origin : value) layer.origins.emplace_back(NewOrigin(origin, source, layer, "allow_origins"), ListedOriginScope());
        } else if (key == "origins") {
            AddScopedOrigins(value, source, layer);
        } else if (machine && key == "port") {
            if (!value.is_number_integer() || value.get<long long>() < 1 || value.get<long long>() > 65535)
                throw PolicyError(source, "port must be a number from 1 to 65535");
            layer.port = value.get<int>();
        } else if (machine && key == "locked") {
            if (!value.is_boolean()) throw PolicyError(source, "locked must be true or false");
            layer.locked = value.get<bool>();
        } else {
            throw PolicyError(source, "unknown setting \"" + key + "\"" +
                                          (key == "port" || key == "locked" ? " (the machine's policy sets it)" : ""));
        }
    }
    return layer;
}

PolicyLayer ReadPolicyFile(const std::string& path, bool machine, bool* missing) {
    // The user service names the file before anyone has written it; a dangling link is no absence.
    std::error_code ignored;
    auto type = std::filesystem::symlink_status(path, ignored).type();
    bool absent = type == std::filesystem::file_type::not_found;
    if (missing != nullptr) *missing = absent;
    PolicyLayer empty;
    empty.source = path;
    empty.machine = machine;
    if (absent) return empty;
    std::string text;
    if (type == std::filesystem::file_type::symlink || !ReadWholeFile(path, text, kPolicyFileBytes))
        throw Failure(ExitStatus::Usage, "cannot read the configuration file " + path + " (a link, not a file, or over 1 MiB)");
    return ParsePolicyText(text, path, machine);
}

const Scope* BridgePolicy::ScopeOf(const std::string& origin) const {
    for (const auto& entry : origins)
        if (entry.first == origin) return &entry.second;
    return nullptr;
}

std::vector<std::string> BridgePolicy::Origins() const {
    std::vector<std::string> list;
    for (const auto& entry : origins) list.push_back(entry.first);
    return list;
}

BridgePolicy CombinePolicy(const std::vector<PolicyLayer>& layers) {
    BridgePolicy policy;
    for (const PolicyLayer& layer : layers) {
        // A lock shuts out later origins; a later machine layer may still give the port.
        bool shut = !policy.lockedBy.empty();
        if (shut && !layer.origins.empty()) policy.ignored.push_back(layer.source);
        if (!shut) {
            policy.sources.push_back(layer.source);
            for (const auto& entry : layer.origins)
                if (policy.ScopeOf(entry.first) == nullptr) policy.origins.push_back(entry);
        }
        if (layer.port && !policy.port) {
            policy.port = layer.port;
            policy.portSource = layer.source;
        }
        if (layer.locked) policy.lockedBy = layer.source;
    }
    return policy;
}

std::string PolicySummary(const BridgePolicy& policy) {
    std::string line;
    if (!policy.lockedBy.empty())
        line = "locked by the machine's policy " + policy.lockedBy;
    else
        line = policy.sources.empty() ? "no policy" : "policy from";
    if (policy.lockedBy.empty())
        for (std::size_t i = 0; i < policy.sources.size(); ++i) line += (i == 0 ? " " : ", then ") + policy.sources[i];
    line += "; " + std::to_string(policy.origins.size()) + " allowed origin(s)";
    if (policy.port) line += ", port " + std::to_string(*policy.port) + " from " + policy.portSource;
    if (!policy.ignored.empty()) {
        line += "; ignored for the lock:";
        for (const std::string& source : policy.ignored) line += " " + source;
    }
    return line;
}

}  // namespace kesto_cli

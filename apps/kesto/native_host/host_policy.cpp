#include "native_host/host_policy.h"

#include <string>

#include "system/platform.h"
#include "web/allowed_origins.h"
#include "web/private_files.h"

namespace kesto_cli {

bool StartedByOurExtension(int argc, const char* const* argv) {
    if (argc >= 2 && std::string(argv[1]) == kChromiumExtensionOrigin) return true;
    return argc >= 3 && std::string(argv[2]) == kFirefoxExtensionId;
}

HostPolicy LoadHostPolicy() {
    HostPolicy policy;
    policy.origins = CheckedOrigins(ReadConfigOrigins(DefaultConfigPath()));
    return policy;
}

std::optional<CardScope> ScopeFor(const HostPolicy& policy, const std::string& origin) {
    if (!OriginAllowed(policy.origins, origin)) return std::nullopt;
    return CardScope{};
}

nlohmann::ordered_json ScopedCard(const CardScope&, nlohmann::ordered_json card) { return card; }

}  // namespace kesto_cli

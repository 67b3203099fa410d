#include "native_host/host_policy.h"

#include <string>

#include "system/platform.h"
#include "policy/policy_in_force.h"

namespace kesto_cli {

bool StartedByOurExtension(int argc, const char* const* argv) {
    if (argc >= 2 && std::string(argv[1]) == kChromiumExtensionOrigin) return true;
    return argc >= 3 && std::string(argv[2]) == kFirefoxExtensionId;
}

HostPolicy LoadHostPolicy() {
    return {std::make_shared<const BridgePolicy>(BridgePolicyInForce(UserPolicyPath(), {}, nullptr))};
}

std::optional<Recipient> RecipientFor(const HostPolicy& policy, const std::string& origin) {
    if (origin.empty() || policy.policy->ScopeOf(origin) == nullptr) return std::nullopt;
    return RecipientOf(policy.policy.get(), origin);
}

}  // namespace kesto_cli

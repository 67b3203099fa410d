// Which web origins a bridge serves, with what scope, and on which port: the layers of its
// policy (the machine's, set by IT, then the user's file, then the command line) made into one.
// Platform-free; machine_policy.h reads the machine's layers where the platform keeps them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "policy/scope.h"

namespace kesto_cli {

using OriginScopes = std::vector<std::pair<std::string, Scope>>;  // canonical origins, in the order given

// One source of settings: a file, a registry key, the command line.
struct PolicyLayer {
    std::string source;        // where it came from, as the start line and kesto doctor name it
    bool machine = false;      // set by the machine's administrator
    OriginScopes origins;
    std::optional<int> port;
    bool locked = false;       // no later layer may add origins
};

// A bridge.json's text: {"allow_origins": [...], "origins": {"https://a": {scope}}} and, in a
// machine's file, "port" and "locked". A Failure (usage) naming the file, the origin and the key
// of an unknown setting, a wrong type, an origin given twice or in both forms.
PolicyLayer ParsePolicyText(const std::string& text, const std::string& source, bool machine);

// The "origins" object alone (the Scopes value of the Windows policy), into layer.
void AddScopedOrigins(const nlohmann::json& origins, const std::string& source, PolicyLayer& layer);

// The file at path, parsed; a file that does not exist (nothing at all at its name) gives an
// empty layer and sets *missing. A Failure when it cannot be read, and for a link.
PolicyLayer ReadPolicyFile(const std::string& path, bool machine, bool* missing = nullptr);

struct BridgePolicy {
    OriginScopes origins;
    std::optional<int> port;        // the machine's, which wins over the command line's
    std::string portSource;
    std::vector<std::string> sources;  // the layers in force, first to last
    std::string lockedBy;           // the layer that locked the list; empty: none did
    std::vector<std::string> ignored;  // the layers left out for it

    // The scope of an origin on the list; nullptr for one that is not.
    const Scope* ScopeOf(const std::string& origin) const;
    std::vector<std::string> Origins() const;
};

// The layers in order: an origin keeps the scope of the first layer naming it (a user cannot
// widen what the machine's layer says), the port is the first layer's that sets one, and after
// a locked layer no other's origins count.
BridgePolicy CombinePolicy(const std::vector<PolicyLayer>& layers);

// "machine policy /etc/kesto/bridge.json (locked); 2 origin(s), port 24010 from ...": which
// policy is in force and where it came from, in one line.
std::string PolicySummary(const BridgePolicy& policy);

}  // namespace kesto_cli

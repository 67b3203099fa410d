// The bridge's policy as a user's bridge would run with it: the machine's layers, the user's
// file, the command line's origins. Every transport and kesto doctor ask here.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "policy/bridge_policy.h"

namespace kesto_cli {

// The user's file that the installed bridge is started with: $XDG_CONFIG_HOME/kesto/bridge.json
// (~/.config/kesto/bridge.json); %LOCALAPPDATA%\Kesto\bridge.json on Windows.
std::string UserPolicyPath();

// The layers combined: MachinePolicyLayers(), then userFile (empty: none; missing: allows none,
// said on log), then the command line's origins (as allow_origins). A Failure (usage) naming
// the layer, the origin and the key of anything wrong in one.
BridgePolicy BridgePolicyInForce(const std::string& userFile, const std::vector<std::string>& commandLineOrigins,
                                 std::ostream* log);

// The policy the user's installed bridge starts with (no command-line origins), for kesto
// doctor: error is the Failure's message when a layer is wrong (the bridge would not start).
struct PolicyReport {
    std::string error;
    BridgePolicy policy;
};
PolicyReport UsersBridgePolicy();

// {"in_force": PolicySummary, "sources": [...], "locked_by": source|null, "origins": [...],
// "port": N|null, "port_source": source|null, "error": text|null}: the report as kesto doctor
// --json shows it.
nlohmann::ordered_json PolicyReportJson(const PolicyReport& report);

}  // namespace kesto_cli

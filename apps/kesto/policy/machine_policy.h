// The machine's layers of the bridge's policy, set by its administrator for every user, first
// to last. One implementation per platform (machine_policy_posix.cpp, machine_policy_win32.cpp).
#pragma once

#include <string>
#include <vector>

#include "policy/bridge_policy.h"

namespace kesto_cli {

// Linux: /etc/kesto/bridge.json. Windows: HKLM\SOFTWARE\Policies\Kesto\Bridge (Group Policy's),
// then HKLM\SOFTWARE\Kesto\Bridge (the installer's). A layer that does not exist is left out;
// a Failure (usage) names one that cannot be trusted or read.
std::vector<PolicyLayer> MachinePolicyLayers();

// The machine's file at path as MachinePolicyLayers reads /etc/kesto/bridge.json: refused
// unless it and its folder are root's and writable by root alone. POSIX only.
std::vector<PolicyLayer> ReadMachinePolicyFile(const std::string& path);

}  // namespace kesto_cli

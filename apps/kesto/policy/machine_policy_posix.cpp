#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "output/exit_status.h"
#include "policy/machine_policy.h"
#include "policy/policy_in_force.h"

namespace kesto_cli {

namespace {

// The machine's file, a conffile of the kesto package.
constexpr const char* kMachinePolicyFile = "/etc/kesto/bridge.json";

// Only root may have written what holds for every user: the file and its folder root's, and
// writable by no one else.
void RequireRootOnly(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;  // a missing file is read as none below
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw Failure(ExitStatus::Usage, path + ": the machine's policy must be root's and writable by root alone");
}

}  // namespace

std::vector<PolicyLayer> MachinePolicyLayers() { return ReadMachinePolicyFile(kMachinePolicyFile); }

std::vector<PolicyLayer> ReadMachinePolicyFile(const std::string& file) {
    RequireRootOnly(file.substr(0, file.rfind('/')));
    RequireRootOnly(file);
    bool missing = false;
    PolicyLayer layer = ReadPolicyFile(file, true, &missing);
    if (missing) return {};
    return {layer};
}

std::string UserPolicyPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string base = config != nullptr && config[0] == '/' ? config : std::string(home != nullptr ? home : "/tmp") + "/.config";
    return base + "/kesto/bridge.json";
}

}  // namespace kesto_cli

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
// writable by no one else. Root is whoever owns "/": uid 0, or the overflow uid it shows as inside
// a user namespace (the user unit's PrivateUsers=); in /etc only root can have made the folder.
void RequireRootOnly(const std::string& path) {
    struct stat st, top;
    if (lstat(path.c_str(), &st) != 0) return;  // a missing file is read as none below
    const uid_t root = lstat("/", &top) == 0 ? top.st_uid : 0;
    if (st.st_uid != root || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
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
    if (config != nullptr && config[0] == '/') return config + std::string("/kesto/bridge.json");
    // Never a folder others can write (such as /tmp) for want of $HOME: the account's own.
    const char* home = std::getenv("HOME");
    const passwd* entry = home != nullptr && home[0] == '/' ? nullptr : getpwuid(geteuid());
    if (entry != nullptr) home = entry->pw_dir;
    return std::string(home != nullptr && home[0] == '/' ? home : "/nonexistent") + "/.config/kesto/bridge.json";
}

}  // namespace kesto_cli

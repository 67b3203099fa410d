// The names that carry the process that made them: a prefix, the process's id in decimal,
// then '-' or '.' and the rest (kesto-bridge-PID-XXXXXX, .bridge-token.PID.tmp), so that a
// later start can tell what a process that no longer runs left behind.
#pragma once

#include <string>

namespace kesto_cli {

// The process id in name after prefix; 0 for a name of another form.
inline unsigned long LeftoverProcess(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    std::size_t end = name.find_first_not_of("0123456789", prefix.size());
    if (end == prefix.size() || end == std::string::npos || end - prefix.size() > 9 || (name[end] != '-' && name[end] != '.'))
        return 0;
    return std::stoul(name.substr(prefix.size(), end - prefix.size()));
}

}  // namespace kesto_cli

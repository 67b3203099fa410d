#include "support/sim_log.h"

#include <sstream>

#include "sim_control.h"

namespace kesto_test {

std::vector<std::string> SimLog() {
    int size = Sim_GetLog(nullptr, 0) + 1;
    std::string buffer(static_cast<std::size_t>(size), '\0');
    Sim_GetLog(&buffer[0], size);
    buffer.resize(buffer.find('\0'));
    std::vector<std::string> lines;
    std::istringstream in(buffer);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> SimCalls() {
    std::vector<std::string> calls;
    for (std::string line : SimLog()) {
        std::string::size_type arrow = line.find(" -> ");
        calls.push_back(arrow == std::string::npos ? line : line.substr(0, arrow));
    }
    return calls;
}

}  // namespace kesto_test

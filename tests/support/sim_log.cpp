/*
 * Splits the simulators' logs into lines through one helper that takes the log getter as a
 * parameter. SimCalls works on the result of SimLog.
 */
#include "support/sim_log.h"

#include <sstream>

#include "sim_control.h"

namespace kesto_test {

namespace {

std::vector<std::string> LogLines(int (*getLog)(char*, int)) {
    // The first call, without a buffer, only asks the length; the extra byte is for the
    // terminator.
    int size = getLog(nullptr, 0) + 1;
    std::string buffer(static_cast<std::size_t>(size), '\0');
    getLog(&buffer[0], size);
    buffer.resize(buffer.find('\0'));
    std::vector<std::string> lines;
    std::istringstream in(buffer);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> SimLog() { return LogLines(Sim_GetLog); }

std::vector<std::string> DecoderLog() { return LogLines(WltSim_GetLog); }

std::vector<std::string> SimCalls() {
    std::vector<std::string> calls;
    for (std::string line : SimLog()) {
        std::string::size_type arrow = line.find(" -> ");
        // "GetBmp a 1 -> 1" would become "GetBmp a 1".
        calls.push_back(arrow == std::string::npos ? line : line.substr(0, arrow));
    }
    return calls;
}

}  // namespace kesto_test

// The simulated reader's call log as lines, for checking the order of reader calls.
#pragma once

#include <string>
#include <vector>

namespace kesto_test {

std::vector<std::string> SimLog();
// The log lines without their "-> status" tails, to compare call sequences.
std::vector<std::string> SimCalls();
// The photo decoder's call log as lines ("GetBmp <path> <kind> -> <result>").
std::vector<std::string> DecoderLog();

}  // namespace kesto_test

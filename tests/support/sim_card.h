// Card fixtures for tests: the sample card copied into a scratch folder with changes.
#pragma once

#include <map>
#include <string>

#include "support/test_paths.h"

namespace kesto_test {

// Writes the sample card into dir with the given keys replaced or added (value "" removes
// the key) and returns the fixture's path.
std::string WriteCard(const ScratchDirectory& dir, const std::map<std::string, std::string>& changes);

// Loads such a card into the simulator; the test fails with the simulator's message if refused.
void LoadCard(const ScratchDirectory& dir, const std::map<std::string, std::string>& changes);

}  // namespace kesto_test

// The reader's script: a card placed and removed, the reader unplugged and plugged back, on a
// schedule measured from the simulator's start (format in sim/README.md).
#pragma once

#include <string>
#include <vector>

#include "card_fixture.h"

namespace kesto::sim {

enum class ScriptAction { Place, Remove, Unplug, Plug };

struct ScriptStep {
    long long atMs = 0;
    ScriptAction action = ScriptAction::Remove;
    CardData card;  // Place: the fixture, loaded when the script is
};

struct ReaderScript {
    std::vector<ScriptStep> steps;  // in time order
    bool searchRepeats = true;      // "search once" makes it false
};

// Reads and checks the script at path, and every fixture it places. On any fault returns false,
// leaves script untouched and puts into error a message naming the script and the line.
bool LoadReaderScript(const std::string& path, ReaderScript& script, std::string& error);

}  // namespace kesto::sim

// Reading the card: the one read that every transport (the command line, the watcher, the
// browser bridge) shows in its own way.
#pragma once

#include <string>

#include "command_line.h"
#include "record_view.h"

namespace kesto_cli {

struct CardRead {
    ReadView view;
    std::string problem;  // why the photo asked for is missing; empty when all is there
};

// Applies the options, finds and selects the card and reads it; a Failure when no record came.
CardRead ReadCard(const ReadOptions& options);

}  // namespace kesto_cli

// Reading the card: the one read that every transport (the command line, the watcher, the
// browser bridge) shows in its own way.
#pragma once

#include <string>

#include "output/exit_status.h"
#include "output/record_view.h"
#include "reading/read_options.h"

namespace kesto_cli {

struct CardRead {
    ReadView view;
    std::string problem;  // why the photo asked for is missing; empty when all is there
    ExitStatus problemStatus = ExitStatus::Photo;  // FileOperation when the photo folder was refused
};

// Applies the options, finds and selects the card and reads it; a Failure when no record came.
// With selectedPort, the caller has opened that port and selected the card: no new search.
CardRead ReadCard(const ReadOptions& options, int selectedPort = 0);

}  // namespace kesto_cli

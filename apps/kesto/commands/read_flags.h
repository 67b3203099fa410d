// The options of a card's read as `kesto read` and `kesto watch` take them.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "reading/read_options.h"

namespace kesto_cli {

struct ReadFlags {
    ReadOptions options;
    std::string photoName;  // --photo-name-text as given
};

// The read's options; watch writes JSON always, so it takes --embed-photo without --json.
void AddReadFlags(CLI::App* command, ReadFlags& flags, bool jsonOption);

// The read options that take more than their own value, set from the parsed command; the
// reason they do not fit together, or empty.
std::string FinishReadFlags(const CLI::App* command, ReadFlags& flags);

// The read's options in a usage line, after the port.
extern const char* const kReadFlagsUsage;

}  // namespace kesto_cli

// kesto's command line: the commands' declared options, parsed and checked before any library call.
#pragma once

#include <ostream>

#include "commands/command.h"

namespace kesto_cli {

// Parses argv. Help goes to out (a Handler with nothing to run); a refused command line throws
// a Failure with ExitStatus::Usage whose message holds the reason and, on a second line, the
// usage line.
Handler ParseCommandLine(int argc, const char* const* argv, std::ostream& out);

}  // namespace kesto_cli

// The whole of kesto behind main: parse, run one command, report, give the exit status.
#pragma once

#include <ostream>

namespace kesto_cli {

// Results go to out, failures to err as one line (a refused command line adds its usage line).
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace kesto_cli

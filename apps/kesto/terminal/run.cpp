/*
 * Parses the command line, loads the library if the chosen command asks for that first, runs the
 * command, and turns what it throws into a line on err and an exit status. A refused command line
 * returns at once, before any library is loaded.
 */
#include "terminal/run.h"

#include <new>

#include "commands/command.h"
#include "library/library_binding.h"
#include "output/exit_status.h"
#include "terminal/command_line.h"

namespace kesto_cli {

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    ExitStatus status = ExitStatus::Ok;
    Handler chosen;
    try {
        chosen = ParseCommandLine(argc, argv, out);
    } catch (const Failure& refused) {
        err << refused.what() << "\n";
        return static_cast<int>(refused.status());
    }
    std::string prefix = "kesto " + chosen.name + ": ";
    try {
        if (chosen.run) {
            if (chosen.library == Library::LoadFirst) RequireLibrary();
            chosen.run(out);
        }
    } catch (const Failure& failure) {
        // A failure without a message has nothing to tell (watch: the output was closed).
        if (*failure.what() != '\0') err << prefix << failure.what() << "\n";
        status = failure.status();
    } catch (const std::bad_alloc&) {
        err << prefix << "out of memory\n";
        status = ExitStatus::Output;
    } catch (const std::exception& e) {
        err << prefix << "internal error: " << e.what() << "\n";
        status = ExitStatus::Output;
    }
    // Buffered output may fail only when flushed, so a command that seemed to succeed can still
    // end as Output. A status already Output is not reported again.
    if (!out.flush() && status != ExitStatus::Output) {
        err << prefix << "cannot write the output\n";
        status = ExitStatus::Output;
    }
    return static_cast<int>(status);
}

}  // namespace kesto_cli

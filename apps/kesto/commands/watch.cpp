// kesto watch: the watcher's events as JSON lines on the standard output.
#include "watch/card_watcher.h"
#include "commands/command.h"
#include "output/exit_status.h"
#include "system/platform.h"

namespace kesto_cli {

void RunWatch(const ReadOptions& options, int intervalMs, std::ostream& out) {
    CatchStopRequests();
    WatchOptions watch;
    watch.port = options.port;
    watch.intervalMs = intervalMs;
    watch.read = options;
    WatchCards(
        watch,
        [&out](const nlohmann::ordered_json& event, const std::string&) {
            // A byte that is not UTF-8 (a path the file system spells otherwise) becomes U+FFFD.
            out << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
            // Whoever read the output has gone: nobody is left to tell.
            if (!out) throw Failure(ExitStatus::Output, "");
        },
        [] { return StopRequested(); });
}

}  // namespace kesto_cli

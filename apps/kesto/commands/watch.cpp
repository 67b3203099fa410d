// kesto watch: the watcher's events as JSON lines on the standard output.
#include <memory>
#include <optional>

#include "commands/command.h"
#include "commands/read_flags.h"
#include "output/exit_status.h"
#include "output/json_line.h"
#include "system/platform.h"
#include "reading/own_read_folder.h"
#include "watch/card_watcher.h"

namespace kesto_cli {

namespace {

struct WatchFlags {
    ReadFlags read;
    int intervalMs = kDefaultWatchIntervalMs;
};

// Prints each event of WatchCards as one JSON line until a stop is asked for (exit 0) or the
// output cannot be written (a Failure with ExitStatus::Output and no message). Without a photo
// folder given, as kesto read: the cards are read into a folder of the watch's own, removed
// when it ends, and their events name no file (the photo is embedded with --embed-photo).
void RunWatch(const ReadOptions& options, int intervalMs, std::ostream& out) {
    CatchStopRequests();
    std::optional<ReadFolder> own;
    WatchOptions watch;
    watch.port = options.port;
    watch.intervalMs = intervalMs;
    watch.read = options;
    const bool keepsNoFile = ReadIntoOwnFolder(watch.read, own);
    WatchCards(
        watch,
        [&out, keepsNoFile](nlohmann::ordered_json event, const std::string&) {
            auto card = event.find("card");
            if (keepsNoFile && card != event.end() && card->is_object())
                for (const char* key : {"photo_file_name", "fingerprint_file_name"})
                    if (card->contains(key)) (*card)[key] = nullptr;
            WriteJsonLine(event, out);
            out << std::flush;
            // Whoever read the output has gone: nobody is left to tell.
            if (!out) throw Failure(ExitStatus::Output, "");
        },
        [] { return StopRequested(); });
}

}  // namespace

void DeclareWatch(CommandTable& commands) {
    auto flags = std::make_shared<WatchFlags>();
    CLI::App* watch = commands.Add(
        nullptr, "watch", "wait for cards: one JSON line for each card placed or removed, and for the reader lost or back",
        "usage: kesto watch [--port N] [--interval MS]" + std::string(kReadFlagsUsage) + " [--embed-photo]",
        [flags](std::ostream& out) { RunWatch(flags->read.options, flags->intervalMs, out); });
    if (!commands.Named(watch)) return;
    AddReadFlags(watch, flags->read, false);
    watch->add_option("--interval", flags->intervalMs, "milliseconds between two looks at the reader (default " +
                      std::to_string(kDefaultWatchIntervalMs) + ")")
        ->type_name("MS")->check(CLI::Range(10, 60000));
    commands.Check(watch, [watch, flags] {
        flags->read.options.json = true;
        return FinishReadFlags(watch, flags->read);
    });
}

}  // namespace kesto_cli

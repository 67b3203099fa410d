// kesto's command line: every command and option, parsed and checked before any library call.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bridge/bridge_config.h"
#include "reading/read_options.h"
#include "watch/card_watcher.h"

namespace kesto_cli {

enum class Command {
    Help,  // help or the version was asked for and has been written
    Doctor,
    Find,
    Sam,
    Read,
    Watch,
    PhotoDecode,
    PhotoConvert,
    PhotoBase64,
    PhotoUnbase64,
    Register,
    Unregister,
    Serve,
};

struct CommandLine {
    Command command = Command::Help;
    bool usbOnly = false;             // find --usb
    bool json = false;                // find, sam, doctor --json
    int port = 0;                     // sam --port, photo decode --port (0: find / USB kind)
    ReadOptions read;                 // read, and how watch reads a card
    int intervalMs = kDefaultWatchIntervalMs;  // watch --interval
    ServeOptions serve;
    std::vector<std::string> files;   // the photo commands' file arguments, as given
};

// Parses argv. Help goes to out (Command::Help); a refused command line throws a Failure with
// ExitStatus::Usage whose message holds the reason and, on a second line, the usage line.
CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out);

}  // namespace kesto_cli

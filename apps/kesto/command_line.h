// kesto's command line: every command and option, parsed and checked before any library call.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bridge/bridge_config.h"

namespace kesto_cli {

// The options of `kesto read`, each the value of one setter of the library.
struct ReadOptions {
    int port = 0;                    // 0: find the reader
    int photoType = 0;               // Kesto_SetPhotoType
    int photoPathMode = 0;           // Kesto_SetPhotoPath: 0 the fallback, 1 the program's folder, 2 photoDirectory
    std::string photoDirectory;
    int photoNameType = 0;           // Kesto_SetPhotoNameEx
    std::string customPhotoName;     // with photoNameType 4
    int sexType = 0;                 // Kesto_SetSexType
    int nationType = 0;              // Kesto_SetNationType
    int bornType = 0;                // Kesto_SetBornType
    int userLifeBType = 0;           // Kesto_SetUserLifeBType
    int userLifeEType = 0;           // Kesto_SetUserLifeEType, first argument
    int longTermType = 0;            // Kesto_SetUserLifeEType, second argument
    bool fingerprint = false;        // Kesto_ReadFPMsg instead of Kesto_ReadMsg
    bool json = false;
    bool embedPhoto = false;
};

// Milliseconds between two polls of kesto watch, unless --interval says otherwise.
constexpr int kDefaultWatchIntervalMs = 300;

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

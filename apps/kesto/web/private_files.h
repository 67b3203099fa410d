// The browser transports' own files: the bridge's token, the configuration file the user unit
// or the logon entry gives the bridge (which the native host reads too), and the private folder
// reads write into. One implementation per platform (private_files_posix.cpp, _win32.cpp).
#pragma once

#include <string>

namespace kesto_cli {

// Where the token lives unless --token-file says otherwise: a folder of the user's own
// ($XDG_CONFIG_HOME or ~/.config, then kesto/; %LOCALAPPDATA%\Kesto on Windows).
std::string DefaultTokenPath();

// The configuration file of the user's bridge, in the same folder: ~/.config/kesto/bridge.json
// ($XDG_CONFIG_HOME first), %LOCALAPPDATA%\Kesto\bridge.json.
std::string DefaultConfigPath();

// The token in path; made (64 hex digits from the system's random source, written whole
// before the file takes the name) when there is no file or an empty one of the user's, and
// readable and writable by the user alone. A Failure when the file is a link, is not the
// user's or may be read by others (on Windows: its access list lets in anyone but the user,
// SYSTEM and the Administrators), when others may write its folder (POSIX), or when it cannot
// be made or read.
std::string LoadOrMakeToken(const std::string& path);

// A new, empty folder that only this user can open, for one bridge's photo files, named with
// the process's id; first removes the folders that bridges no longer running left behind
// (where no one else renames entries: a sticky folder, or the user's own writable by no one else).
// Once per process (on POSIX a folder of this process's own id is then an earlier process's).
std::string MakePrivateFolder();

// Removes the files a read makes in a photo folder (read_file_names.h); RemoveFolder all that
// reads made there, the library's temporary files too, then the folder when nothing else is
// left in it; links not followed. Nothing else in the folder is touched.
void EmptyFolder(const std::string& path);
void RemoveFolder(const std::string& path);

// Whether the reader library in this process is the simulator (it exports Sim_Reset).
bool ReaderIsSimulator();

}  // namespace kesto_cli

// The bridge's own files: its token and the private folder its reads write into. One
// implementation per platform (bridge_files_posix.cpp, bridge_files_win32.cpp).
#pragma once

#include <string>

namespace kesto_cli {

// Where the token lives unless --token-file says otherwise: a folder of the user's own
// ($XDG_CONFIG_HOME or ~/.config, then kesto/; %LOCALAPPDATA%\Kesto on Windows).
std::string DefaultTokenPath();

// The token in path; made (64 hex digits from the system's random source) when the file does
// not exist, readable and writable by its user only. A Failure when the file is a link, is
// readable by others, or cannot be made or read.
std::string LoadOrMakeToken(const std::string& path);

// A new, empty folder that only this user can open, for one bridge's photo files.
std::string MakePrivateFolder();

// Removes the files in a folder; RemoveFolder then the folder itself.
void EmptyFolder(const std::string& path);
void RemoveFolder(const std::string& path);

// Whether the reader library in this process is the simulator (it exports Sim_Reset).
bool ReaderIsSimulator();

}  // namespace kesto_cli

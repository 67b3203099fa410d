// Where the audit trail lives and how its files are written: the user's own folder, files made
// fresh and never through a link, rotated. One implementation per platform
// (trail_store_posix.cpp, trail_store_win32.cpp).
#pragma once

#include <string>
#include <vector>

namespace kesto_cli {

constexpr long long kTrailRotateBytes = 1024 * 1024;  // a trail file is rotated before it passes this
constexpr int kTrailKeptFiles = 5;                    // rotated files kept beside it: audit.jsonl.1 (newest) to .5

// $XDG_STATE_HOME/kesto (~/.local/state/kesto) on POSIX, %LOCALAPPDATA%\Kesto on Windows;
// empty when the system names no such folder.
std::string TrailFolder();

// Appends line and a newline to folder's audit.jsonl, made (0600 / the user's own access list)
// when missing, rotated first when the line would take it past kTrailRotateBytes. False, with
// why, when the folder or the file is not the user's own, is open to others, is a link, or
// cannot be written.
bool AppendTrailLine(const std::string& folder, const std::string& line, std::string& why);

// The user's 32-byte secret of the holder hash, folder's audit.key, made at first use from the
// system's random source; false, with why, as AppendTrailLine.
bool TrailSecret(const std::string& folder, std::string& secret, std::string& why);

// The trail's files' content, oldest first (audit.jsonl.5 ... .1, audit.jsonl); a file that is
// missing is left out, one that is a link or not the user's is refused (false, with why).
bool ReadTrail(const std::string& folder, std::vector<std::string>& contents, std::string& why);

// The line to the system's log where it has one (the journal, SYSLOG_IDENTIFIER=kesto); nothing
// when there is none.
void LogToSystem(const std::string& line);

}  // namespace kesto_cli

// The Windows user this process runs as, by its security identifier, the comparisons of
// another process's user or a file's owner with it, and the files of the user's alone.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kesto_cli {

using SidBytes = std::vector<unsigned char>;

// The user of a process's token (TokenUser); empty when the token cannot be read.
SidBytes ProcessUser(HANDLE process);

// This process's user, and the owner its token gives new files (TokenOwner: the user, or the
// Administrators group in an elevated administrator's process). Empty when unreadable.
const SidBytes& OwnUser();
const SidBytes& OwnDefaultOwner();

// Whether sid is the one in bytes (false for an empty one or a null sid).
bool SameSid(const SidBytes& bytes, PSID sid);

// Whether the handle's file is the user's and no one else is let in for any of the rights:
// every allowing entry of its access list that grants one names the user, SYSTEM or the
// Administrators, who may open any file of the user's anyway. Entries that only pass on to
// children, and denying ones, let no one in.
bool OnlyUserMay(HANDLE file, ACCESS_MASK rights);
// For every right.
bool PrivateToUser(HANDLE file);

// Whether the file or folder at path is owned by the user (or the owner its token gives new files).
bool OwnedByUser(const std::string& path);

// The security descriptor of a file only this user may open: "D:P(A;;FA;;;<user's SID>)";
// null when the user cannot be told. LocalFree it.
PSECURITY_DESCRIPTOR UserOnlyDescriptor();

}  // namespace kesto_cli

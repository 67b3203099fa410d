// The Windows user this process runs as, by its security identifier, and the comparisons of
// another process's user or a file's owner with it.
#pragma once

#include <windows.h>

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

}  // namespace kesto_cli

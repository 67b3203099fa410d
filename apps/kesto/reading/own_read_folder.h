// Where a read goes when the caller names no photo folder (kesto read, kesto watch): a folder of
// the command's own (system/read_folder.h), so that no copy of the card stays on the disk.
#pragma once

#include <optional>

#include "reading/read_options.h"
#include "system/read_folder.h"

namespace kesto_cli {

// With the library's fallback folder asked for (photoPathMode 0), o is pointed at a new folder
// held by own, and true comes back: the read's files are then not the caller's to name. Left
// as it is (false) when a folder was given, or when no such folder can be made.
inline bool ReadIntoOwnFolder(ReadOptions& o, std::optional<ReadFolder>& own) {
    constexpr int kFallbackFolder = 0, kGivenFolder = 2;
    if (o.photoPathMode != kFallbackFolder || own.emplace().path().empty()) return false;
    o.photoPathMode = kGivenFolder;
    o.photoDirectory = own->path();
    return true;
}

}  // namespace kesto_cli

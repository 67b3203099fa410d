// The folder private to the user that stands in for Windows' "C:" on POSIX.
#pragma once

#include <string>

namespace kesto::platform {

// "<runtime>/KestoIDCardAPI" when runtimeDirectory is an absolute path, else
// "<cache>/KestoIDCardAPI" with cache the absolute cacheHome or "<home>/.cache"; empty when
// none of them is absolute. Null arguments count as unset.
std::string ChoosePrivateDirectory(const char* runtimeDirectory, const char* cacheHome, const char* home);

// Makes path (and a missing parent) with mode 0700, then checks that it is a directory, not a
// link, owned by this user, with no access for group or others. False when it is not; an
// existing folder is never changed.
bool MakePrivateDirectory(const std::string& path);

}  // namespace kesto::platform

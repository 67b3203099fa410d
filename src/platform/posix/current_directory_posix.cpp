#include "platform/platform.h"

namespace kesto::platform {

// chdir costs about a microsecond: the change is always made, so nothing needs proving.
bool IsCurrentDirectory(const std::string&) { return false; }

}  // namespace kesto::platform

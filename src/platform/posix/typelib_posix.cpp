// No type-library loader, registrar or class registry on POSIX: nothing can be registered,
// and so nothing is ever registered.
#include <cstdio>

#include "platform/platform.h"

namespace kesto::platform {

TypeLibrary* LoadModuleTypeLibrary() { return nullptr; }

TypeLibrary* LoadRegisteredTypeLibrary(const Guid&, std::uint16_t, std::uint16_t, std::uint32_t) {
    return nullptr;
}

bool TypeLibraryIdentifier(TypeLibrary*, Guid*) { return false; }

bool RegisterTypeLibrary(TypeLibrary*) { return false; }

std::vector<Guid> DescribedInterfaces(TypeLibrary*) { return {}; }

void ReleaseTypeLibrary(TypeLibrary*) {}

std::string GuidRegistryForm(const Guid& id) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(id.data1), static_cast<unsigned>(id.data2),
                  static_cast<unsigned>(id.data3), id.data4[0], id.data4[1], id.data4[2], id.data4[3],
                  id.data4[4], id.data4[5], id.data4[6], id.data4[7]);
    return text;
}

bool DeleteClassesRootTree(const std::string&) { return true; }

}  // namespace kesto::platform

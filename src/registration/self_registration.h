// The four entry points of a self-registering in-process COM server. The module defines no
// COM class: registering it records only its type library, every class-object request is
// refused, and the module may always be unloaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kesto::registration {

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kTypeLibraryFailed = static_cast<std::int32_t>(0x80040200u);   // SELFREG_E_TYPELIB
constexpr std::int32_t kClassNotAvailable = static_cast<std::int32_t>(0x80040111u);   // CLASS_E_CLASSNOTAVAILABLE

// What registration needs of the system; replaceable so a test can make a step fail.
struct RegistrationServices {
    platform::TypeLibrary* (*loadModuleTypeLibrary)();
    platform::TypeLibrary* (*loadRegisteredTypeLibrary)(const platform::Guid& id, std::uint16_t major,
                                                        std::uint16_t minor, std::uint32_t locale);
    bool (*typeLibraryIdentifier)(platform::TypeLibrary* library, platform::Guid* id);
    bool (*registerTypeLibrary)(platform::TypeLibrary* library);
    std::vector<platform::Guid> (*describedInterfaces)(platform::TypeLibrary* library);
    void (*releaseTypeLibrary)(platform::TypeLibrary* library);
    std::string (*guidRegistryForm)(const platform::Guid& id);
    bool (*deleteClassesRootTree)(const std::string& path);
};

RegistrationServices PlatformRegistrationServices();

// The identifier the exports register and unregister, parsed from typelib_id.h.
const platform::Guid& TypeLibraryId();

bool SameGuid(const platform::Guid& a, const platform::Guid& b);

// Registers the module's own type library if it carries TypeLibraryId(): 0 or 0x80040200.
std::int32_t RegisterServer(const RegistrationServices& services);

// Removes the type library's registration, all versions and locales: 0 (also when nothing was
// registered) or 0x80040200 when an existing key cannot be deleted.
std::int32_t UnregisterServer(const RegistrationServices& services);

// Sets *object to null (when object is not null) and refuses: 0x80040111.
std::int32_t GetClassObject(void** object);

// 0: the module hands out no COM objects and holds no locks.
std::int32_t CanUnloadNow();

}  // namespace kesto::registration

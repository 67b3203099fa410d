#include "registration/self_registration.h"

#include "registration/typelib_id.h"

namespace kesto::registration {

namespace {

constexpr std::uint16_t kVersionMajor = 1;
constexpr std::uint16_t kVersionMinor = 0;
constexpr std::uint32_t kNeutralLocale = 0;

constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx": 36 characters, dashes at 8, 13, 18 and 23.
constexpr bool IsDash(int i) { return i == 8 || i == 13 || i == 18 || i == 23; }

constexpr bool IsGuidText(const char* text) {
    for (int i = 0; i < 36; ++i) {
        if (IsDash(i) ? text[i] != '-' : HexDigit(text[i]) < 0) return false;
    }
    return text[36] == '\0';
}

constexpr platform::Guid ParseGuid(const char* text) {
    std::uint8_t bytes[16] = {};
    int n = 0;
    for (int i = 0; i < 36;) {
        if (IsDash(i)) {
            ++i;
            continue;
        }
        bytes[n++] = static_cast<std::uint8_t>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1]));
        i += 2;
    }
    platform::Guid guid{};
    guid.data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                 (std::uint32_t{bytes[2]} << 8) | bytes[3];
    guid.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) guid.data4[i] = bytes[8 + i];
    return guid;
}

static_assert(IsGuidText(KESTO_TYPELIB_UUID), "typelib_id.h must hold a GUID in its 36-character form");
constexpr platform::Guid kTypeLibraryId = ParseGuid(KESTO_TYPELIB_UUID);

}  // namespace

RegistrationServices PlatformRegistrationServices() {
    return RegistrationServices{platform::LoadModuleTypeLibrary, platform::LoadRegisteredTypeLibrary,
                                platform::TypeLibraryIdentifier, platform::RegisterTypeLibrary,
                                platform::DescribedInterfaces,   platform::ReleaseTypeLibrary,
                                platform::GuidRegistryForm,      platform::DeleteClassesRootTree};
}

const platform::Guid& TypeLibraryId() { return kTypeLibraryId; }

bool SameGuid(const platform::Guid& a, const platform::Guid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i]) return false;
    }
    return true;
}

std::int32_t RegisterServer(const RegistrationServices& services) {
    platform::TypeLibrary* library = services.loadModuleTypeLibrary();
    if (library == nullptr) return kTypeLibraryFailed;
    // Attributes that cannot be read count as another identifier.
    platform::Guid id{};
    bool registered = services.typeLibraryIdentifier(library, &id) && SameGuid(id, kTypeLibraryId) &&
                      services.registerTypeLibrary(library);
    services.releaseTypeLibrary(library);
    if (!registered) return kTypeLibraryFailed;
    // The module has no COM classes, so there are no class entries to add: SELFREG_E_CLASS
    // cannot arise.
    return kOk;
}

std::int32_t UnregisterServer(const RegistrationServices& services) {
    platform::TypeLibrary* before =
        services.loadRegisteredTypeLibrary(kTypeLibraryId, kVersionMajor, kVersionMinor, kNeutralLocale);
    // Every version and locale of the library lives below this one key.
    bool removed = services.deleteClassesRootTree("TYPELIB\\" + services.guidRegistryForm(kTypeLibraryId));
    if (removed && before != nullptr) {
        platform::TypeLibrary* after =
            services.loadRegisteredTypeLibrary(kTypeLibraryId, kVersionMajor, kVersionMinor, kNeutralLocale);
        if (after == nullptr) {
            // Nothing registers this library any more: its interfaces' entries go with it. Their
            // removal is tidying up after the library and does not decide the result.
            for (const platform::Guid& iid : services.describedInterfaces(before)) {
                services.deleteClassesRootTree("Interface\\" + services.guidRegistryForm(iid));
            }
        }
        services.releaseTypeLibrary(after);
    }
    services.releaseTypeLibrary(before);
    if (!removed) return kTypeLibraryFailed;
    // No COM classes, so no class entries to remove.
    return kOk;
}

std::int32_t GetClassObject(void** object) {
    // The caller's contract is a valid pointer; a null one is left alone rather than written.
    if (object != nullptr) *object = nullptr;
    // No COM classes: no class identifier is found, and the interface asked for is not looked at.
    return kClassNotAvailable;
}

// Nothing the module hands out could keep it loaded: no COM objects, no locks.
std::int32_t CanUnloadNow() { return kOk; }

}  // namespace kesto::registration

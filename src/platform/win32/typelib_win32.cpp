// Type libraries through the system's loader and registrar, and the registry under
// HKEY_CLASSES_ROOT.
#include <windows.h>
#include <oleauto.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/own_module_win32.h"

namespace kesto::platform {

struct TypeLibrary {
    ITypeLib* library;
    std::wstring path;  // the module file it came from; empty when loaded from the registry
};

namespace {

GUID ToSystem(const Guid& id) {
    GUID guid;
    guid.Data1 = id.data1;
    guid.Data2 = id.data2;
    guid.Data3 = id.data3;
    std::memcpy(guid.Data4, id.data4, sizeof guid.Data4);
    return guid;
}

Guid FromSystem(const GUID& guid) {
    Guid id;
    id.data1 = guid.Data1;
    id.data2 = guid.Data2;
    id.data3 = guid.Data3;
    std::memcpy(id.data4, guid.Data4, sizeof id.data4);
    return id;
}

// Key paths are built from ASCII: braces, hex digits, dashes and fixed names.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Deletes parent\name and everything below it, depth first: a key is deleted once it has no
// subkeys left.
LONG DeleteTree(HKEY parent, const std::wstring& name) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ | DELETE, &key);
    if (status != ERROR_SUCCESS) return status;
    for (;;) {
        // Key names are at most 255 characters.
        wchar_t child[256];
        DWORD length = 256;
        status = RegEnumKeyExW(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status == ERROR_SUCCESS) status = DeleteTree(key, std::wstring(child, length));
        if (status != ERROR_SUCCESS) {
            RegCloseKey(key);
            return status;
        }
    }
    RegCloseKey(key);
    return RegDeleteKeyW(parent, name.c_str());
}

}  // namespace

TypeLibrary* LoadModuleTypeLibrary() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(OwnModule(), path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;  // a cut path names another file
    ITypeLib* library = nullptr;
    // REGKIND_NONE: loading alone never registers anything, whatever form the path has.
    if (FAILED(LoadTypeLibEx(path, REGKIND_NONE, &library))) return nullptr;
    return new TypeLibrary{library, std::wstring(path, length)};
}

TypeLibrary* LoadRegisteredTypeLibrary(const Guid& id, std::uint16_t major, std::uint16_t minor,
                                       std::uint32_t locale) {
    GUID guid = ToSystem(id);
    ITypeLib* library = nullptr;
    if (FAILED(LoadRegTypeLib(guid, major, minor, locale, &library))) return nullptr;
    return new TypeLibrary{library, std::wstring()};
}

bool TypeLibraryIdentifier(TypeLibrary* library, Guid* id) {
    TLIBATTR* attributes = nullptr;
    if (FAILED(library->library->GetLibAttr(&attributes)) || attributes == nullptr) return false;
    *id = FromSystem(attributes->guid);
    library->library->ReleaseTLibAttr(attributes);
    return true;
}

bool RegisterTypeLibrary(TypeLibrary* library) {
    if (library->path.empty()) return false;
    std::vector<wchar_t> path(library->path.begin(), library->path.end());
    path.push_back(L'\0');
    wchar_t helpDirectory[1] = {L'\0'};
    return SUCCEEDED(RegisterTypeLib(library->library, path.data(), helpDirectory));
}

std::vector<Guid> DescribedInterfaces(TypeLibrary* library) {
    std::vector<Guid> interfaces;
    UINT count = library->library->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        TYPEKIND kind;
        if (FAILED(library->library->GetTypeInfoType(i, &kind))) continue;
        if (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH) continue;
        ITypeInfo* info = nullptr;
        if (FAILED(library->library->GetTypeInfo(i, &info))) continue;
        TYPEATTR* attributes = nullptr;
        if (SUCCEEDED(info->GetTypeAttr(&attributes)) && attributes != nullptr) {
            interfaces.push_back(FromSystem(attributes->guid));
            info->ReleaseTypeAttr(attributes);
        }
        info->Release();
    }
    return interfaces;
}

void ReleaseTypeLibrary(TypeLibrary* library) {
    if (library == nullptr) return;
    library->library->Release();
    delete library;
}

std::string GuidRegistryForm(const Guid& id) {
    wchar_t text[39];
    int length = StringFromGUID2(ToSystem(id), text, 39);  // characters written, terminator included
    if (length <= 1) return std::string();
    return std::string(text, text + length - 1);           // the form is ASCII
}

bool DeleteClassesRootTree(const std::string& path) {
    LONG status = DeleteTree(HKEY_CLASSES_ROOT, Widen(path));
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace kesto::platform

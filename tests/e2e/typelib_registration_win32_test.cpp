// Registration of the type library in the registry, and the module's resources, as the
// system's own type-library, registry and resource functions see them.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#define KESTO_WITH_REGISTRATION  // the COM entry points are declared for this file
#include "KestoIDCardAPI.h"
#include "registration/typelib_id.h"
#include "support/loaded_library.h"
#include "support/test_paths.h"

namespace {

using kesto_test::LoadedLibrary;

// The cast is needed because the value has its top bit set and HRESULT is signed; the comparison
// with the returned code is then between equal types.
constexpr HRESULT kTypeLibraryFailed = static_cast<HRESULT>(0x80040200u);
// The platform the type library is built for, and its subkey under a registered version.
#ifdef _WIN64
constexpr SYSKIND kOwnSysKind = SYS_WIN64;
const std::wstring kPlatformSubkey = L"win64";
#else
constexpr SYSKIND kOwnSysKind = SYS_WIN32;
const std::wstring kPlatformSubkey = L"win32";
#endif
// Works out to 0x0804, the same number the version resource's translation entry is checked against
// below.
const LANGID kChinesePrc = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// Copies each byte to one wide character by value, which is right for ASCII only; it serves for
// identifier text.
std::wstring Widen(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

// The macros hold the identifier without braces, and CLSIDFromString accepts only the braced form.
// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
GUID ParseGuid(const char* text) {
    GUID guid = {};
    std::wstring braced = L"{" + Widen(text) + L"}";
    EXPECT_EQ(S_OK, CLSIDFromString(braced.c_str(), &guid)) << text;
    return guid;
}

// Both identifiers are parsed during static initialisation, before a test body runs, so ParseGuid
// may depend only on what is ready by then.
const GUID kTypeLibraryId = ParseGuid(KESTO_TYPELIB_UUID);
const GUID kWrongTypeLibraryId = ParseGuid(KESTO_TEST_WRONG_TYPELIB_UUID);

// The buffer holds 39 characters: 32 hexadecimal digits, 4 hyphens and 2 braces make 38, and the
// terminating null is the last.
std::wstring RegistryForm(const GUID& id) {
    wchar_t text[39] = {};
    StringFromGUID2(id, text, 39);
    return text;
}

// The path is relative, so it serves under HKEY_CLASSES_ROOT and, after the prefix
// Software\Classes\, under the machine and user roots.
std::wstring TypeLibKey(const GUID& id) { return L"TypeLib\\" + RegistryForm(id); }

// view: 0 for the process's own registry view, or KEY_WOW64_64KEY / KEY_WOW64_32KEY.
bool KeyExists(HKEY root, const std::wstring& path, REGSAM view = 0) {
    HKEY key = nullptr;
    // Whatever makes the open fail counts as absence, a refused access as well as a missing key.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::wstring DefaultValue(HKEY root, const std::wstring& path) {
    wchar_t value[MAX_PATH] = {};
    LONG size = sizeof value;
    if (RegQueryValueW(root, path.c_str(), value, &size) != ERROR_SUCCESS) return L"<none>";
    return value;
}

// Takes a snapshot of the direct subkeys. A set makes two snapshots comparable whatever order the
// registry lists them in; a key that cannot be opened gives an empty set.
std::set<std::wstring> SubkeyNames(HKEY root, const std::wstring& path) {
    std::set<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // The length is read and written by each call: it goes in as the room in the buffer and
        // comes out as the name's length without the null. Without the reset, a short name would
        // leave too little room for a longer one after it.
        DWORD length = 256;
        // Running past the last subkey is how the loop normally ends; other errors end it too,
        // with the names gathered so far.
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.insert(std::wstring(name, length));
    }
    RegCloseKey(key);
    return names;
}

std::wstring ModulePath(const LoadedLibrary& library) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(static_cast<HMODULE>(library.handle()), path, MAX_PATH);
    return path;
}

// Finds version 1.0, locale 0, by way of the registry entries, then loads the file they name. The
// caller owns the returned reference and must release it; null means that the lookup or the load
// failed.
ITypeLib* LoadRegistered(const GUID& id) {
    ITypeLib* typeLibrary = nullptr;
    if (FAILED(LoadRegTypeLib(id, 1, 0, 0, &typeLibrary))) return nullptr;
    return typeLibrary;
}

// Gives each test a loaded module, its two registration entry points and a registry without the
// library's key. The tests change machine-wide state under one key, so they cannot run in parallel
// with each other.
class TypeLibraryRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library_.loaded());
        registerServer_ = KESTO_FN(library_, DllRegisterServer);
        unregisterServer_ = KESTO_FN(library_, DllUnregisterServer);
        ASSERT_NE(nullptr, registerServer_);
        ASSERT_NE(nullptr, unregisterServer_);
        // The prefix outlives a run: start from nothing registered.
        ASSERT_EQ(S_OK, unregisterServer_());
        ASSERT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TypeLibKey(kTypeLibraryId)));
    }
    // Runs even when an assertion in SetUp failed, so the pointer may still be null here.
    // Otherwise it removes what the test registered, whether or not the test reached its own
    // unregistering.
    void TearDown() override {
        if (unregisterServer_ != nullptr) unregisterServer_();
    }

    LoadedLibrary library_;
    // Taking the types from the header's declarations keeps the calling convention and signature
    // of the pointers in step with it.
    decltype(&DllRegisterServer) registerServer_ = nullptr;
    decltype(&DllUnregisterServer) unregisterServer_ = nullptr;
};

TEST_F(TypeLibraryRegistration, RegisteredLibraryLoadsByIdentifierWithTheModulesAttributes) {
    ASSERT_EQ(S_OK, registerServer_());

    ITypeLib* typeLibrary = LoadRegistered(kTypeLibraryId);
    ASSERT_NE(nullptr, typeLibrary);
    // The attributes belong to the type library and must be handed back to it before the library
    // itself is released.
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, typeLibrary->GetLibAttr(&attributes));
    EXPECT_TRUE(IsEqualGUID(kTypeLibraryId, attributes->guid));
    EXPECT_EQ(0u, attributes->lcid);
    EXPECT_EQ(kOwnSysKind, attributes->syskind);
    EXPECT_EQ(1, attributes->wMajorVerNum);
    EXPECT_EQ(0, attributes->wMinorVerNum);
    // No restricted, control or hidden flag; the loader adds its own mark of a library read from disk.
    EXPECT_EQ(0, attributes->wLibFlags & ~LIBFLAG_FHASDISKIMAGE);
    typeLibrary->ReleaseTLibAttr(attributes);
    // The library describes no types; only its identity and attributes can be looked at.
    EXPECT_EQ(0u, typeLibrary->GetTypeInfoCount());

    BSTR name = nullptr;
    BSTR helpString = nullptr;
    // Starts at 1 so that the 0 expected below shows the call really wrote it.
    DWORD helpContext = 1;
    BSTR helpFile = nullptr;
    // Index -1 asks about the library itself instead of one of its types. The three strings become
    // the caller's to free.
    ASSERT_EQ(S_OK, typeLibrary->GetDocumentation(-1, &name, &helpString, &helpContext, &helpFile));
    EXPECT_STREQ(L"KestoIDCardAPI", name);
    // SysStringLen gives 0 for a null string too, so an absent help text and an empty one both
    // pass.
    EXPECT_EQ(0u, SysStringLen(helpString));
    EXPECT_EQ(0u, helpContext);
    EXPECT_EQ(0u, SysStringLen(helpFile));
    SysFreeString(name);
    SysFreeString(helpString);
    SysFreeString(helpFile);
    typeLibrary->Release();

    // Registered for the whole machine, pointing at the module's own file.
    std::wstring key = TypeLibKey(kTypeLibraryId);
    // HKEY_CLASSES_ROOT merges the machine's classes with the user's, so it could not tell which
    // of the two holds the entry. The roots are therefore asked one by one, and the user's must
    // not have it.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + key));
#ifdef _WIN64
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + key, KEY_WOW64_64KEY));
#endif
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\" + key));
    // In a 64-bit build the path read is TypeLib\{identifier}\1.0\0\win64: version, locale, then
    // platform, whose default value is the file to load.
    EXPECT_EQ(ModulePath(library_), DefaultValue(HKEY_CLASSES_ROOT, key + L"\\1.0\\0\\" + kPlatformSubkey));
}

TEST_F(TypeLibraryRegistration, UnregisteringRemovesTheLibraryAndSucceedsAgain) {
    ASSERT_EQ(S_OK, registerServer_());
    ASSERT_EQ(S_OK, registerServer_());  // registering twice writes the same entries again

    EXPECT_EQ(S_OK, unregisterServer_());
    EXPECT_EQ(nullptr, LoadRegistered(kTypeLibraryId));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TypeLibKey(kTypeLibraryId)));
    // Nothing is left to remove by now, and that still counts as success. SetUp relies on the same
    // rule when it unregisters before the first registration.
    EXPECT_EQ(S_OK, unregisterServer_());
    EXPECT_EQ(nullptr, LoadRegistered(kTypeLibraryId));
}

TEST_F(TypeLibraryRegistration, UnregisteringRemovesEveryVersionAndLocale) {
    ASSERT_EQ(S_OK, registerServer_());
    // An entry the module never writes itself: version 2.5 with locale 409, which the registry
    // spells in hexadecimal. Removing only version 1.0 would leave this branch, and with it the
    // identifier's key.
    std::wstring other = TypeLibKey(kTypeLibraryId) + L"\\2.5\\409\\" + kPlatformSubkey;
    HKEY key = nullptr;
    // Creates the missing version and locale keys on the way to the last one.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, other.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                             &key, nullptr));
    RegCloseKey(key);

    EXPECT_EQ(S_OK, unregisterServer_());
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TypeLibKey(kTypeLibraryId)));
}

TEST_F(TypeLibraryRegistration, BuildWithAnotherTypeLibraryIdentifierRegistersNothing) {
    LoadedLibrary wrong(kesto_test::ProgramDirectory() + "\\wrong_typelib\\KestoIDCardAPI.dll");
    ASSERT_TRUE(wrong.loaded());
    // Both modules have the same file name, so this makes sure that the loader did not hand back
    // the one already loaded.
    ASSERT_NE(library_.handle(), wrong.handle());

    // The variant really carries the other identifier.
    ITypeLib* embedded = nullptr;
    // REGKIND_NONE reads the library without registering it; otherwise this check would itself
    // create the key that must be absent at the end.
    ASSERT_EQ(S_OK, LoadTypeLibEx(ModulePath(wrong).c_str(), REGKIND_NONE, &embedded));
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, embedded->GetLibAttr(&attributes));
    EXPECT_TRUE(IsEqualGUID(kWrongTypeLibraryId, attributes->guid));
    embedded->ReleaseTLibAttr(attributes);
    embedded->Release();

    // The prefix outlives a run: no trace of an earlier one.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, TypeLibKey(kWrongTypeLibraryId).c_str());
    // Taken after the cleanup and right before the call, so that a difference can be put down to
    // the failed registration. Comparing all the names would also reveal an entry under a third
    // identifier.
    std::set<std::wstring> before = SubkeyNames(HKEY_CLASSES_ROOT, L"TypeLib");
    EXPECT_EQ(kTypeLibraryFailed, KESTO_FN(wrong, DllRegisterServer)());
    EXPECT_EQ(before, SubkeyNames(HKEY_CLASSES_ROOT, L"TypeLib"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TypeLibKey(kTypeLibraryId)));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TypeLibKey(kWrongTypeLibraryId)));
}

// ---- Module resources ----------------------------------------------------------------

struct ResourceEntry {
    std::wstring type;  // a name, or "#n" for a numeric type
    std::wstring name;
    LANGID language;
};

// A resource identifier is either a small number stored in the pointer or a real string, and
// following a number as a pointer would crash. The number 24 becomes "#24".
std::wstring ResourceKey(LPCWSTR id) {
    if (IS_INTRESOURCE(id)) return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(id));
    return id;
}

// Innermost of three nested enumerations: types, then names, then languages. The last parameter
// carries the address of the caller's vector through all of them, and returning TRUE keeps each
// one going.
BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR found) {
    reinterpret_cast<std::vector<ResourceEntry>*>(found)->push_back({ResourceKey(type), ResourceKey(name), language});
    return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR found) {
    EnumResourceLanguagesW(module, type, name, OnLanguage, found);
    return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR found) {
    EnumResourceNamesW(module, type, OnName, found);
    return TRUE;
}

// Returns a copy of the raw bytes, cut by size and not at a null, so binary resources survive. A
// resource missing in exactly this language gives an empty string. The loaded data belongs to the
// module and is not freed.
std::string ResourceText(HMODULE module, LPCWSTR type, LPCWSTR name, LANGID language) {
    HRSRC resource = FindResourceExW(module, type, name, language);
    if (resource == nullptr) return std::string();
    HGLOBAL data = LoadResource(module, resource);
    const char* bytes = static_cast<const char*>(LockResource(data));
    return bytes == nullptr ? std::string() : std::string(bytes, SizeofResource(module, resource));
}

class ModuleResources : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library_.loaded()); }
    HMODULE Module() const { return static_cast<HMODULE>(library_.handle()); }
    LoadedLibrary library_;
};

TEST_F(ModuleResources, TypeLibraryVersionAndManifestInTheirLanguages) {
    std::vector<ResourceEntry> found;
    // The callbacks run before this call returns, so the vector is complete on the next line.
    EnumResourceTypesW(Module(), OnType, reinterpret_cast<LONG_PTR>(&found));
    std::set<std::wstring> seen;
    for (const ResourceEntry& entry : found) {
        std::wstring what = entry.type + L"/" + entry.name;
        seen.insert(what);
        // The manifest carries no language; everything else is Chinese (PRC).
        LANGID expected = entry.type == L"#24" ? MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL) : kChinesePrc;
        EXPECT_EQ(expected, entry.language) << std::string(what.begin(), what.end());
    }
    EXPECT_EQ((std::set<std::wstring>{L"TYPELIB/#1", L"#16/#1", L"#24/#2"}), seen);
    // The set above merges repeats; the count shows that no resource exists in a second language.
    EXPECT_EQ(3u, found.size());
}

TEST_F(ModuleResources, TypeLibraryIsACompiledTypeLibrary) {
    std::string typeLibrary = ResourceText(Module(), L"TYPELIB", MAKEINTRESOURCEW(1), kChinesePrc);
    ASSERT_GE(typeLibrary.size(), 4u);
    EXPECT_EQ("MSFT", typeLibrary.substr(0, 4));
}

TEST_F(ModuleResources, ManifestAsksToRunAsTheInvoker) {
    std::string manifest = ResourceText(Module(), MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(2),
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    EXPECT_NE(std::string::npos, manifest.find("<requestedExecutionLevel level=\"asInvoker\"")) << manifest;
}

TEST_F(ModuleResources, VersionIsTheHeadersInChinesePrcWithCodePage936) {
    std::wstring path = ModulePath(library_);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The pointers this function gives point into the block, so they need no freeing but are good
    // only while the block lives.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    // The header's version macros, which programs compile against, are the DLL's version.
    const DWORD versionMs = (KESTO_VERSION_MAJOR << 16) | KESTO_VERSION_MINOR;
    // Two 16-bit parts share each word: 1 and 0 give 0x00010000, 0 and 1 give 0x00000001. The
    // literals below pin the version, so raising it in the header means changing them too.
    const DWORD versionLs = (KESTO_VERSION_PATCH << 16) | KESTO_VERSION_BUILD;
    EXPECT_EQ(0x00010000u, versionMs);
    EXPECT_EQ(0x00000001u, versionLs);
    EXPECT_EQ(versionMs, fixed->dwFileVersionMS);
    EXPECT_EQ(versionLs, fixed->dwFileVersionLS);
    EXPECT_EQ(versionMs, fixed->dwProductVersionMS);
    EXPECT_EQ(versionLs, fixed->dwProductVersionLS);
    EXPECT_EQ(static_cast<DWORD>(VFT_DLL), fixed->dwFileType);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    ASSERT_EQ(4u, length);  // one language and code page pair
    EXPECT_EQ(0x0804, translation[0]);
    EXPECT_EQ(936, translation[1]);

    // The block's name joins the language and code page in hexadecimal: 0804, then 03a8, which is
    // 936.
    for (const wchar_t* item : {L"\\StringFileInfo\\080403a8\\FileVersion", L"\\StringFileInfo\\080403a8\\ProductVersion"}) {
        wchar_t* text = nullptr;
        ASSERT_TRUE(VerQueryValueW(block.data(), item, reinterpret_cast<void**>(&text), &length)) << item;
        // The empty wide literal in front turns the header's narrow version string into a wide one
        // when the two are joined.
        EXPECT_STREQ(L"" KESTO_VERSION_STRING, text) << item;
    }
    wchar_t* copyright = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\080403a8\\LegalCopyright",
                               reinterpret_cast<void**>(&copyright), &length));
    EXPECT_STREQ(L"Copyright (c) 2026 the KestoIDCardAPI developers. MIT License.", copyright);
}

}  // namespace
#endif

/*
 * Finds, loads and describes the modules through the Windows loader, keeping wide strings inside
 * and handing out UTF-8. OpenLibrary must come first, since LoadedModule only finds what is
 * already in the process. When the load fails, Diagnose turns the error code into advice by
 * searching for the files itself.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "library/library_loader.h"
#include "output/exit_status.h"

namespace kesto_cli {

namespace {

const wchar_t kLibrary[] = L"KestoIDCardAPI.dll";
const wchar_t kReader[] = L"sdtapi.dll";
const wchar_t kDecoder[] = L"WltRS.dll";

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return "";
    // The first call only measures, the second fills the buffer. The length is passed, so no
    // terminator is counted: one wide "é" gives 2 bytes.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], bytes, nullptr, nullptr);
    return out;
}

// The file the loader would take for name, by the search order of SearchPathW (the program's
// folder, the current folder, the system folders, PATH); empty when there is none.
std::wstring Find(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    DWORD n = SearchPathW(nullptr, name, nullptr, MAX_PATH, path, nullptr);
    // On success n is the length without the terminator. When the path does not fit, n is the size
    // needed instead and the buffer holds no usable path, so that case counts as not found.
    return n > 0 && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
}

const char kPlaces[] = "kesto's folder, the current folder, the Windows system folders and PATH";

// LoadLibrary's error 126 says a module is missing, not which one: look for each ourselves.
std::string Diagnose(DWORD error) {
    // The order of the tests decides the message: a missing library comes before a wrong format,
    // and the reader libraries are searched for only when neither applies.
    std::wstring library = Find(kLibrary);
    if (library.empty())
        return "KestoIDCardAPI.dll was not found; looked in " + std::string(kPlaces) +
               ". Put KestoIDCardAPI.dll beside kesto.exe";
    if (error == ERROR_BAD_EXE_FORMAT)
        return Utf8(library) + " is not a library this kesto can load: a 32-bit kesto needs the 32-bit "
               "KestoIDCardAPI.dll (and a 64-bit one the 64-bit DLL)";
    for (const wchar_t* reader : {kReader, kDecoder}) {
        if (Find(reader).empty())
            return "the reader library " + Utf8(reader) + ", which KestoIDCardAPI.dll needs, was not found; looked "
                   "in " + kPlaces + ". Install the reader vendor's sdtapi.dll and WltRS.dll beside kesto.exe, or "
                   "for tests without a reader put the simulator's folder on PATH";
    }
    if (error == ERROR_PROC_NOT_FOUND)
        return "a reader library lacks a function KestoIDCardAPI.dll needs: install the reader vendor's sdtapi.dll "
               "and WltRS.dll of a matching version";
    return Utf8(library) + " cannot be loaded: Windows error " + std::to_string(error);
}

std::wstring ModulePath(HMODULE module) {
    // Room for the longest path Windows allows; resize then cuts it to the length written, or to
    // empty when the call fails with 0.
    std::wstring path(32768, L'\0');
    DWORD n = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
    path.resize(n);
    return path;
}

// The file version from the module's version resource.
std::string FileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> data(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The tests run left to right, so the block is queried only once it has been filled. fixed
    // points into data, which must live until the text is built.
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed)
        return "no version resource";
    // Each 32-bit half packs two numbers: 0x00020005 in dwFileVersionMS gives "2.5".
    return "file version " + std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) +
           "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

const wchar_t* WideName(Module module) {
    return module == Module::Library ? kLibrary : module == Module::Reader ? kReader : kDecoder;
}

}  // namespace

std::string ModuleName(Module module) { return Utf8(WideName(module)); }

void DescribeModule(void* module, ModuleFile& file) {
    std::wstring path = ModulePath(static_cast<HMODULE>(module));
    file.path = Utf8(path);
    file.version = FileVersion(path);
}

void* OpenLibrary() {
    // No dialog box for a missing module: the error comes back to us.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryW(kLibrary);
    // Read straight after the load, before another call can overwrite the thread's last error.
    DWORD error = GetLastError();
    SetErrorMode(previous);
    if (module == nullptr) throw Failure(ExitStatus::Library, Diagnose(error));
    return module;
}

void* FindExport(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

// GetModuleHandleW adds no reference, so there is nothing to free; the handle is good while the
// module stays loaded.
void* LoadedModule(Module module) { return GetModuleHandleW(WideName(module)); }

std::vector<std::string> ReaderLibraryPlaces(void*, Module) { return {}; }

}  // namespace kesto_cli

// The operating system as the library sees it. One implementation per platform, chosen by
// the build (src/platform/win32/, src/platform/posix/); nothing of the library's logic here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kesto::platform {

// ---- Text ------------------------------------------------------------------------------

// Converts the zero-terminated UCS-2LE string at source, terminator included, into at most
// destinationBytes bytes of the ANSI code page (CP936 on POSIX); characters the code page
// cannot hold become '?'. Writes what fits; the outcome is not reported.
void WideToAnsi(const std::uint16_t* source, char* destination, int destinationBytes);

// The text of a path component as the file system spells it: unchanged on Windows; GBK
// turned into UTF-8 on POSIX (an invalid byte becomes '?').
std::string PathText(const std::string& ansiText);

// ---- Directories and paths -------------------------------------------------------------

// Makes dir the process's current directory; false when it cannot (the directory is unchanged).
bool ChangeDirectory(const std::string& dir);

// Full path of the process's executable file (not of this library); empty on failure.
std::string ExecutablePath();

// Where photo files go when the photo directory cannot be used: "C:" or "/tmp".
const char* FallbackDirectory();

// The separator put between a directory and a file name: '\\' or '/'.
char PathSeparator();

// The fixed file that decoded Base64 text is written to: "C:\temp.jpg" or "/tmp/temp.jpg".
const char* FixedBase64PhotoFile();

// ---- Files -----------------------------------------------------------------------------

// Creates or truncates a file for writing ("wb" or "w"); on POSIX a symbolic link at the last
// component is not followed. Null on failure.
std::FILE* CreateOutputFile(const std::string& path, bool binary);

// Opens an existing file for reading in binary mode, shared with no other opener where the
// system can refuse sharing. Null on failure.
std::FILE* OpenInputFileExclusive(const std::string& path);

// Deletes a file; false when it cannot.
bool RemoveFile(const std::string& path);

// True when a directory entry of that name exists (a file or a directory).
bool EntryExists(const std::string& path);

// ---- Module frame ----------------------------------------------------------------------

// The application name: the library's own file name without directory and extension
// ("KestoIDCardAPI" on both platforms).
std::string ModuleName();

// A modal message box with an OK button and an exclamation icon; on POSIX the caption and
// the text (GBK, shown as UTF-8) on standard error.
void ShowMessageBox(const std::string& caption, const std::string& text);

// Starts the socket layer asking for version `requested` (0x0101); true when it started, and
// *granted is the version it granted. POSIX has nothing to start: true, granted = requested.
bool StartSocketLayer(std::uint16_t requested, std::uint16_t* granted);
void StopSocketLayer();
void SetSocketError(int error);

// ---- Type library registration ---------------------------------------------------------

// A GUID laid out as the system lays it out.
struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

// A type library loaded by the system's loader; defined by each platform, released with
// ReleaseTypeLibrary. POSIX has no type-library loader or registrar: none is ever loaded there.
struct TypeLibrary;

// Loads the type library of this library's own module file (its "TYPELIB" resource 1) and
// remembers the file's full path for RegisterTypeLibrary. Null when it cannot (always on POSIX).
TypeLibrary* LoadModuleTypeLibrary();

// Loads the type library registered for id, version major.minor, locale; null when none is
// registered (always on POSIX).
TypeLibrary* LoadRegisteredTypeLibrary(const Guid& id, std::uint16_t major, std::uint16_t minor,
                                       std::uint32_t locale);

// The identifier in a loaded type library's attributes; false when they cannot be read.
bool TypeLibraryIdentifier(TypeLibrary* library, Guid* id);

// Registers a library from LoadModuleTypeLibrary for the whole machine (HKEY_CLASSES_ROOT)
// with the module's path and an empty help directory; false when the system refuses.
bool RegisterTypeLibrary(TypeLibrary* library);

// The identifiers of the interfaces and dispatch interfaces a loaded type library describes.
std::vector<Guid> DescribedInterfaces(TypeLibrary* library);

// Releases a loaded type library; null is ignored.
void ReleaseTypeLibrary(TypeLibrary* library);

// id in its registry form: braces, upper-case hex digits, 38 characters.
std::string GuidRegistryForm(const Guid& id);

// Deletes the key at path under HKEY_CLASSES_ROOT with everything below it. True when the key
// is gone, also when it never existed; false when it exists and cannot be deleted. POSIX has
// no such registry, so there is never anything to delete: true.
bool DeleteClassesRootTree(const std::string& path);

}  // namespace kesto::platform

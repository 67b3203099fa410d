// Forwarders with the header's names and calling convention, so that every command calls
// Kesto_ReadMsg(...) as an application does, while the library is loaded only when a command
// needs it. Each pointer is looked up once, on its first call.
#include "library/library_binding.h"

#include <mutex>
#include <string>

#include "KestoIDCardAPI.h"
#include "library/library_loader.h"
#include "output/exit_status.h"

#ifdef _WIN32
#include <olectl.h>
#endif

// X(result type, name, parameters, arguments) for every export kesto forwards: all of the
// header's but the two COM class entry points, which a program has no use for.
#ifdef _WIN32
#define KESTO_REGISTRATION_EXPORTS(X)                  \
    X(HRESULT, DllRegisterServer, (void), ())          \
    X(HRESULT, DllUnregisterServer, (void), ())
#else
// Only the result type differs from the Windows list, as HRESULT comes from the Windows headers.
#define KESTO_REGISTRATION_EXPORTS(X)                  \
    X(int, DllRegisterServer, (void), ())              \
    X(int, DllUnregisterServer, (void), ())
#endif

// One list drives both the export check in Library and the forwarders at the end, so a name added
// here is checked at load and gets its forwarder together. The arguments must repeat the parameter
// names in order: "(int port), (port)" becomes a function taking int port whose body returns
// bound(port).
#define KESTO_EXPORTS(X)                                                                              \
    KESTO_REGISTRATION_EXPORTS(X)                                                                     \
    X(int, Kesto_OpenPort, (int port), (port))                                                        \
    X(int, Kesto_ClosePort, (int port), (port))                                                       \
    X(int, Kesto_GetCOMBaud, (int port, unsigned int* baud), (port, baud))                            \
    X(int, Kesto_SetCOMBaud, (int port, unsigned int current, unsigned int next), (port, current, next)) \
    X(int, Kesto_SetMaxRFByte, (int port, int maxRFByte, int openFlag), (port, maxRFByte, openFlag))  \
    X(int, Kesto_ResetSAM, (int port, int openFlag), (port, openFlag))                                \
    X(int, Kesto_GetSAMStatus, (int port, int openFlag), (port, openFlag))                            \
    X(int, Kesto_GetSAMID, (int port, unsigned char* id, int openFlag), (port, id, openFlag))         \
    X(int, Kesto_GetSAMIDToStr, (int port, char* id, int openFlag), (port, id, openFlag))             \
    X(int, Kesto_StartFindIDCard, (int port, unsigned char* info, int openFlag), (port, info, openFlag)) \
    X(int, Kesto_SelectIDCard, (int port, unsigned char* info, int openFlag), (port, info, openFlag)) \
    X(int, Kesto_ReadBaseMsg,                                                                         \
      (int port, unsigned char* text, unsigned int* textLength, unsigned char* photo,                 \
       unsigned int* photoLength, int openFlag),                                                      \
      (port, text, textLength, photo, photoLength, openFlag))                                         \
    X(int, Kesto_ReadBaseMsgToFile,                                                                   \
      (int port, const char* textFile, unsigned int* textLength, const char* photoFile,               \
       unsigned int* photoLength, int openFlag),                                                      \
      (port, textFile, textLength, photoFile, photoLength, openFlag))                                 \
    X(int, Kesto_ReadNewAppMsg, (int port, unsigned char* message, unsigned int* length, int openFlag), \
      (port, message, length, openFlag))                                                              \
    X(int, Kesto_ReadBaseFPMsg,                                                                       \
      (int port, unsigned char* text, unsigned int* textLength, unsigned char* photo,                 \
       unsigned int* photoLength, unsigned char* fingerprint, unsigned int* fingerprintLength,        \
       int openFlag),                                                                                 \
      (port, text, textLength, photo, photoLength, fingerprint, fingerprintLength, openFlag))         \
    X(int, Kesto_ReadBaseFPMsgToFile,                                                                 \
      (int port, const char* textFile, unsigned int* textLength, const char* photoFile,               \
       unsigned int* photoLength, const char* fingerprintFile, unsigned int* fingerprintLength,       \
       int openFlag),                                                                                 \
      (port, textFile, textLength, photoFile, photoLength, fingerprintFile, fingerprintLength, openFlag)) \
    X(int, Kesto_FindReader, (void), ())                                                              \
    X(int, Kesto_FindUSBReader, (void), ())                                                           \
    X(int, Kesto_ReadMsg, (int port, int openFlag, IdentityRecord* record), (port, openFlag, record)) \
    X(int, Kesto_ReadFPMsg, (int port, int openFlag, IdentityRecord* record, char* fingerprintPath),  \
      (port, openFlag, record, fingerprintPath))                                                      \
    X(int, Kesto_SetSexType, (int type), (type))                                                      \
    X(int, Kesto_SetNationType, (int type), (type))                                                   \
    X(int, Kesto_SetBornType, (int type), (type))                                                     \
    X(int, Kesto_SetUserLifeBType, (int type), (type))                                                \
    X(int, Kesto_SetUserLifeEType, (int type, int longTermType), (type, longTermType))                \
    X(int, Kesto_SetPhotoType, (int type), (type))                                                    \
    X(int, Kesto_SetPhotoName, (int type), (type))                                                    \
    X(int, Kesto_SetPhotoNameEx, (int type, const char* name), (type, name))                          \
    X(int, Kesto_SetPhotoPath, (int mode, const char* path), (mode, path))                            \
    X(int, Kesto_GetBmp, (int port, const char* wltPath), (port, wltPath))                            \
    X(int, Kesto_BmpToJpeg, (const char* source, const char* destination), (source, destination))     \
    X(int, Kesto_PhotoToStrBase64, (char* text, int* textLength, const char* path), (text, textLength, path)) \
    X(int, Kesto_StrBase64ToPhoto, (const char* text, int textLength, char* path), (text, textLength, path))

namespace kesto_cli {

namespace {

// Held while gLibrary is read or set, so that two threads whose first calls come together load and
// check the library once.
std::mutex gLoadLock;
// Null until a library has passed the export check; after that the handle is kept and not
// replaced.
void* gLibrary = nullptr;

// Gives the checked handle, loading the library on the first call. When the load or the check
// throws, the guard frees the lock and gLibrary is still null, so the next call tries again from
// the start.
void* Library() {
    std::lock_guard<std::mutex> hold(gLoadLock);
    if (gLibrary == nullptr) {
        void* library = OpenLibrary();
        // A library of another make or version is refused whole rather than at its first
        // missing call, in the middle of a command.
        std::string missing;
// Expands to one test per export and gathers the absent names, so the message lists them together.
// With two absent it reads "Kesto_GetBmp, Kesto_BmpToJpeg"; the comma is left out while the list
// is empty.
#define KESTO_CHECK_EXPORT(result, name, params, args) \
        if (FindExport(library, #name) == nullptr) missing += std::string(missing.empty() ? "" : ", ") + #name;
        KESTO_EXPORTS(KESTO_CHECK_EXPORT)
#undef KESTO_CHECK_EXPORT
        if (!missing.empty())
            throw Failure(ExitStatus::Library, ModuleName(Module::Library) + " was loaded but lacks " + missing +
                                                   ": it is not a KestoIDCardAPI library of this version; install "
                                                   "the one that came with this kesto");
        // Set only after the check, so no forwarder can get a pointer from a library that was
        // refused.
        gLibrary = library;
    }
    return gLibrary;
}

// The cast is unchecked, so Fn must be the export's exact pointer type; the forwarders take it
// from decltype of their own name. A name listed in KESTO_EXPORTS is known to be present once
// Library returns; another name could give null.
template <typename Fn>
Fn Bound(const char* name) {
    return reinterpret_cast<Fn>(FindExport(Library(), name));
}

}  // namespace

// Lets a command meet a load failure at a point of its choosing, before its first forwarder call.
// The handle stays in gLibrary, so the forwarders do not load again.
void RequireLibrary() { Library(); }

// Gives one entry per row of kModules, in that order, whether the module is loaded or not. A
// module that is not loaded has an empty path, which MissingReaderLibraries relies on.
std::vector<ModuleFile> LoadedModules() {
    // The stand-ins are told by an export of theirs, not by a file name: a renamed one is still one.
    const struct {
        Module module;
        const char* role;
        // Null for the library itself, which is therefore never marked as a simulator.
        const char* controlExport;
    } kModules[] = {{Module::Library, "library", nullptr},
                    {Module::Reader, "reader library", "Sim_Reset"},
                    {Module::Decoder, "photo decoder", "WltSim_Reset"}};
    // Must come before the loop: LoadedModule only finds modules already in the process, and it is
    // this load that brings the other two in.
    void* library = Library();
    std::vector<ModuleFile> files;
    for (const auto& m : kModules) {
        // The library's handle is already at hand, so only the reader library and the decoder are
        // looked up by name.
        void* module = m.module == Module::Library ? library : LoadedModule(m.module);
        ModuleFile file{m.role, ModuleName(m.module), "", "", false, {}};
        if (module != nullptr) DescribeModule(module, file);
        // Only a reader library or decoder that is not loaded gets its search places; the library
        // itself cannot be absent here, since Library would have thrown.
        if (module == nullptr && m.module != Module::Library) file.lookedIn = ReaderLibraryPlaces(library, m.module);
        file.simulator = module != nullptr && m.controlExport != nullptr && FindExport(module, m.controlExport) != nullptr;
        files.push_back(file);
    }
    return files;
}

// Passes on the text of the reader library's Sim_LastError. A reader library that is not loaded,
// one without that export and a null answer all end as an empty string, so empty does not prove
// that a simulator is present.
std::string SimulatorLoadError() {
    // Called for its effect: without the load the reader library might not be in the process yet.
    // It throws when the library cannot be loaded.
    Library();
    void* reader = LoadedModule(Module::Reader);
    // The export is called through this type, without arguments and returning a C string, so a
    // simulator must declare it the same way.
    auto lastError = reader != nullptr ? reinterpret_cast<const char* (*)()>(FindExport(reader, "Sim_LastError")) : nullptr;
    const char* error = lastError != nullptr ? lastError() : nullptr;
    // Copied into a string, so the caller does not depend on memory that belongs to the module.
    return error != nullptr ? error : "";
}

std::string MissingReaderLibraries() {
    std::vector<std::string> names;
    std::vector<std::string> places;  // the same for both, but for a note on a file not taken
    for (const ModuleFile& file : LoadedModules()) {
        // Skips modules with a known file, and those without search places. The second test also
        // passes over each entry where ReaderLibraryPlaces gives nothing, as on Windows.
        if (!file.path.empty() || file.lookedIn.empty()) continue;
        names.push_back("the " + file.role + " " + file.name);
        // The first missing module's places speak for both, so a note about the second one's file
        // does not appear.
        if (places.empty()) places = file.lookedIn;
    }
    if (names.empty()) return "";
    // At most two names can get here, as the library never has search places. A further module in
    // kModules would need this line to change, since it names the first two only.
    std::string text = names.size() == 1 ? names[0] + " was" : names[0] + " and " + names[1] + " were";
    text += " not found; looked in";
    for (std::size_t i = 0; i < places.size(); ++i) text += (i == 0 ? " " : ", ") + places[i];
    return text;
}

}  // namespace kesto_cli

// The forwarders: each looks its export up on its first call and keeps the pointer.
#define KESTO_FORWARD(result, name, params, args)                                       \
    extern "C" result KESTO_CALL name params {                                          \
        static const auto bound = kesto_cli::Bound<decltype(&name)>(#name);             \
        return bound args;                                                              \
    }
// The static in each forwarder is initialised once even when threads make the first call together,
// and later calls take neither the lock nor a lookup. If Bound throws, the static stays unset and
// the next call tries again; the exception goes on to the forwarder's caller.
KESTO_EXPORTS(KESTO_FORWARD)
#undef KESTO_FORWARD

#include "platform/posix/reader_libraries_posix.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <vector>

#include "abi/sdtapi.h"
#include "abi/wltrs.h"
#include "platform/posix/reader_library_places.h"

// X(name, parameters, arguments) for each function of the two libraries.
#define KESTO_READER_FUNCTIONS(X)                                                                         \
    X(SDT_OpenPort, (int port), (port))                                                                   \
    X(SDT_ClosePort, (int port), (port))                                                                  \
    X(SDT_GetCOMBaud, (int port, unsigned int* baudRate), (port, baudRate))                               \
    X(SDT_SetCOMBaud, (int port, unsigned int currentBaud, unsigned int newBaud), (port, currentBaud, newBaud)) \
    X(SDT_SetMaxRFByte, (int port, int maxRFByte, int openFlag), (port, maxRFByte, openFlag))             \
    X(SDT_ResetSAM, (int port, int openFlag), (port, openFlag))                                           \
    X(SDT_GetSAMStatus, (int port, int openFlag), (port, openFlag))                                       \
    X(SDT_GetSAMID, (int port, unsigned char* samId, int openFlag), (port, samId, openFlag))              \
    X(SDT_GetSAMIDToStr, (int port, char* samIdText, int openFlag), (port, samIdText, openFlag))          \
    X(SDT_StartFindIDCard, (int port, unsigned char* manageInfo, int openFlag), (port, manageInfo, openFlag)) \
    X(SDT_SelectIDCard, (int port, unsigned char* manageInfo, int openFlag), (port, manageInfo, openFlag)) \
    X(SDT_ReadBaseMsg,                                                                                    \
      (int port, unsigned char* text, unsigned int* textLength, unsigned char* photo, unsigned int* photoLength, \
       int openFlag),                                                                                     \
      (port, text, textLength, photo, photoLength, openFlag))                                             \
    X(SDT_ReadBaseMsgToFile,                                                                              \
      (int port, const char* textFile, unsigned int* textLength, const char* photoFile,                   \
       unsigned int* photoLength, int openFlag),                                                          \
      (port, textFile, textLength, photoFile, photoLength, openFlag))                                     \
    X(SDT_ReadNewAppMsg, (int port, unsigned char* appMessage, unsigned int* appMessageLength, int openFlag), \
      (port, appMessage, appMessageLength, openFlag))                                                     \
    X(SDT_ReadBaseFPMsg,                                                                                  \
      (int port, unsigned char* text, unsigned int* textLength, unsigned char* photo, unsigned int* photoLength, \
       unsigned char* fingerprint, unsigned int* fingerprintLength, int openFlag),                        \
      (port, text, textLength, photo, photoLength, fingerprint, fingerprintLength, openFlag))             \
    X(SDT_ReadBaseFPMsgToFile,                                                                            \
      (int port, const char* textFile, unsigned int* textLength, const char* photoFile,                   \
       unsigned int* photoLength, const char* fingerprintFile, unsigned int* fingerprintLength, int openFlag), \
      (port, textFile, textLength, photoFile, photoLength, fingerprintFile, fingerprintLength, openFlag))
// A list of one, in the same form as the reader's, so that the pointer and lookup macros serve
// both.
#define KESTO_DECODER_FUNCTIONS(X) X(GetBmp, (const char* wltPath, int interfaceKind), (wltPath, interfaceKind))

namespace {

// The two library handles and one pointer for each listed function. A library's handle and its
// pointers are set together or stay null together.
struct Bound {
    void* reader = nullptr;
    void* decoder = nullptr;
// The pointer type comes from the function's declaration in its header, so a signature changed
// there changes the pointer too. The :: is needed because the member has the same name as the
// function.
#define KESTO_POINTER(name, params, args) decltype(&::name) name = nullptr;
    KESTO_READER_FUNCTIONS(KESTO_POINTER)
    KESTO_DECODER_FUNCTIONS(KESTO_POINTER)
#undef KESTO_POINTER
};

// Plain storage, never destroyed: a call that comes after unload's release finds null pointers.
Bound gBound;
// Shared by binding and unbinding: whichever comes first uses it up.
std::once_flag gBindOnce;

// Asks the loader which file holds this code, by the address of one of its own functions.
// "/opt/a/libx.so" gives "/opt/a"; a name without a slash, or a failed query, gives the current
// directory.
std::string OwnFolder() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&kesto::platform::BindReaderLibraries), &info) == 0 ||
        info.dli_fname == nullptr)
        return ".";
    std::string path = info.dli_fname;
    std::size_t slash = path.find_last_of('/');
    // A file directly under the root gives an empty string, which still works because callers
    // append "/" and a name.
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// dlmopen into the base namespace is dlopen, asked from this library, so that its run path
// ($ORIGIN) counts: a sanitizer's run-time intercepts dlopen and would be the one asking.
void* Open(const std::string& path) { return dlmopen(LM_ID_BASE, path.c_str(), RTLD_NOW | RTLD_LOCAL); }

// The first of the places that gives a library with every function, or null.
// resolve(handle) takes the functions it finds only when it finds them all.
template <typename Resolve>
void* Load(const char* name, Resolve resolve) {
    // The bare name comes first: without a slash the loader searches its own path, while the later
    // candidates each name one exact file.
    std::vector<std::string> candidates{name};
    for (const std::string& folder : kesto::platform::ReaderLibraryFolders(OwnFolder()))
        candidates.push_back(folder + "/" + name);
    for (const std::string& candidate : candidates) {
        void* handle = Open(candidate);
        if (handle == nullptr) continue;
        // A library lacking a function is closed and the search goes on, so an incomplete copy in
        // an early place does not hide a complete one further on. The handle returned stays open
        // and belongs to the caller.
        if (resolve(handle)) return handle;
        dlclose(handle);
    }
    return nullptr;
}

// The assignment stands before "&& all", so every symbol is looked up, and one missing symbol
// keeps all false whatever follows. The lookup goes through the handle, so it searches the opened
// library and its dependencies for the name that this code defines as well.
#define KESTO_RESOLVE(name, params, args) \
    all = (found.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name))) != nullptr && all;

// Fills a copy and stores it only when complete, so a rejected library, which Load closes next,
// leaves no pointers into itself behind.
bool ResolveReader(void* handle, Bound* bound) {
    Bound found = *bound;
    bool all = true;
    KESTO_READER_FUNCTIONS(KESTO_RESOLVE)
    if (all) *bound = found;
    return all;
}

bool ResolveDecoder(void* handle, Bound* bound) {
    // Starts from the current table, not an empty one: by now it holds the reader's pointers, and
    // storing the copy would otherwise erase them.
    Bound found = *bound;
    bool all = true;
    KESTO_DECODER_FUNCTIONS(KESTO_RESOLVE)
    if (all) *bound = found;
    return all;
}
#undef KESTO_RESOLVE

// Runs under gBindOnce. The table is built locally and published in one assignment at the end; if
// an exception escapes before that, gBound is unchanged and the next call tries again.
void BindOnce() {
    Bound bound;
    bound.reader = Load("libsdtapi.so", [&bound](void* handle) { return ResolveReader(handle, &bound); });
    bound.decoder = Load("libWltRS.so", [&bound](void* handle) { return ResolveDecoder(handle, &bound); });
    gBound = bound;
}

// The way to the table for every forwarded call. Threads arriving during the first binding wait
// for it to finish, after which gBound can be read without a lock.
const Bound& Functions() {
    std::call_once(gBindOnce, BindOnce);
    return gBound;
}

}  // namespace

namespace kesto::platform {

// Only the binding matters here. A library that was not found is not reported; it shows in what
// its calls answer.
void BindReaderLibraries() { Functions(); }

// Must not overlap a forwarded call: gBound is rewritten without a lock, and a function still
// running would lose its code when its library is closed.
void UnbindReaderLibraries() {
    std::call_once(gBindOnce, [] {});  // never bound: nothing to release, and no binding after
    Bound bound = gBound;
    // Cleared before closing, so that a call made while the libraries shut down finds null rather
    // than a pointer into unloaded code. A second unbinding finds null handles and closes nothing.
    gBound = Bound();
    if (bound.reader != nullptr) dlclose(bound.reader);
    if (bound.decoder != nullptr) dlclose(bound.decoder);
}

}  // namespace kesto::platform

// The calls the library makes, each to its loaded function or answering as an absent one.
#define KESTO_READER_CALL(name, params, args)                                   \
    extern "C" int KESTO_CALL name params {                                     \
        auto function = Functions().name;                                       \
        return function != nullptr ? function args : kesto::kReaderUnreachable; \
    }
// Defines one exported function for each entry of the list. SDT_OpenPort(port), for example,
// fetches its pointer, binding first if need be, and returns either that function's own result or
// kReaderUnreachable.
KESTO_READER_FUNCTIONS(KESTO_READER_CALL)
#undef KESTO_READER_CALL

extern "C" int KESTO_CALL GetBmp(const char* wltPath, int interfaceKind) {
    // Written out instead of using KESTO_READER_CALL, because that macro answers with the reader's
    // code when the pointer is null, and the decoder reports failure as 0.
    constexpr int kDecoderFailure = 0;
    auto function = Functions().GetBmp;
    return function != nullptr ? function(wltPath, interfaceKind) : kDecoderFailure;
}

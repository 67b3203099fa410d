// The control interface of the simulated reader (Sim_*).
#include <algorithm>
#include <cstring>
#include <string>

#include "c_boundary.h"
#include "reader_state.h"
#include "sim_control.h"

using namespace kesto::sim;

namespace {
using Guard = std::lock_guard<std::mutex>;
}

extern "C" {

// The helpers called here expect the mutex to be held and do not lock it themselves, because
// std::mutex cannot be taken twice by one thread. Loading a card leaves forced statuses, the log
// and a running script as they are.
SIM_API int Sim_LoadCard(const char* path) {
    return WithoutExceptions<int>(-1, [&]() -> int {
        Guard guard(ReaderMutex());
        ReaderState& reader = Reader();
        if (path == nullptr) {
            reader.lastError = "Sim_LoadCard: no fixture path given";
            return -1;
        }
        return LoadFixture(reader, path) ? 0 : -1;
    });
}

SIM_API const char* Sim_LastError(void) {
    return WithoutExceptions<const char*>("", [&]() -> const char* {
        Guard guard(ReaderMutex());
        return Reader().lastError.c_str();
    });
}

// The fixture stays in force, so ports keep answering; searches then find no card and reads fail.
SIM_API void Sim_RemoveCard(void) {
    WithoutExceptions([&] {
        Guard guard(ReaderMutex());
        TakeCard(Reader());
    });
}

SIM_API void Sim_Unplug(void) {
    WithoutExceptions([&] {
        Guard guard(ReaderMutex());
        SetPlugged(Reader(), false);
    });
}

// Ports closed by the unplugging stay closed and must be opened again. A card still on the reader
// is announced afresh.
SIM_API void Sim_Plug(void) {
    WithoutExceptions([&] {
        Guard guard(ReaderMutex());
        SetPlugged(Reader(), true);
    });
}

// A script loaded later overwrites this setting with its own, which is true unless it says "search
// once".
SIM_API void Sim_SetSearchRepeats(int repeats) {
    WithoutExceptions([&] {
        Guard guard(ReaderMutex());
        Reader().searchRepeats = repeats != 0;
    });
}

// Step times count from the moment this call succeeds. Nothing runs in the background: a step at
// 250ms is applied by the first port open or card search that finds it due.
SIM_API int Sim_LoadScript(const char* path) {
    return WithoutExceptions<int>(-1, [&]() -> int {
        Guard guard(ReaderMutex());
        ReaderState& reader = Reader();
        if (path == nullptr) {
            reader.lastError = "Sim_LoadScript: no script path given";
            return -1;
        }
        return StartScript(reader, path) ? 0 : -1;
    });
}

SIM_API void Sim_ForceStatus(const char* function, int port, int status) {
    WithoutExceptions([&] {
        if (function == nullptr) return;
        Guard guard(ReaderMutex());
        // The name must match the exported one exactly, such as "SDT_OpenPort"; another spelling
        // is stored but has no effect. Any negative port becomes -1, the key for every port. The
        // entry stays until it is overwritten or the reader is reset.
        Reader().forcedStatus[{function, port < 0 ? -1 : port}] = status;
    });
}

SIM_API void Sim_ForceLength(const char* which, int length) {
    WithoutExceptions([&] {
        if (which == nullptr) return;
        Guard guard(ReaderMutex());
        ReaderState& reader = Reader();
        // A negative length restores the real one, while 0 is forced as 0. An unknown name in
        // which changes nothing.
        int value = length < 0 ? -1 : length;
        if (std::strcmp(which, "text") == 0) reader.forcedTextLength = value;
        else if (std::strcmp(which, "photo") == 0) reader.forcedPhotoLength = value;
        else if (std::strcmp(which, "fingerprint") == 0) reader.forcedFingerprintLength = value;
    });
}

SIM_API void Sim_SetRawTextArea(const unsigned char* bytes, int n) {
    WithoutExceptions([&] {
        Guard guard(ReaderMutex());
        ReaderState& reader = Reader();
        reader.rawText = bytes != nullptr;
        // Clearing first keeps bytes of an earlier, longer call from showing through. With n at 10
        // the other 502 bytes are zero, with 600 only the first 512 are taken, and null bytes
        // switch back to the card's text.
        reader.rawTextArea.fill(0);
        if (bytes != nullptr && n > 0)
            std::memcpy(reader.rawTextArea.data(), bytes,
                        std::min<std::size_t>(static_cast<std::size_t>(n), kTextAreaSize));
    });
}

SIM_API void Sim_SetBaudWrites(int writes) {
    WithoutExceptions([&] {
        Guard guard(ReaderMutex());
        Reader().baudWrites = writes != 0;
    });
}

SIM_API int Sim_GetLog(char* buffer, int size) {
    return WithoutExceptions<int>(0, [&]() -> int {
        Guard guard(ReaderMutex());
        return CopyLog(Reader().log, buffer, size);
    });
}

SIM_API void Sim_ClearLog(void) {
    WithoutExceptions([&] {
        Guard guard(ReaderMutex());
        Reader().log.clear();
    });
}

// Forced values, the log and the last error are dropped too, and the environment variables for
// card and script are read again.
SIM_API void Sim_Reset(void) {
    WithoutExceptions([&] {
        Guard guard(ReaderMutex());
        ResetReader(Reader());
    });
}

}  // extern "C"

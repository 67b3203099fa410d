#include "reader/library_frame.h"

#include "platform/platform.h"
#include "reader/library_state.h"

namespace kesto {

namespace {
constexpr std::uint16_t kSocketVersion = 0x0101;
constexpr int kVersionNotSupported = 10092;
// String resource 101 is not defined, so the box at a refused load has an empty text.
const char* const kSocketFailureText = "";
}  // namespace

// The state's two strings are built before the application object, in this file's order.
LibraryState g_state;

namespace {
class CKestoIDCardAPIApp {
public:
    bool InitInstance() { return kesto::InitInstance(PlatformFrameServices()); }
    void ExitInstance() {}
};
CKestoIDCardAPIApp theApp;

std::recursive_mutex& StateMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}
}  // namespace

StateLock::StateLock() : guard_(StateMutex()) {}

FrameServices PlatformFrameServices() {
    return FrameServices{platform::StartSocketLayer, platform::StopSocketLayer, platform::SetSocketError,
                         platform::ShowMessageBox, platform::ModuleName};
}

bool InitInstance(const FrameServices& services) {
    std::uint16_t granted = 0;
    bool started = services.startSocketLayer(kSocketVersion, &granted);
    if (started && granted != kSocketVersion) {
        services.stopSocketLayer();
        services.setSocketError(kVersionNotSupported);
        started = false;
    }
    if (!started) {
        services.showMessageBox(services.moduleName(), kSocketFailureText);
        return false;
    }
    return true;
}

bool OnProcessAttach() {
    if (theApp.InitInstance()) return true;
    theApp.ExitInstance();
    return false;
}

void OnProcessDetach() { theApp.ExitInstance(); }

}  // namespace kesto

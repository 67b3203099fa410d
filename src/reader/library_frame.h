// Load and unload of the library: the application object's start-up and shutdown.
#pragma once

#include <cstdint>
#include <string>

namespace kesto {

// What instance initialisation needs of the system; replaceable so a test can refuse it.
struct FrameServices {
    bool (*startSocketLayer)(std::uint16_t requested, std::uint16_t* granted);
    void (*stopSocketLayer)();
    void (*setSocketError)(int error);
    void (*showMessageBox)(const std::string& caption, const std::string& text);
    std::string (*moduleName)();
};

FrameServices PlatformFrameServices();

// The application object's instance initialisation: starts the socket layer in version 1.1;
// on failure shows the empty message box and returns false, and the load is refused.
bool InitInstance(const FrameServices& services);

// Called by the module entry of each platform. The Parts' own unload steps (the imaging
// service's stop) are the module entry's, which sits above them, after OnProcessDetach.
bool OnProcessAttach();
void OnProcessDetach();

}  // namespace kesto

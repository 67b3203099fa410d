// kesto register and unregister: the library's COM self-registration, where it has one.
#include "commands/command.h"
#include "output/exit_status.h"
#include "system/platform.h"

namespace kesto_cli {

namespace {

void RunRegister(bool unregister, std::ostream& out) {
    long result = unregister ? UnregisterLibrary() : RegisterLibrary();
    // Any non-zero result counts as failure, a positive one too. The success line is written only
    // after this test, so out stays empty when the call fails.
    if (result != 0)
        throw Failure(ExitStatus::FileOperation, std::string(unregister ? "unregistering" : "registering") +
                                                     " the type library failed (" + ResultText(static_cast<int>(result)) + ")");
    out << (unregister ? "type library unregistered\n" : "type library registered\n");
}

}  // namespace

void DeclareRegister(CommandTable& commands) {
    // Without self-registration neither command is added to the table.
    if (!SelfRegistrationAvailable()) return;
    // Neither command has options, so the returned command is not kept, and each handler just
    // passes its fixed direction to the shared RunRegister.
    commands.Add(nullptr, "register", "register the library's type library (DllRegisterServer)", "usage: kesto register",
                 [](std::ostream& out) { RunRegister(false, out); });
    commands.Add(nullptr, "unregister", "remove that registration (DllUnregisterServer)", "usage: kesto unregister",
                 [](std::ostream& out) { RunRegister(true, out); });
}

}  // namespace kesto_cli

#include "commands/command.h"
#include "output/exit_status.h"
#include "system/platform.h"

namespace kesto_cli {

void RunRegister(bool unregister, std::ostream& out) {
    long result = unregister ? UnregisterLibrary() : RegisterLibrary();
    if (result != 0)
        throw Failure(ExitStatus::FileOperation, std::string(unregister ? "unregistering" : "registering") +
                                                     " the type library failed (" + ResultText(static_cast<int>(result)) + ")");
    out << (unregister ? "type library unregistered\n" : "type library registered\n");
}

}  // namespace kesto_cli

#include "terminal/run.h"

#include <new>

#include "bridge/demo_pages.h"
#include "terminal/command_line.h"
#include "commands/command.h"
#include "output/exit_status.h"
#include "library/library_binding.h"

namespace kesto_cli {

namespace {

const char* CommandName(Command command) {
    switch (command) {
        case Command::Doctor: return "doctor";
        case Command::Find: return "find";
        case Command::Sam: return "sam";
        case Command::Read: return "read";
        case Command::Watch: return "watch";
        case Command::PhotoDecode: return "photo decode";
        case Command::PhotoConvert: return "photo convert";
        case Command::PhotoBase64: return "photo base64";
        case Command::PhotoUnbase64: return "photo unbase64";
        case Command::Register: return "register";
        case Command::Unregister: return "unregister";
        case Command::Serve: return "serve";
        case Command::Help: break;
    }
    return "";
}

// Help and doctor work without the library; every other command loads it first, so that a
// missing library is reported before any output.
bool NeedsLibrary(Command command) { return command != Command::Help && command != Command::Doctor; }

void Dispatch(const CommandLine& cl, std::ostream& out) {
    if (cl.command == Command::Serve && cl.serve.demo) OfferDemoSimulator();
    if (NeedsLibrary(cl.command)) RequireLibrary();
    switch (cl.command) {
        case Command::Help: return;
        case Command::Doctor: return RunDoctor(cl.json, out);
        case Command::Find: return RunFind(cl.usbOnly, cl.json, out);
        case Command::Sam: return RunSam(cl.port, cl.json, out);
        case Command::Read: return RunRead(cl.read, out);
        case Command::Watch: return RunWatch(cl.read, cl.intervalMs, out);
        case Command::PhotoDecode: return RunPhotoDecode(cl.files.at(0), cl.port, out);
        case Command::PhotoConvert: return RunPhotoConvert(cl.files.at(0), cl.files.at(1), out);
        case Command::PhotoBase64: return RunPhotoBase64(cl.files.at(0), out);
        case Command::PhotoUnbase64: return RunPhotoUnbase64(cl.files.at(0), out);
        case Command::Register: return RunRegister(false, out);
        case Command::Unregister: return RunRegister(true, out);
        case Command::Serve: return RunServe(cl.serve, out);
    }
}

}  // namespace

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    ExitStatus status = ExitStatus::Ok;
    CommandLine cl;
    try {
        cl = ParseCommandLine(argc, argv, out);
    } catch (const Failure& refused) {
        err << refused.what() << "\n";
        return static_cast<int>(refused.status());
    }
    std::string prefix = std::string("kesto ") + CommandName(cl.command) + ": ";
    try {
        Dispatch(cl, out);
    } catch (const Failure& failure) {
        // A failure without a message has nothing to tell (watch: the output was closed).
        if (*failure.what() != '\0') err << prefix << failure.what() << "\n";
        status = failure.status();
    } catch (const std::bad_alloc&) {
        err << prefix << "out of memory\n";
        status = ExitStatus::Output;
    } catch (const std::exception& e) {
        err << prefix << "internal error: " << e.what() << "\n";
        status = ExitStatus::Output;
    }
    if (!out.flush() && status != ExitStatus::Output) {
        err << prefix << "cannot write the output\n";
        status = ExitStatus::Output;
    }
    return static_cast<int>(status);
}

}  // namespace kesto_cli

// kesto find: the reader's port.
#include <memory>

#include "KestoIDCardAPI.h"
#include "commands/command.h"
#include "library/reader_session.h"
#include "output/exit_status.h"
#include "output/json_line.h"

namespace kesto_cli {

namespace {

struct FindOptions {
    bool usbOnly = false;
    bool json = false;
};

void RunFind(const FindOptions& o, std::ostream& out) {
    int port = o.usbOnly ? Kesto_FindUSBReader() : Kesto_FindReader();
    // Zero means that neither search found a port. Throwing here, before anything is written,
    // leaves out empty on failure.
    if (port == 0) throw NoReaderFound(o.usbOnly);
    if (o.json)
        WriteJsonLine({{"port", port}}, out);
    else
        out << port << "\n";
}

}  // namespace

void DeclareFind(CommandTable& commands) {
    // The handler holds a copy of this pointer, so the options outlive this function. The flags
    // below bind to fields of the same object, which is how parsed values reach RunFind.
    auto o = std::make_shared<FindOptions>();
    CLI::App* find = commands.Add(nullptr, "find", "find the reader and print its port", "usage: kesto find [--usb] [--json]",
                                  [o](std::ostream& out) { RunFind(*o, out); });
    if (!commands.Named(find)) return;
    find->add_flag("--usb", o->usbOnly, "search the USB ports only");
    find->add_flag("--json", o->json, "write a JSON object instead of the port number");
}

}  // namespace kesto_cli

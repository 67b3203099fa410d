// kesto sam: the security module's status and ID.
#include <memory>

#include "commands/command.h"
#include "commands/option_kinds.h"
#include "library/reader_session.h"
#include "output/json_line.h"

namespace kesto_cli {

namespace {

struct SamOptions {
    int port = 0;  // 0: find the reader
    bool json = false;
};

void RunSam(const SamOptions& o, std::ostream& out) {
    // The port option may still be 0 here, so the output below takes the port from the session and
    // not from the options.
    ReaderSession reader(ResolvePort(o.port));
    // Fetched before any output: if this throws, nothing is half written. The "ready" below is
    // fixed text, reached only once the session was opened and the ID returned.
    std::string samId = reader.SamId();
    if (o.json) {
        WriteJsonLine({{"port", reader.port()}, {"sam_status", "ready"}, {"sam_id", samId}}, out);
        return;
    }
    out << "Reader port  " << reader.port() << "\n"
        << "SAM status   ready\n"
        << "SAM ID       " << samId << "\n";
}

}  // namespace

void DeclareSam(CommandTable& commands) {
    auto o = std::make_shared<SamOptions>();
    CLI::App* sam = commands.Add(nullptr, "sam", "the security module's status and ID", "usage: kesto sam [--port N] [--json]",
                                 [o](std::ostream& out) { RunSam(*o, out); });
    if (!commands.Named(sam)) return;
    // The check applies to a value that is given, so the default 0 stands for an absent option,
    // while an explicit --port 0 is refused.
    sam->add_option("--port", o->port, "reader port (default: find the reader)")->type_name("N")->check(ReaderPortCheck());
    sam->add_flag("--json", o->json, "write a JSON object instead of the table");
}

}  // namespace kesto_cli

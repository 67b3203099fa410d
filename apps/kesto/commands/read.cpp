// kesto read: the card on the reader, as a table or as one JSON object.
#include <memory>

#include "audit/audit_trail.h"
#include "commands/command.h"
#include "commands/read_flags.h"
#include "output/card_table.h"
#include "output/exit_status.h"
#include "output/record_json.h"
#include "output/record_view.h"
#include "reading/card_read.h"

namespace kesto_cli {

namespace {

// The record goes to out even when only the photo failed (then a Failure follows).
void RunRead(const ReadOptions& o, std::ostream& out) {
    CardRead read = ReadCard(o);
    if (o.json)
        WriteJson(read.view, out);
    else
        WriteTable(read.view, out);
    RecordPrintedCard(read.view);
    if (!read.problem.empty()) throw Failure(read.problemStatus, "card read, but " + read.problem);
}

}  // namespace

void DeclareRead(CommandTable& commands) {
    auto flags = std::make_shared<ReadFlags>();
    CLI::App* read = commands.Add(nullptr, "read", "read the card on the reader",
                                  "usage: kesto read [--port N]" + std::string(kReadFlagsUsage) + " [--json [--embed-photo]]",
                                  [flags](std::ostream& out) { RunRead(flags->options, out); });
    if (!commands.Named(read)) return;
    AddReadFlags(read, *flags, true);
    commands.Check(read, [read, flags] { return FinishReadFlags(read, *flags); });
}

}  // namespace kesto_cli

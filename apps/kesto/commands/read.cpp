// kesto read: the card on the reader, as a table or as one JSON object.
#include <memory>
#include <optional>

#include "audit/audit_trail.h"
#include "commands/command.h"
#include "commands/read_flags.h"
#include "output/card_table.h"
#include "output/exit_status.h"
#include "output/record_json.h"
#include "output/record_view.h"
#include "reading/card_read.h"
#include "reading/own_read_folder.h"

namespace kesto_cli {

namespace {

// The files a read wrote into its own folder are not kept: no file name is shown for them.
void ForgetFiles(ReadView& view) {
    for (Field& f : view.fields)
        if (std::string(f.key) == "photo_file_name" || std::string(f.key) == "fingerprint_file_name") f.present = false;
}

// The record goes to out even when only the photo failed (then a Failure follows). Without a
// photo folder given, the caller keeps no file: the read writes into a folder of its own that
// is removed before kesto exits; the photo is still embedded with --embed-photo.
void RunRead(const ReadOptions& given, std::ostream& out) {
    std::optional<ReadFolder> own;
    ReadOptions o = given;
    const bool keepsNoFile = ReadIntoOwnFolder(o, own);
    CardRead read = ReadCard(o);
    if (keepsNoFile) ForgetFiles(read.view);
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

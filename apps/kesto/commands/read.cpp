#include "commands/command.h"
#include "output/record_json.h"
#include "output/record_view.h"
#include "reading/card_read.h"

namespace kesto_cli {

void RunRead(const ReadOptions& o, std::ostream& out) {
    CardRead read = ReadCard(o);
    if (o.json)
        WriteJson(read.view, out);
    else
        WriteTable(read.view, out);
    if (!read.problem.empty()) throw Failure(read.problemStatus, "card read, but " + read.problem);
}

}  // namespace kesto_cli

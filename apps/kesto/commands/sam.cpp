#include "commands/command.h"
#include "output/exit_status.h"
#include "output/json_line.h"
#include "library/reader_session.h"

namespace kesto_cli {

void RunSam(int givenPort, bool json, std::ostream& out) {
    ReaderSession reader(ResolvePort(givenPort));
    std::string samId = reader.SamId();
    if (json) {
        WriteJsonLine({{"port", reader.port()}, {"sam_status", "ready"}, {"sam_id", samId}}, out);
        return;
    }
    out << "Reader port  " << reader.port() << "\n"
        << "SAM status   ready\n"
        << "SAM ID       " << samId << "\n";
}

}  // namespace kesto_cli

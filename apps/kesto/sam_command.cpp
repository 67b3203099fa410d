/*
 * Reports the reader's security module, as one JSON line or as three text rows; no card is needed.
 * The status is checked before the ID is asked for, and both calls finish before anything is
 * written, so a Failure leaves no partial output.
 */
#include <cstring>

#include "KestoIDCardAPI.h"
#include "commands.h"
#include "exit_status.h"
#include "json_line.h"
#include "reader_session.h"
#include "record_view.h"

namespace kesto_cli {

void RunSam(int givenPort, bool json, std::ostream& out) {
    ReaderSession reader(ResolvePort(givenPort));
    int status = Kesto_GetSAMStatus(reader.port(), kPortOpened);
    if (status != 0) throw Failure(ExitStatus::Reader, "security module status: " + ReaderStatusText(status));
    char id[256];
    std::memset(id, 0, sizeof id);
    status = Kesto_GetSAMIDToStr(reader.port(), id, kPortOpened);
    if (status != 0) throw Failure(ExitStatus::Reader, "security module ID: " + ReaderStatusText(status));
    // The buffer was zeroed, so the ID ends at the first byte left untouched, after 255 bytes at
    // most.
    std::string samId = SlotText(id, sizeof id - 1);
    if (json) {
        WriteJsonLine({{"port", reader.port()}, {"sam_status", "ready"}, {"sam_id", samId}}, out);
        return;
    }
    out << "Reader port  " << reader.port() << "\n"
        << "SAM status   ready\n"
        << "SAM ID       " << samId << "\n";
}

}  // namespace kesto_cli

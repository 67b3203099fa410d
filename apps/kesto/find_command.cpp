/*
 * Asks the library for a reader's port and writes the number as a JSON line or plain text. Port 0
 * means none was found and throws before anything is written.
 */
#include "KestoIDCardAPI.h"
#include "commands.h"
#include "exit_status.h"
#include "json_line.h"
#include "reader_session.h"

namespace kesto_cli {

void RunFind(bool usbOnly, bool json, std::ostream& out) {
    int port = usbOnly ? Kesto_FindUSBReader() : Kesto_FindReader();
    if (port == 0)
        throw Failure(ExitStatus::NoReader, NoReaderFound(usbOnly ? "USB ports 1001-1016"
                                                                  : "USB ports 1001-1016 or serial ports 1-16"));
    if (json)
        WriteJsonLine({{"port", port}}, out);
    else
        out << port << "\n";
}

}  // namespace kesto_cli

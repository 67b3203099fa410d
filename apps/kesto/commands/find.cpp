#include "KestoIDCardAPI.h"
#include "commands/command.h"
#include "output/exit_status.h"
#include "output/json_line.h"
#include "library/reader_session.h"

namespace kesto_cli {

void RunFind(bool usbOnly, bool json, std::ostream& out) {
    int port = usbOnly ? Kesto_FindUSBReader() : Kesto_FindReader();
    if (port == 0) throw NoReaderFound(usbOnly);
    if (json)
        WriteJsonLine({{"port", port}}, out);
    else
        out << port << "\n";
}

}  // namespace kesto_cli

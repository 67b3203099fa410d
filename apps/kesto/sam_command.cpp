#include "commands.h"
#include "reader_session.h"

namespace kesto_cli {

void RunSam(int givenPort, std::ostream& out) {
    ReaderSession reader(ResolvePort(givenPort));
    std::string id = reader.SamId();
    out << "Reader port  " << reader.port() << "\n"
        << "SAM status   ready\n"
        << "SAM ID       " << id << "\n";
}

}  // namespace kesto_cli

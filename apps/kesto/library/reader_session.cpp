#include "library/reader_session.h"

#include <cstring>
#include <string>

#include "KestoIDCardAPI.h"
#include "library/library_binding.h"
#include "output/exit_status.h"
#include "output/record_view.h"
#include "system/wipe.h"

namespace kesto_cli {

Failure NoReaderFound(bool usbOnly) {
    std::string message = usbOnly ? "no reader found on USB ports 1001-1016" : "no reader found on USB ports 1001-1016 or serial ports 1-16";
    // The reader's libraries missing, or the simulator without its card file or script: say why.
    std::string missing = MissingReaderLibraries();
    if (!missing.empty()) message += ": " + missing;
    std::string simulator = SimulatorLoadError();
    if (!simulator.empty()) message += " (the simulator's card could not be loaded: " + simulator + ")";
    return Failure(ExitStatus::NoReader, message);
}

int ResolvePort(int givenPort) {
    // Zero stands for no port given; any other value is passed on without looking for a reader.
    if (givenPort != 0) return givenPort;
    int port = Kesto_FindReader();
    if (port == 0) throw NoReaderFound(false);
    return port;
}

ReaderSession::ReaderSession(int port) : port_(port) {
    int status = Kesto_OpenPort(port);
    // A throw from the constructor means the destructor does not run, so a port that failed to
    // open is not closed.
    if (status != 0)
        throw Failure(ExitStatus::Reader, "open port " + std::to_string(port) + " failed: " + ReaderStatusText(status));
}

ReaderSession::~ReaderSession() { Kesto_ClosePort(port_); }

void ReaderSession::SelectCard() {
    // The reader writes a few bytes of card-management data here; the area is generous.
    unsigned char manageInfo[64] = {};
    int status = Kesto_StartFindIDCard(port_, manageInfo, kPortOpened);
    if (status != 0) throw Failure(ExitStatus::NoCard, "no card found on the reader: " + ReaderStatusText(status));
    status = Kesto_SelectIDCard(port_, manageInfo, kPortOpened);
    if (status != 0) throw Failure(ExitStatus::NoCard, "select card failed: " + ReaderStatusText(status));
}

std::string ReaderSession::SamId() {
    int status = Kesto_GetSAMStatus(port_, kPortOpened);
    if (status != 0) throw Failure(ExitStatus::Reader, "security module status: " + ReaderStatusText(status));
    char id[256];
    std::memset(id, 0, sizeof id);
    status = Kesto_GetSAMIDToStr(port_, id, kPortOpened);
    if (status != 0) throw Failure(ExitStatus::Reader, "security module ID: " + ReaderStatusText(status));
    // The last byte is held back, so at most 255 characters are taken even when no zero byte was
    // written.
    return SlotText(id, sizeof id - 1);
}

std::array<unsigned char, 256> ReadTextBlock(int port) {
    // The reader's own areas: 512 bytes of text, 1024 of photo.
    unsigned char text[512] = {};
    unsigned char photo[1024] = {};
    unsigned int textLength = 0, photoLength = 0;
    int status = Kesto_ReadBaseMsg(port, text, &textLength, photo, &photoLength, kPortOpened);
    if (status != 0) throw Failure(ExitStatus::ReadFailed, "read card failed: " + ReaderStatusText(status));
    std::array<unsigned char, 256> block;
    std::memcpy(block.data(), text, block.size());
    Wipe(text, sizeof text);
    Wipe(photo, sizeof photo);
    return block;
}

}  // namespace kesto_cli

/*
 * Turns a port number into an open reader connection and makes the library's calls on it in the
 * order they need: open, find, select, then read. SelectCard has to succeed before ReadTextBlock,
 * since the read works on the card it selected. A nonzero library status becomes a Failure
 * carrying an exit status, so callers handle exceptions rather than numbers.
 */
#include "reader_session.h"

#include <cstring>
#include <string>

#include "KestoIDCardAPI.h"
#include "exit_status.h"

namespace kesto_cli {

int ResolvePort(int givenPort) {
    if (givenPort != 0) return givenPort;
    int port = Kesto_FindReader();
    if (port == 0) throw Failure(ExitStatus::NoReader, "no reader found on USB ports 1001-1016 or serial ports 1-16");
    return port;
}

// When opening fails the constructor throws, so the destructor does not run and Kesto_ClosePort is
// called only for a port that did open.
ReaderSession::ReaderSession(int port) : port_(port) {
    int status = Kesto_OpenPort(port);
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

std::array<unsigned char, 256> ReaderSession::ReadTextBlock() {
    // The reader's own areas: 512 bytes of text, 1024 of photo.
    unsigned char text[512] = {};
    unsigned char photo[1024] = {};
    unsigned int textLength = 0, photoLength = 0;
    int status = Kesto_ReadBaseMsg(port_, text, &textLength, photo, &photoLength, kPortOpened);
    if (status != 0) throw Failure(ExitStatus::ReadFailed, "read card failed: " + ReaderStatusText(status));
    // The library fills the photo area as well, but only the first 256 of the 512 text bytes are
    // handed on.
    std::array<unsigned char, 256> block;
    std::memcpy(block.data(), text, block.size());
    return block;
}

}  // namespace kesto_cli

// An open reader port for one command: found or given, opened, closed again on the way out.
#pragma once

#include <array>
#include <string>

#include "output/exit_status.h"

namespace kesto_cli {

// The failure of a discovery that found no reader (on USB only, or anywhere), with which
// reader library is missing and where it was looked for when that is why, and the simulator's
// reason when it is the simulator that could not load its card.
Failure NoReaderFound(bool usbOnly);

// The port given, or the one discovery finds (USB first, then serial); a Failure when none.
int ResolvePort(int givenPort);

class ReaderSession {
public:
    explicit ReaderSession(int port);  // Kesto_OpenPort; a Failure when it cannot
    ~ReaderSession();                  // Kesto_ClosePort
    ReaderSession(const ReaderSession&) = delete;
    ReaderSession& operator=(const ReaderSession&) = delete;

    int port() const { return port_; }
    // Finds and selects the card on the reader; a Failure when there is none.
    void SelectCard();
    // The security module's ID as text, after checking that it answers; a Failure when not.
    std::string SamId();

private:
    int port_;
};

// The selected card's 256-byte text block (Kesto_ReadBaseMsg) on an open port; a Failure when
// the read fails.
std::array<unsigned char, 256> ReadTextBlock(int port);

// The open flag passed with every call: kesto opens the port itself.
constexpr int kPortOpened = 0;

}  // namespace kesto_cli

// An open reader port for one command: found or given, opened, closed again on the way out.
#pragma once

#include <array>

namespace kesto_cli {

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
    // The selected card's 256-byte text block (Kesto_ReadBaseMsg); a Failure when the read fails.
    std::array<unsigned char, 256> ReadTextBlock();

private:
    int port_;
};

// The open flag passed with every call: kesto opens the port itself.
constexpr int kPortOpened = 0;

}  // namespace kesto_cli

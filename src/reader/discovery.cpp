// Finds the port a reader answers on: USB 1001-1016 first, then serial 1-16, lowest first.
#include "abi/sdtapi.h"
#include "reader/library_state.h"

namespace {

constexpr int kFirstUsbPort = 1001;
constexpr int kLastUsbPort = 1016;
constexpr int kFirstSerialPort = 1;
constexpr int kLastSerialPort = 16;

// Discovery takes 0 for success as well as 0x90.
bool Good(int status) { return status == kesto::kReaderOk || status == 0; }

int FindUsb() {
    for (int port = kFirstUsbPort; port <= kLastUsbPort; ++port) {
        if (!Good(SDT_OpenPort(port))) continue;  // not opened, so not closed
        bool answered = Good(SDT_GetSAMStatus(port, 0));
        SDT_ClosePort(port);
        if (answered) return port;
    }
    return 0;
}

int FindSerial() {
    for (int port = kFirstSerialPort; port <= kLastSerialPort; ++port) {
        if (!Good(SDT_GetCOMBaud(port, &kesto::g_state.CurrentBaud))) continue;
        unsigned int rate = kesto::g_state.CurrentBaud;
        bool answered = Good(SDT_SetCOMBaud(port, rate, rate));
        SDT_ClosePort(port);
        if (answered) return port;
    }
    return 0;
}

}  // namespace

extern "C" {

KESTO_API int KESTO_CALL Kesto_FindUSBReader(void) {
    kesto::StateLock lock;
    return FindUsb();
}

KESTO_API int KESTO_CALL Kesto_FindReader(void) {
    kesto::StateLock lock;
    int port = FindUsb();
    return port != 0 ? port : FindSerial();
}

}  // extern "C"

// The reader command set handed to the caller one for one: the reader's success status
// becomes 0, every other status comes back unchanged.
#include "abi/sdtapi.h"
#include "reader/library_state.h"

namespace {
// The default suits commands that report kReaderOk; a command with another success code passes its
// own, and kReaderOk then counts as any other status. With the default, 0x90 becomes 0 and 0x91
// stays 0x91.
int Fold(int status, int success = kesto::kReaderOk) { return status == success ? 0 : status; }
}  // namespace

extern "C" {

// Exports that only forward take no StateLock, since they leave g_state alone. The two baud
// exports below do take it.
KESTO_API int KESTO_CALL Kesto_OpenPort(int port) { return Fold(SDT_OpenPort(port)); }

KESTO_API int KESTO_CALL Kesto_ClosePort(int port) { return Fold(SDT_ClosePort(port)); }

KESTO_API int KESTO_CALL Kesto_GetCOMBaud(int port, unsigned int* baudRate) {
    // Held across the reader call and the store, so that no other export holding the lock, such as
    // Kesto_FindReader trying serial ports, changes CurrentBaud in between.
    kesto::StateLock lock;
    int status = SDT_GetCOMBaud(port, baudRate);
    // A refused call leaves CurrentBaud as it was. It also returns before baudRate is
    // dereferenced, so a null pointer relies on the reader command refusing it.
    if (status != kesto::kReaderOk) return status;
    kesto::g_state.CurrentBaud = *baudRate;
    return 0;
}

KESTO_API int KESTO_CALL Kesto_SetCOMBaud(int port, unsigned int currentBaud, unsigned int newBaud) {
    kesto::StateLock lock;
    int status = SDT_SetCOMBaud(port, currentBaud, newBaud);
    if (status != kesto::kReaderOk) return status;
    // The rate is recorded once the reader has taken it: a change from 9600 to 115200 stores
    // 115200, and a refused one keeps the earlier value.
    kesto::g_state.CurrentBaud = newBaud;
    return 0;
}

KESTO_API int KESTO_CALL Kesto_SetMaxRFByte(int port, int maxRFByte, int openFlag) {
    return Fold(SDT_SetMaxRFByte(port, maxRFByte, openFlag));
}

KESTO_API int KESTO_CALL Kesto_ResetSAM(int port, int openFlag) { return Fold(SDT_ResetSAM(port, openFlag)); }

KESTO_API int KESTO_CALL Kesto_GetSAMStatus(int port, int openFlag) {
    return Fold(SDT_GetSAMStatus(port, openFlag));
}

KESTO_API int KESTO_CALL Kesto_GetSAMID(int port, unsigned char* samId, int openFlag) {
    return Fold(SDT_GetSAMID(port, samId, openFlag));
}

KESTO_API int KESTO_CALL Kesto_GetSAMIDToStr(int port, char* samIdText, int openFlag) {
    return Fold(SDT_GetSAMIDToStr(port, samIdText, openFlag));
}

KESTO_API int KESTO_CALL Kesto_StartFindIDCard(int port, unsigned char* manageInfo, int openFlag) {
    // A search succeeds with kReaderCardFound, not kReaderOk. Without the second argument a found
    // card would reach the caller as a non-zero status.
    return Fold(SDT_StartFindIDCard(port, manageInfo, openFlag), kesto::kReaderCardFound);
}

KESTO_API int KESTO_CALL Kesto_SelectIDCard(int port, unsigned char* manageInfo, int openFlag) {
    return Fold(SDT_SelectIDCard(port, manageInfo, openFlag));
}

KESTO_API int KESTO_CALL Kesto_ReadBaseMsg(int port, unsigned char* text, unsigned int* textLength,
                                           unsigned char* photo, unsigned int* photoLength, int openFlag) {
    // The pointers go to the reader command unchecked, nulls included, and nothing here knows how
    // large the buffers are.
    return Fold(SDT_ReadBaseMsg(port, text, textLength, photo, photoLength, openFlag));
}

KESTO_API int KESTO_CALL Kesto_ReadBaseMsgToFile(int port, const char* textFile, unsigned int* textLength,
                                                 const char* photoFile, unsigned int* photoLength,
                                                 int openFlag) {
    return Fold(SDT_ReadBaseMsgToFile(port, textFile, textLength, photoFile, photoLength, openFlag));
}

KESTO_API int KESTO_CALL Kesto_ReadNewAppMsg(int port, unsigned char* appMessage,
                                             unsigned int* appMessageLength, int openFlag) {
    return Fold(SDT_ReadNewAppMsg(port, appMessage, appMessageLength, openFlag));
}

KESTO_API int KESTO_CALL Kesto_ReadBaseFPMsg(int port, unsigned char* text, unsigned int* textLength,
                                             unsigned char* photo, unsigned int* photoLength,
                                             unsigned char* fingerprint, unsigned int* fingerprintLength,
                                             int openFlag) {
    return Fold(SDT_ReadBaseFPMsg(port, text, textLength, photo, photoLength, fingerprint, fingerprintLength,
                                  openFlag));
}

KESTO_API int KESTO_CALL Kesto_ReadBaseFPMsgToFile(int port, const char* textFile, unsigned int* textLength,
                                                   const char* photoFile, unsigned int* photoLength,
                                                   const char* fingerprintFile,
                                                   unsigned int* fingerprintLength, int openFlag) {
    // This layer opens no file, so a path that cannot be used reaches the caller as the command's
    // own status.
    return Fold(SDT_ReadBaseFPMsgToFile(port, textFile, textLength, photoFile, photoLength, fingerprintFile,
                                        fingerprintLength, openFlag));
}

}  // extern "C"

// The reader command library's 16 functions, bound at load by their undecorated names.
#pragma once

#include "KestoIDCardAPI.h"

extern "C" {
// C linkage gives these functions plain names, which binding by undecorated name relies on. Such
// names carry no parameter types, so a signature that differs from the library's is not caught
// when linking.
int KESTO_CALL SDT_OpenPort(int port);
int KESTO_CALL SDT_ClosePort(int port);
int KESTO_CALL SDT_GetCOMBaud(int port, unsigned int* baudRate);
int KESTO_CALL SDT_SetCOMBaud(int port, unsigned int currentBaud, unsigned int newBaud);
int KESTO_CALL SDT_SetMaxRFByte(int port, int maxRFByte, int openFlag);
int KESTO_CALL SDT_ResetSAM(int port, int openFlag);
int KESTO_CALL SDT_GetSAMStatus(int port, int openFlag);
int KESTO_CALL SDT_GetSAMID(int port, unsigned char* samId, int openFlag);
int KESTO_CALL SDT_GetSAMIDToStr(int port, char* samIdText, int openFlag);
int KESTO_CALL SDT_StartFindIDCard(int port, unsigned char* manageInfo, int openFlag);
int KESTO_CALL SDT_SelectIDCard(int port, unsigned char* manageInfo, int openFlag);
// No capacity goes in with either area, so the caller has to size them. ReadCardMessage passes 512
// zeroed bytes for the text and 1024 for the photo, and caps the reported photo length at 1024
// before copying.
int KESTO_CALL SDT_ReadBaseMsg(int port, unsigned char* text, unsigned int* textLength, unsigned char* photo,
                               unsigned int* photoLength, int openFlag);
int KESTO_CALL SDT_ReadBaseMsgToFile(int port, const char* textFile, unsigned int* textLength,
                                     const char* photoFile, unsigned int* photoLength, int openFlag);
int KESTO_CALL SDT_ReadNewAppMsg(int port, unsigned char* appMessage, unsigned int* appMessageLength,
                                 int openFlag);
// ReadCardMessage calls this instead of SDT_ReadBaseMsg when FingerprintMode is set, with a third
// area of 1024 bytes.
int KESTO_CALL SDT_ReadBaseFPMsg(int port, unsigned char* text, unsigned int* textLength, unsigned char* photo,
                                 unsigned int* photoLength, unsigned char* fingerprint,
                                 unsigned int* fingerprintLength, int openFlag);
int KESTO_CALL SDT_ReadBaseFPMsgToFile(int port, const char* textFile, unsigned int* textLength,
                                       const char* photoFile, unsigned int* photoLength,
                                       const char* fingerprintFile, unsigned int* fingerprintLength,
                                       int openFlag);
}

namespace kesto {
// ReadCardMessage accepts 0 as well as this value and returns 0 for both; other statuses pass
// through unchanged.
constexpr int kReaderOk = KESTO_READER_OK;
constexpr int kReaderCardFound = KESTO_READER_CARD_FOUND;
constexpr int kReaderUnreachable = KESTO_READER_UNREACHABLE;
}  // namespace kesto

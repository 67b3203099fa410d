/*
 * KestoIDCardAPI: one flat C interface to desktop readers of the second-generation
 * resident identity card.
 *
 * Every export takes only 32-bit integers or pointers and returns a 32-bit signed
 * integer. On 32-bit Windows the exports use the standard calling convention (__stdcall)
 * and are found by their undecorated names; on Linux they use the default C convention.
 * Texts the library takes or hands back are 8-bit: the system's ANSI code page on
 * Windows (GBK on a Chinese system), GBK in the record on Linux (paths there are UTF-8).
 * Texts copied into a caller's buffer (paths, Base64 text) carry no terminating zero:
 * pass a zero-filled buffer. The IdentityRecord is always copied whole.
 */
#ifndef KESTO_IDCARD_API_H
#define KESTO_IDCARD_API_H

#include <stddef.h>

/* The library's version; the DLL's version resource and the package carry the same. */
#define KESTO_VERSION_MAJOR 1
#define KESTO_VERSION_MINOR 0
#define KESTO_VERSION_PATCH 0
#define KESTO_VERSION_BUILD 1
#define KESTO_VERSION_STRING "1.0.0.1"

/* The four entry points Windows calls on a COM server (DllRegisterServer, DllUnregisterServer,
 * DllGetClassObject, DllCanUnloadNow) are declared only for a program that defines
 * KESTO_WITH_REGISTRATION before including this header; on Windows their declarations come
 * from <objbase.h> and <olectl.h>, which no other program needs to pull in. */
#if defined(KESTO_WITH_REGISTRATION) && defined(_WIN32)
#include <objbase.h>
#include <olectl.h>
#endif

/* Calling convention of every export. */
#if defined(_WIN32) && !defined(_WIN64)
#define KESTO_CALL __stdcall
#else
#define KESTO_CALL
#endif

/* Visibility: exported from the built library, plain declarations for a static test build. */
#if defined(KESTO_STATIC)
#define KESTO_API
#elif defined(_WIN32)
#if defined(KESTO_BUILDING_LIBRARY)
#define KESTO_API /* the .def file names the exports */
#else
#define KESTO_API __declspec(dllimport)
#endif
#else
#define KESTO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ---------------------------------------------------------------------- */

#define KESTO_OK 0                 /* success (discovery: no reader found) */
#define KESTO_PHOTO_FAILED 1       /* record filled, but a photo step failed: no photo path */
#define KESTO_E_DIRECTORY (-1)     /* Kesto_SetPhotoPath mode 2: directory cannot be made current */
#define KESTO_E_DECODER (-7)       /* the photo decoder reported failure */
#define KESTO_E_NO_SOURCE (-9)     /* the image file to convert does not exist */
#define KESTO_E_FILE_READ (-11)    /* Kesto_PhotoToStrBase64: the file cannot be opened or read whole */
#define KESTO_E_FILE_WRITE (-12)   /* Kesto_StrBase64ToPhoto: the photo file cannot be created or written */
#define KESTO_E_BAD_LENGTH (-13)   /* Base64 exports: negative text length, or a null pointer argument */

#define KESTO_READER_OK 0x90          /* reader status: success */
#define KESTO_READER_CARD_FOUND 0x9F  /* reader status of the card search: a card is there */
#define KESTO_READER_UNREACHABLE 0x01 /* no reader answers; Linux: also each reader call while its library is missing */

/* ---- The caller's record ---------------------------------------------------------- */

/* 547 bytes, byte-packed. Every text is zero-terminated inside its slot, zero-filled after. */
#pragma pack(push, 1)
typedef struct IdentityRecord {
    char Name[32];           /* holder's name, at most 30 bytes */
    char Sex[6];             /* sex code (one digit) or its word */
    char Nation[20];         /* nation code (two digits) or the nation's name */
    char Born[18];           /* date of birth, YYYYMMDD or styled */
    char Address[72];        /* address, at most 70 bytes */
    char IdNumber[38];       /* identity number */
    char Authority[32];      /* issuing authority */
    char UserLifeBegin[18];  /* first day of validity */
    char UserLifeEnd[18];    /* last day of validity, the card's text, or a computed end */
    char Reserved[38];       /* always zero */
    char PhotoFileName[255]; /* path of the photo file the read produced; empty if none */
} IdentityRecord;
#pragma pack(pop)

/* The layout checked at compile time: static_assert in C++11, _Static_assert in C11, and an
 * array of negative size otherwise (C89, and C++ before 11). MSVC's C accepts static_assert
 * only with <assert.h>, so C never uses it. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201103L))
#define KESTO_STATIC_ASSERT(c, m) static_assert(c, m)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define KESTO_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
#define KESTO_ASSERT_NAME2(l) kesto_static_assert_##l
#define KESTO_ASSERT_NAME(l) KESTO_ASSERT_NAME2(l)
#define KESTO_STATIC_ASSERT(c, m) typedef char KESTO_ASSERT_NAME(__LINE__)[(c) ? 1 : -1]
#endif
KESTO_STATIC_ASSERT(sizeof(IdentityRecord) == 547, "IdentityRecord is 547 bytes");
KESTO_STATIC_ASSERT(offsetof(IdentityRecord, Name) == 0, "Name at 0");
KESTO_STATIC_ASSERT(offsetof(IdentityRecord, Sex) == 32, "Sex at 32");
KESTO_STATIC_ASSERT(offsetof(IdentityRecord, Nation) == 38, "Nation at 38");
KESTO_STATIC_ASSERT(offsetof(IdentityRecord, Born) == 58, "Born at 58");
KESTO_STATIC_ASSERT(offsetof(IdentityRecord, Address) == 76, "Address at 76");
KESTO_STATIC_ASSERT(offsetof(IdentityRecord, IdNumber) == 148, "IdNumber at 148");
KESTO_STATIC_ASSERT(offsetof(IdentityRecord, Authority) == 186, "Authority at 186");
KESTO_STATIC_ASSERT(offsetof(IdentityRecord, UserLifeBegin) == 218, "UserLifeBegin at 218");
KESTO_STATIC_ASSERT(offsetof(IdentityRecord, UserLifeEnd) == 236, "UserLifeEnd at 236");
KESTO_STATIC_ASSERT(offsetof(IdentityRecord, Reserved) == 254, "Reserved at 254");
KESTO_STATIC_ASSERT(offsetof(IdentityRecord, PhotoFileName) == 292, "PhotoFileName at 292");

/* ---- COM self-registration -------------------------------------------------------- */

/* Declared only where KESTO_WITH_REGISTRATION is defined (see the top of this file). */
#if defined(KESTO_WITH_REGISTRATION) && !defined(_WIN32)
/* Registers the type library: 0, or 0x80040200 (always on Linux, which has no registrar). */
KESTO_API int KESTO_CALL DllRegisterServer(void);
/* Removes the type library's registration: 0 (also when it was never registered), or 0x80040200. */
KESTO_API int KESTO_CALL DllUnregisterServer(void);
/* Sets *object to null and returns 0x80040111: the library has no COM classes. */
KESTO_API int KESTO_CALL DllGetClassObject(const void* classId, const void* interfaceId, void** object);
/* Returns 0: the library holds no COM objects and may be unloaded. */
KESTO_API int KESTO_CALL DllCanUnloadNow(void);
#endif

/* ---- Reader pass-through: the reader's 0x90 comes back as 0, every other status unchanged */

/* Opens a reader port (1-16 serial, 1001-1016 USB). */
KESTO_API int KESTO_CALL Kesto_OpenPort(int port);
/* Closes a reader port. */
KESTO_API int KESTO_CALL Kesto_ClosePort(int port);
/* Reads the serial line's rate into *baudRate; on success the library remembers it. */
KESTO_API int KESTO_CALL Kesto_GetCOMBaud(int port, unsigned int* baudRate);
/* Changes the serial line's rate; on success the library remembers the new rate. */
KESTO_API int KESTO_CALL Kesto_SetCOMBaud(int port, unsigned int currentBaud, unsigned int newBaud);
/* Sets the largest radio frame the reader uses. */
KESTO_API int KESTO_CALL Kesto_SetMaxRFByte(int port, int maxRFByte, int openFlag);
/* Resets the security module. */
KESTO_API int KESTO_CALL Kesto_ResetSAM(int port, int openFlag);
/* Queries the security module's status. */
KESTO_API int KESTO_CALL Kesto_GetSAMStatus(int port, int openFlag);
/* Reads the security module's ID as bytes. */
KESTO_API int KESTO_CALL Kesto_GetSAMID(int port, unsigned char* samId, int openFlag);
/* Reads the security module's ID as text. */
KESTO_API int KESTO_CALL Kesto_GetSAMIDToStr(int port, char* samIdText, int openFlag);
/* Looks for a card: 0 when the reader reports a card (0x9F), 144 when it reports 0x90. */
KESTO_API int KESTO_CALL Kesto_StartFindIDCard(int port, unsigned char* manageInfo, int openFlag);
/* Selects the card found. */
KESTO_API int KESTO_CALL Kesto_SelectIDCard(int port, unsigned char* manageInfo, int openFlag);
/* Reads the card's raw text and compressed photo into the caller's buffers. */
KESTO_API int KESTO_CALL Kesto_ReadBaseMsg(int port, unsigned char* text, unsigned int* textLength,
                                           unsigned char* photo, unsigned int* photoLength, int openFlag);
/* Reads the card's raw text and compressed photo into files. */
KESTO_API int KESTO_CALL Kesto_ReadBaseMsgToFile(int port, const char* textFile, unsigned int* textLength,
                                                 const char* photoFile, unsigned int* photoLength,
                                                 int openFlag);
/* Reads the card's appended message (a newer address). */
KESTO_API int KESTO_CALL Kesto_ReadNewAppMsg(int port, unsigned char* appMessage,
                                             unsigned int* appMessageLength, int openFlag);
/* Reads raw text, compressed photo and fingerprint data into the caller's buffers. */
KESTO_API int KESTO_CALL Kesto_ReadBaseFPMsg(int port, unsigned char* text, unsigned int* textLength,
                                             unsigned char* photo, unsigned int* photoLength,
                                             unsigned char* fingerprint, unsigned int* fingerprintLength,
                                             int openFlag);
/* Reads raw text, compressed photo and fingerprint data into files. */
KESTO_API int KESTO_CALL Kesto_ReadBaseFPMsgToFile(int port, const char* textFile, unsigned int* textLength,
                                                   const char* photoFile, unsigned int* photoLength,
                                                   const char* fingerprintFile,
                                                   unsigned int* fingerprintLength, int openFlag);

/* ---- Discovery -------------------------------------------------------------------- */

/* Finds a reader on USB ports 1001-1016, then serial ports 1-16: the port, or 0 for none. */
KESTO_API int KESTO_CALL Kesto_FindReader(void);
/* Finds a reader on USB ports 1001-1016: the port, or 0 for none. */
KESTO_API int KESTO_CALL Kesto_FindUSBReader(void);

/* ---- Reads ------------------------------------------------------------------------ */

/* Reads the selected card into *record (547 bytes) and writes the photo file PhotoType asks for:
 * 0, 1 (a photo step failed), the conversion's result (-9), or the reader's status (record
 * untouched). */
KESTO_API int KESTO_CALL Kesto_ReadMsg(int port, int openFlag, IdentityRecord* record);
/* As Kesto_ReadMsg, and saves the fingerprint data to "<base path>_FP.WLT", whose path goes to
 * fingerprintPath (zero-filled, at least 258 bytes; no terminator written): the read's result,
 * 1 when the card has fingerprint data that no whole file holds. */
KESTO_API int KESTO_CALL Kesto_ReadFPMsg(int port, int openFlag, IdentityRecord* record,
                                         char* fingerprintPath);

/* ---- Presentation options (stored unchecked; in force when greater than 0): return 0 */

/* Sex as a word (男, 女, 未知) instead of its code. */
KESTO_API int KESTO_CALL Kesto_SetSexType(int sexType);
/* Nation as its name; 2 adds the suffix 族. */
KESTO_API int KESTO_CALL Kesto_SetNationType(int nationType);
/* Style of the date of birth: 1 YYYY年MM月DD日, 2 YYYY.MM.DD, 3 YYYY-MM-DD, 4 YYYY/MM/DD, 5+ as is. */
KESTO_API int KESTO_CALL Kesto_SetBornType(int bornType);
/* Style of the first day of validity (styles as for Kesto_SetBornType). */
KESTO_API int KESTO_CALL Kesto_SetUserLifeBType(int userLifeBType);
/* Style of the last day of validity; longTermType > 0 replaces a non-date end by begin + 50 years. */
KESTO_API int KESTO_CALL Kesto_SetUserLifeEType(int userLifeEType, int longTermType);

/* ---- Photo settings --------------------------------------------------------------- */

/* Photo output: 0 BMP, 1 JPEG, 2 Base64 text, 3 compressed only, 4 none; others as 0. Returns 0. */
KESTO_API int KESTO_CALL Kesto_SetPhotoType(int photoType);
/* Photo base name: 0 "tmp", 1 Name, 2 IdNumber, 3 Name_IdNumber, 4 the custom name; others "tmp". */
KESTO_API int KESTO_CALL Kesto_SetPhotoName(int nameType);
/* As Kesto_SetPhotoName; with nameType 4 also stores customName as the custom name. Returns 0. */
KESTO_API int KESTO_CALL Kesto_SetPhotoNameEx(int nameType, const char* customName);
/* Photo directory: 0 the fallback, 1 the executable's directory, 2 path (-1 and the fallback
 * when it cannot be made the current directory), others unchanged. Returns 0 or -1. */
KESTO_API int KESTO_CALL Kesto_SetPhotoPath(int mode, const char* path);

/* ---- Photo conversions ------------------------------------------------------------ */

/* Decodes a compressed photo file into a BMP beside it: 0, -7, or the decoder's own result. */
KESTO_API int KESTO_CALL Kesto_GetBmp(int port, const char* wltPath);
/* Converts an image file; the destination's extension picks the encoder: -9 when bmpPath does
 * not exist, else 0 (also when nothing could be written; the destination is then as it was). */
KESTO_API int KESTO_CALL Kesto_BmpToJpeg(const char* bmpPath, const char* jpegPath);
/* The largest file Kesto_PhotoToStrBase64 encodes (64 MiB, far above any photo). */
#define KESTO_MAX_BASE64_FILE_BYTES (64 * 1024 * 1024)
/* Puts the Base64 text of a file into text (no terminator) and its length into *textLength:
 * 0, or KESTO_E_FILE_READ (no regular file, larger than KESTO_MAX_BASE64_FILE_BYTES, or not
 * readable whole) / KESTO_E_BAD_LENGTH with both buffers untouched. */
KESTO_API int KESTO_CALL Kesto_PhotoToStrBase64(char* text, int* textLength, const char* photoPath);
/* Decodes textLength characters of Base64 text into the fixed photo file ("C:\temp.jpg", on
 * Linux "/tmp/temp.jpg"), whose path goes to photoPath (zero-filled, 16 bytes; no terminator
 * written): 0, KESTO_E_BAD_LENGTH or KESTO_E_FILE_WRITE (photoPath untouched, no partly
 * written file left; on Linux also when another user owns the file). */
KESTO_API int KESTO_CALL Kesto_StrBase64ToPhoto(const char* text, int textLength, char* photoPath);

#ifdef __cplusplus
}
#endif

#endif /* KESTO_IDCARD_API_H */

/*
 * KestoCardText: the card's 256-byte text block (as Kesto_ReadBaseMsg hands it out) read by
 * its card type, as one UTF-8 JSON object. One export, plain C types, no state: load it with
 * ctypes or any foreign-function interface.
 *
 * {"card_type": "resident" | "foreign_permanent_2017" | "hk_macao_taiwan" | "foreign_permanent_2023",
 *  the type's fields by name (UTF-8, trailing spaces removed),
 *  "raw_text_base64": the whole block, for a type whose fields are not decoded,
 *  "warnings": [{"field", "code", "message"}, ...] only when something does not check out}
 */
#ifndef KESTO_CARD_TEXT_H
#define KESTO_CARD_TEXT_H

/* The calling convention of every export of the project: __stdcall on 32-bit Windows. */
#if defined(_WIN32) && !defined(_WIN64)
#define KESTO_CARD_CALL __stdcall
#else
#define KESTO_CARD_CALL
#endif

#if defined(KESTO_STATIC)
#define KESTO_CARD_API
#elif defined(_WIN32)
#if defined(KESTO_BUILDING_LIBRARY)
#define KESTO_CARD_API /* the .def file names the export */
#else
#define KESTO_CARD_API __declspec(dllimport)
#endif
#else
#define KESTO_CARD_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KESTO_CARD_E_ARGUMENT (-1) /* null text or json, textBytes below 256, negative jsonBytes */
#define KESTO_CARD_E_BUFFER (-2)   /* the JSON and its terminator do not fit jsonBytes; nothing written */
#define KESTO_CARD_E_MEMORY (-3)   /* out of memory */
#define KESTO_CARD_JSON_MAX 4096   /* a json buffer of this size always holds the result */

/* Reads the first 256 bytes of text (textBytes may be larger, e.g. the reader's 512-byte area)
 * and writes the JSON with a terminating zero into json: its length in bytes, or a negative
 * KESTO_CARD_E_ code with nothing written. */
KESTO_CARD_API int KESTO_CARD_CALL KestoCard_DescribeJson(const unsigned char* text, int textBytes, char* json,
                                                          int jsonBytes);

#ifdef __cplusplus
}
#endif

#endif /* KESTO_CARD_TEXT_H */

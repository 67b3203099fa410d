/*
 * Control interface of the reader simulator (sdtapi stand-in) and of the photo decoder
 * stand-in (WltRS stand-in). Exported beside the reader functions, plain C calling
 * convention, so that tests and tools can drive the simulated reader.
 */
#ifndef KESTO_SIM_CONTROL_H
#define KESTO_SIM_CONTROL_H

#if defined(_WIN32)
#define SIM_API __declspec(dllimport)
#else
#define SIM_API __attribute__((visibility("default")))
#endif
#if defined(KESTO_SIM_BUILDING)
#undef SIM_API
#if defined(_WIN32)
#define SIM_API __declspec(dllexport)
#else
#define SIM_API __attribute__((visibility("default")))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Reader simulator (sdtapi) ---------------------------------------------------- */

/* Loads the card fixture at path (replacing the card served). 0 on success; otherwise -1 and
 * Sim_LastError tells why (fixture, line and field named). */
SIM_API int Sim_LoadCard(const char* path);
/* The message of the last failed Sim_LoadCard, zero-terminated. */
SIM_API const char* Sim_LastError(void);
/* Removes the card: the reader answers, but finds no card. */
SIM_API void Sim_RemoveCard(void);
/* Unplugs the reader: no port answers (0x01), open ports are closed. */
SIM_API void Sim_Unplug(void);
/* Plugs the reader back in: its ports answer again, all of them closed. */
SIM_API void Sim_Plug(void);
/* Whether the card search answers "card found" again for a card that stays on the reader after
 * it was read (1, the default) or only until its first read (0). */
SIM_API void Sim_SetSearchRepeats(int repeats);
/* Runs the reader script at path (sim/README.md), its clock starting now. 0 on success; -1 and
 * Sim_LastError otherwise, the reader as it was. */
SIM_API int Sim_LoadScript(const char* path);

/* Forces the status that function (e.g. "SDT_OpenPort") returns on port (-1: every port),
 * until Sim_Reset. A forced status replaces the function's work: nothing is written. */
SIM_API void Sim_ForceStatus(const char* function, int port, int status);
/* Forces the length the reader reports for "text", "photo" or "fingerprint" (-1: the real
 * one). The bytes written into the caller's area never exceed the area's size. */
SIM_API void Sim_ForceLength(const char* which, int length);
/* Replaces the 512-byte text area the reader hands out with these bytes (n <= 512; the rest
 * zero); pass null to go back to the card's text. */
SIM_API void Sim_SetRawTextArea(const unsigned char* bytes, int n);
/* Whether SDT_GetCOMBaud writes the rate into the caller's variable (default 1). */
SIM_API void Sim_SetBaudWrites(int writes);

/* Copies the ordered call log, one call a line: "SDT_Name arg1 arg2 ... -> status\n", integers
 * in decimal, pointers as "ptr" or "null". Returns the log's full length in bytes; at most
 * size - 1 bytes are copied and the copy is zero-terminated. */
SIM_API int Sim_GetLog(char* buffer, int size);
/* Clears the log only. */
SIM_API void Sim_ClearLog(void);

/* Back to the start: the sample card (or KESTO_SIM_CARD), reader plugged in, search repeating,
 * no forced statuses or lengths, baud written, empty log, every port closed; KESTO_SIM_SCRIPT
 * run again from its start. */
SIM_API void Sim_Reset(void);

/* ---- Photo decoder stand-in (WltRS) ----------------------------------------------- */

/* Forces GetBmp's result (the decoder then writes nothing); enabled 0 goes back to decoding. */
SIM_API void WltSim_ForceResult(int enabled, int result);
/* Copies the log of GetBmp calls, one a line: "GetBmp <path> <kind> -> result\n"; as Sim_GetLog. */
SIM_API int WltSim_GetLog(char* buffer, int size);
/* No forced result, empty log. */
SIM_API void WltSim_Reset(void);

#ifdef __cplusplus
}
#endif

#endif /* KESTO_SIM_CONTROL_H */

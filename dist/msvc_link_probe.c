/* Linked by lld-link against the MSVC import library alone, with no C run-time: exits 0 when
 * the DLL, bound through that library, finds the simulated reader on its USB port. */
__declspec(dllimport) int __stdcall Kesto_FindReader(void);

int mainCRTStartup(void) { return Kesto_FindReader() == 1001 ? 0 : 1; }

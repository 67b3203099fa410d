/* A program's use of the public header, compiled as C89, C11 and C++ by every compiler the
 * header is meant for (header_check.cmake). */
#include "KestoIDCardAPI.h"

#ifdef KESTO_WITH_REGISTRATION
long kesto_header_registration(void) {
    return (long)DllRegisterServer() + (long)DllUnregisterServer() + (long)DllCanUnloadNow();
}
#else
/* Compiles only while the header leaves out the COM headers, which declare IUnknown. */
typedef int IUnknown;
#endif

int kesto_header_read(void) {
    IdentityRecord record;
    char version[] = KESTO_VERSION_STRING;
    return Kesto_ReadMsg(1001, 0, &record) + KESTO_VERSION_MAJOR + (int)sizeof version;
}

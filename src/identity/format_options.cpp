// The presentation options' setters: each stores its value unchecked and returns 0.
#include "reader/library_state.h"

extern "C" {

KESTO_API int KESTO_CALL Kesto_SetSexType(int sexType) {
    kesto::StateLock lock;
    kesto::g_state.SexType = sexType;
    return 0;
}

// Any positive value makes a read replace the code with a name; only 2 adds the suffix.
KESTO_API int KESTO_CALL Kesto_SetNationType(int nationType) {
    kesto::StateLock lock;
    kesto::g_state.NationType = nationType;
    return 0;
}

// A style above 4 still rewrites the date, keeping its first eight bytes unseparated.
KESTO_API int KESTO_CALL Kesto_SetBornType(int bornType) {
    kesto::StateLock lock;
    kesto::g_state.BornType = bornType;
    return 0;
}

KESTO_API int KESTO_CALL Kesto_SetUserLifeBType(int userLifeBType) {
    kesto::StateLock lock;
    kesto::g_state.UserLifeBType = userLifeBType;
    return 0;
}

KESTO_API int KESTO_CALL Kesto_SetUserLifeEType(int userLifeEType, int longTermType) {
    kesto::StateLock lock;
    // One lock covers both stores, so a read cannot pair one new value with one old.
    kesto::g_state.UserLifeEType = userLifeEType;
    kesto::g_state.LongTermType = longTermType;
    return 0;
}

}  // extern "C"

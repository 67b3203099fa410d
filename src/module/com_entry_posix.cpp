// The four COM entry point names, so that both builds export the same table; their answers
// are those of a system without a type-library registrar.
#define KESTO_WITH_REGISTRATION  // the COM entry points are declared for this file
#include "KestoIDCardAPI.h"
#include "registration/self_registration.h"

namespace registration = kesto::registration;

extern "C" {

KESTO_API int KESTO_CALL DllRegisterServer(void) {
    return registration::RegisterServer(registration::PlatformRegistrationServices());
}

KESTO_API int KESTO_CALL DllUnregisterServer(void) {
    return registration::UnregisterServer(registration::PlatformRegistrationServices());
}

KESTO_API int KESTO_CALL DllGetClassObject(const void*, const void*, void** object) {
    return registration::GetClassObject(object);
}

KESTO_API int KESTO_CALL DllCanUnloadNow(void) { return registration::CanUnloadNow(); }

}  // extern "C"

// The module's COM entry points, with the types <objbase.h> declares for them.
#include <windows.h>
#include <objbase.h>

#include "KestoIDCardAPI.h"
#include "registration/self_registration.h"

namespace registration = kesto::registration;

STDAPI DllRegisterServer() {
    return registration::RegisterServer(registration::PlatformRegistrationServices());
}

STDAPI DllUnregisterServer() {
    return registration::UnregisterServer(registration::PlatformRegistrationServices());
}

STDAPI DllGetClassObject(REFCLSID, REFIID, LPVOID* object) { return registration::GetClassObject(object); }

STDAPI DllCanUnloadNow() { return registration::CanUnloadNow(); }

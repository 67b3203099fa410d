// The DLL's entry: the run-time has built the static objects before this runs.
#include <windows.h>

#include "photo/jpeg_conversion.h"
#include "reader/library_frame.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return kesto::OnProcessAttach() ? TRUE : FALSE;
        case DLL_PROCESS_DETACH:
            kesto::OnProcessDetach();
            kesto::StopImagingAtUnload();
            break;
        default:
            break;
    }
    return TRUE;
}

// The shared object's load and unload hooks; the static objects are built before these run.

#include "photo/jpeg_conversion.h"
#include "platform/posix/reader_libraries_posix.h"
#include "reader/library_frame.h"

namespace {
__attribute__((constructor)) void OnLoad() {
    // First, as Windows binds a DLL's imports before any of its code runs.
    kesto::platform::BindReaderLibraries();
    // A refused load has no loader-level way out on POSIX; nothing here can fail.
    kesto::OnProcessAttach();
}
__attribute__((destructor)) void OnUnload() {
    kesto::OnProcessDetach();
    kesto::StopImagingAtUnload();
    kesto::platform::UnbindReaderLibraries();
}
}  // namespace

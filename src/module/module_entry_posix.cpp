// The shared object's load and unload hooks; the static objects are built before these run.

#include "reader/library_frame.h"

namespace {
__attribute__((constructor)) void OnLoad() {
    // A refused load has no loader-level way out on POSIX; nothing here can fail.
    kesto::OnProcessAttach();
}
__attribute__((destructor)) void OnUnload() { kesto::OnProcessDetach(); }
}  // namespace

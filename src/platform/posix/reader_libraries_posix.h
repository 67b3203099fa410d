// The reader's command library and photo decoder, loaded at run time on POSIX, so that a
// program linked to this library starts without them. The calls of abi/sdtapi.h and
// abi/wltrs.h are defined here and go to the loaded functions; while a library is missing
// (or lacks one of its functions) its calls answer as an absent reader or a failing decoder:
// KESTO_READER_UNREACHABLE, and 0 from GetBmp.
#pragma once

namespace kesto::platform {

// Loads both libraries once: libsdtapi.so and libWltRS.so by name through the loader's path,
// then from each folder of reader_library_places.h. Called at load, as the loader binds a
// DLL's imports; the first reader call does it otherwise (a program linking the static build).
void BindReaderLibraries();

// Releases them at unload; the calls then answer as absent ones.
void UnbindReaderLibraries();

}  // namespace kesto::platform

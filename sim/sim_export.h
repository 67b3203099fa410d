// Export marking of the stand-ins' reader and decoder functions. On Windows the .def files
// name them undecorated; on Linux they are the default-visibility symbols of a library built
// with hidden visibility.
#pragma once

#if defined(_WIN32)
#define SIM_EXPORT
#else
#define SIM_EXPORT __attribute__((visibility("default")))
#endif

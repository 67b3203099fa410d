// What the test process holds of the system: open handles, heap in use, resident memory, and
// the names in a folder; for the soak and thread tests, which check that reads give back
// everything they take.
#pragma once

#include <cstddef>
#include <set>
#include <string>

namespace kesto_test {

// Open file descriptors (Linux, from /proc/self/fd) or handles (Windows); -1 if unknown.
long OpenHandleCount();

// True under AddressSanitizer or valgrind, whose allocators hold freed blocks back for a
// while: there the heap and resident figures say nothing about the program's own use.
bool UnderMemoryTool();

// Bytes the C heap has handed out and not yet taken back (glibc's mallinfo2, the C run-time's
// heap walk on Windows); 0 where that cannot be told (also under a memory tool).
std::size_t HeapBytesInUse();

// The process's resident memory in bytes; 0 where that cannot be told (also under a memory tool).
std::size_t ResidentBytes();

// The names of the entries in a folder, "." and ".." left out, as the system spells them
// (the ANSI code page on Windows).
std::set<std::string> FolderEntries(const std::string& folder);

}  // namespace kesto_test

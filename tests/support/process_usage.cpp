/*
 * Measures the running process by asking the operating system and the C run-time, with a Windows
 * and a POSIX body for each figure. The heap and resident figures first consult UnderMemoryTool
 * and become 0 under such a tool, so a before-and-after comparison sees no growth there. Nothing
 * is remembered between calls: callers keep their own earlier figures to compare.
 */
#include "support/process_usage.h"

#ifdef _WIN32
#define PSAPI_VERSION 2  // GetProcessMemoryInfo from kernel32, no psapi import
#include <windows.h>
#include <malloc.h>
#include <psapi.h>
#else
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

#if defined(__SANITIZE_ADDRESS__)
// Some compilers announce AddressSanitizer by a macro, Clang through __has_feature. That test is
// nested in its own #if because a preprocessor lacking __has_feature could not parse it.
#define KESTO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTO_TEST_ASAN 1
#endif
#endif

namespace kesto_test {

bool UnderMemoryTool() {
#if defined(KESTO_TEST_ASAN)
    return true;
#elif defined(_WIN32)
    return false;
#else
    // valgrind preloads its own allocator into the program it runs.
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
#endif
}

#ifdef _WIN32

long OpenHandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return static_cast<long>(count);
    // Wine answers 0 here: count the handle values the system still knows instead.
    long known = 0;
    // Handle values are multiples of four, so this probes 4, 8 and so on up to 0xFFFC; a handle
    // above that range is not counted.
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++known;
    }
    return known;
}

std::size_t HeapBytesInUse() {
    if (UnderMemoryTool()) return 0;
    std::size_t used = 0;
    _HEAPINFO entry = {};
    // The zeroed entry starts the walk at the first block and each call moves it on. Any result
    // but _HEAPOK, the normal end or an error, stops the loop with the sum so far.
    while (_heapwalk(&entry) == _HEAPOK)
        if (entry._useflag == _USEDENTRY) used += entry._size;
    return used;
}

std::size_t ResidentBytes() {
    if (UnderMemoryTool()) return 0;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}

std::set<std::string> FolderEntries(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") names.insert(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

#else

long OpenHandleCount() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    long count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    // With descriptors 0, 1 and 2 open, opendir adds a fourth, so the count of 4 becomes 3.
    return count - 1;  // the descriptor of the listing itself
}

std::size_t HeapBytesInUse() {
    if (UnderMemoryTool()) return 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    // mallinfo2 came with glibc 2.33; the older mallinfo counts in int, which overflows on large
    // heaps.
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

std::size_t ResidentBytes() {
    if (UnderMemoryTool()) return 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    int fields = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    if (fields != 2) return 0;
    // statm counts in pages: 500 resident pages of 4096 bytes give 2048000.
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::set<std::string> FolderEntries(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
    return names;
}

#endif

}  // namespace kesto_test

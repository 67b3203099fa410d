/*
 * Loads the library at run time and finds its exports by name. All methods share handle_: Open
 * sets it, Close clears it and Lookup reads it, so a function pointer is good only until Reload or
 * the destructor unloads the module.
 */
#include "support/loaded_library.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "support/test_paths.h"

namespace kesto_test {

std::string LoadedLibrary::FileName() {
#ifdef _WIN32
    return "KestoIDCardAPI.dll";
#else
    return "libKestoIDCardAPI.so";
#endif
}

LoadedLibrary::LoadedLibrary() : LoadedLibrary(ProgramDirectory() + PathSeparator() + FileName()) {}

LoadedLibrary::LoadedLibrary(const std::string& path) : path_(path) { Open(); }

LoadedLibrary::~LoadedLibrary() { Close(); }

void LoadedLibrary::Reload() {
    Close();
    Open();
}

// The assertion leaves only this function: a constructor still completes after a failed load, with
// handle_ null.
void LoadedLibrary::Open() {
#ifdef _WIN32
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path_.c_str()));
#else
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    ASSERT_NE(handle_, nullptr) << "cannot load " << path_;
}

void LoadedLibrary::Close() {
    if (handle_ == nullptr) return;
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
}

// Returns a generic function pointer for Get to cast; a missing name records a test failure and
// gives null.
void (*LoadedLibrary::Lookup(const char* name) const)() {
    void (*fn)() = nullptr;
#ifdef _WIN32
    fn = reinterpret_cast<void (*)()>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
    fn = reinterpret_cast<void (*)()>(dlsym(handle_, name));
#endif
    EXPECT_NE(fn, nullptr) << "export " << name << " not found";
    return fn;
}

}  // namespace kesto_test

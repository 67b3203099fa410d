// The built library loaded as an application loads it: by file name from the folder of the
// test program, its exports looked up by their undecorated names.
#pragma once

#include <string>

#include "KestoIDCardAPI.h"

namespace kesto_test {

class LoadedLibrary {
public:
    LoadedLibrary();  // loads the product; a test fails if it cannot
    explicit LoadedLibrary(const std::string& path);  // loads another build of it
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // The system's handle of the loaded module (HMODULE, or dlopen's handle).
    void* handle() const { return handle_; }
    // Unloads and loads again: every field is back at its load value.
    void Reload();

    template <typename Fn>
    Fn Get(const char* name) const {
        return reinterpret_cast<Fn>(Lookup(name));
    }

    static std::string FileName();

private:
    void Open();
    void Close();
    void (*Lookup(const char* name) const)();
    std::string path_;
    void* handle_ = nullptr;
};

// Typed look-up by the export's own declaration: Call(lib, Kesto_OpenPort)(1001).
#define KESTO_FN(lib, name) ((lib).Get<decltype(&name)>(#name))

}  // namespace kesto_test

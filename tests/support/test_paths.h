// Where the tests find their programs and data, and scratch folders they may write.
#pragma once

#include <string>

namespace kesto_test {

std::string ProgramPath();  // this program's own file
std::string ProgramDirectory();
char PathSeparator();
// The library's fallback photo directory, "C:" or the program's private folder, and a file
// under it.
std::string FallbackDirectory();
std::string FallbackFile(const std::string& name);
// The sample card fixture that the build copies beside the programs.
std::string SampleCardPath();
// A fresh empty folder under the system's temporary folder; removed with its files by the
// destructor.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& tag);
    ~ScratchDirectory();
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const;

private:
    std::string path_;
};

// Makes a symbolic link at link pointing to target (which need not exist). Under Wine, whose
// own call makes no link, the link is made on the Unix side by ln; false with the reason in
// *why when this system cannot make one.
bool MakeSymbolicLink(const std::string& target, const std::string& link, std::string* why);
// Removes the link itself (under Wine from the Unix side, as Wine's delete would reach its target).
bool RemoveSymbolicLink(const std::string& link);

bool FileExists(const std::string& path);
long FileSize(const std::string& path);  // -1 when the file does not exist
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace kesto_test

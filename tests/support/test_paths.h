// Where the tests find their programs and data, and scratch folders they may write.
#pragma once

#include <string>

namespace kesto_test {

std::string ProgramDirectory();
char PathSeparator();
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

bool FileExists(const std::string& path);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace kesto_test

// A folder for one read's files when the caller keeps none (kesto read without --photo-dir):
// the photo is shown or embedded, and no copy of it stays on the disk. One implementation per
// platform (read_folder_posix.cpp, read_folder_win32.cpp).
#pragma once

#include <string>

namespace kesto_cli {

// Made fresh (an unguessable name that carries the process's id, openable by the user alone)
// in a folder of the user's own: Linux the library's private photo folder, Windows the user's
// temporary folder. Removed with what the read wrote into it when this goes out of scope; a
// run killed before that leaves it to the next one, which first removes such folders of
// processes that no longer run. path() is empty when no such folder can be made (the private
// folder is refused): the read then goes to the library's own folder, which says why.
class ReadFolder {
public:
    ReadFolder();
    ~ReadFolder();
    ReadFolder(const ReadFolder&) = delete;
    ReadFolder& operator=(const ReadFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What names such a folder: this prefix, the pid, '-', a random part.
inline constexpr char kReadFolderPrefix[] = "kesto-read-";

}  // namespace kesto_cli

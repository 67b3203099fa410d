#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/platform.h"
#include "system/read_folder.h"

namespace kesto_cli {

namespace {

// The pid in a read folder's name; 0 for any other name.
pid_t FolderProcess(const char* name) {
    const std::size_t prefix = std::strlen(kReadFolderPrefix);
    if (std::strncmp(name, kReadFolderPrefix, prefix) != 0) return 0;
    pid_t pid = 0;
    std::size_t i = prefix;
    for (; name[i] >= '0' && name[i] <= '9' && i - prefix < 9; ++i) pid = pid * 10 + (name[i] - '0');
    return i > prefix && name[i] == '-' ? pid : 0;
}

// Removes the entry and, for a folder, what it holds, two levels deep (a photo and the
// library's work folder); links are removed, never followed.
void RemoveTree(int parent, const char* name, int depth) {
    if (unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM) || depth == 0) return;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (DIR* dir = fdopendir(fd)) {
        while (dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                RemoveTree(fd, entry->d_name, depth - 1);
        closedir(dir);
    } else {
        close(fd);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

// The private folder, made 0700 when it is not there yet, and open; -1 when it is refused
// (another's, a link, open to others: the names in it could be anyone's) or cannot be made.
int OpenPrivateFolder(const std::string& folder) {
    if (folder.empty()) return -1;
    std::size_t slash = folder.rfind('/');
    std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno == ENOENT) {
        // A fresh account has no ~/.cache yet: made as the library makes it.
        if (mkdir(parent.c_str(), 0700) == 0 || errno == EEXIST) mkdir(folder.c_str(), 0700);
    }
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The read folders of processes that no longer run, and of an earlier process of this pid (a
// container's kesto is often pid 1 each time: this one makes its own after). Trusted by name
// because no one else can make or rename entries in the user's private folder.
void RemoveLeftovers(int folder) {
    int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    while (dirent* entry = readdir(dir)) {
        pid_t pid = FolderProcess(entry->d_name);
        if (pid <= 0 || (pid != getpid() && (kill(pid, 0) == 0 || errno != ESRCH))) continue;
        RemoveTree(folder, entry->d_name, 2);
    }
    closedir(dir);
}

}  // namespace

ReadFolder::ReadFolder() {
    const std::string base = LibraryPhotoFolder();
    int folder = OpenPrivateFolder(base);
    if (folder < 0) return;
    RemoveLeftovers(folder);
    close(folder);
    std::string pattern = base + "/" + kReadFolderPrefix + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;  // 0700, a name no one could take first
}

ReadFolder::~ReadFolder() {
    if (!path_.empty()) RemoveTree(AT_FDCWD, path_.c_str(), 2);
}

}  // namespace kesto_cli

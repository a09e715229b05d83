// The /proc walk behind VisibleWriterHolds: every process directory, every descriptor that
// leads to the file, the access mode of that descriptor's open.

#include "OpenWriters.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kestrova::detail {
namespace {

bool IsNumber(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
    return true;
}

// The access mode of the open behind descriptor `name` of the process whose /proc directory
// is `pidDir`: the "flags:" line of its fdinfo entry, octal. -1 when it cannot be read (the
// process or the descriptor went away).
int AccessMode(int pidDir, const char* name) {
    const std::string path = std::string("fdinfo/") + name;
    const int info = openat(pidDir, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (info < 0) return -1;
    char text[512];
    const ssize_t got = read(info, text, sizeof text - 1);
    close(info);
    if (got <= 0) return -1;
    text[got] = '\0';
    const char* flags = std::strstr(text, "flags:");
    if (flags == nullptr) return -1;
    return static_cast<int>(std::strtol(flags + 6, nullptr, 8) & O_ACCMODE);
}

// Whether process directory `pidDir` has a descriptor open for writing on (device, inode).
bool ProcessWrites(int pidDir, dev_t device, ino_t inode) {
    const int fdDir = openat(pidDir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0) return false;  // another user's process, or gone
    DIR* entries = fdopendir(fdDir);
    if (entries == nullptr) {
        close(fdDir);
        return false;
    }
    bool writes = false;
    while (const dirent* entry = readdir(entries)) {
        if (!IsNumber(entry->d_name)) continue;
        struct stat target {};
        // The entry is a link to the open file; stat follows it (also to a deleted file).
        if (fstatat(fdDir, entry->d_name, &target, 0) != 0) continue;
        if (target.st_dev != device || target.st_ino != inode) continue;
        const int mode = AccessMode(pidDir, entry->d_name);
        if (mode == O_WRONLY || mode == O_RDWR) {
            writes = true;
            break;
        }
    }
    closedir(entries);
    return writes;
}

}  // namespace

bool VisibleWriterHolds(int fd) {
    struct stat file {};
    if (fstat(fd, &file) != 0) return false;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    bool held = false;
    while (const dirent* entry = readdir(proc)) {
        if (!IsNumber(entry->d_name)) continue;
        const int pidDir = openat(dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pidDir < 0) continue;
        held = ProcessWrites(pidDir, file.st_dev, file.st_ino);
        close(pidDir);
        if (held) break;
    }
    closedir(proc);
    return held;
}

}  // namespace kestrova::detail

// Replacing a file whole (see AtomicWrite.h).
#include "AtomicWrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrova {

std::string WriteFileAtomically(const std::string& path, std::string_view text,
                                Durability durability, mode_t mode) {
    // A name of this process's own: another process saving at the same time has its own.
    std::string temp = path + "." + std::to_string(getpid()) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return std::strerror(errno);
    int error = 0;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (error == 0 && fchmod(fd, mode) != 0) error = errno;
    if (error == 0 && durability == Durability::Sync && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temp.c_str());
        return std::strerror(error);
    }
    return {};
}

}  // namespace kestrova

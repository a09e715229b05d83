#include "FileReading.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "LogLines.h"
#include "OpenWriters.h"
#include "RunTimeError.h"

namespace kestrova {

namespace {

// GNU and XSI strerror_r differ in their result; both give the text of the error.
[[maybe_unused]] const char* ErrorText(const char* result, const char*) {
    return result;
}
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}

std::string Describe(int error) {
    char buffer[256] = {};
    return ErrorText(strerror_r(error, buffer, sizeof buffer), buffer);
}

// While we hold a read lease, another process that opens the file for writing waits until we
// release it (at most /proc/sys/fs/lease-break-time seconds, after which the kernel breaks the
// lease), and the kernel tells us with SIGIO, whose default action would end the process. Our
// read ends and releases the lease on its own, so SIGIO gets a handler that does nothing: a
// handler (unlike SIG_IGN) is not inherited by programs that we start, and SA_RESTART keeps
// interrupted system calls going. A SIGIO handler that someone else installed is left alone.
void SilenceLeaseBreaks() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGIO, nullptr, &current) != 0) return;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
        struct sigaction quiet {};
        quiet.sa_handler = [](int) {};
        quiet.sa_flags = SA_RESTART;
        sigemptyset(&quiet.sa_mask);
        sigaction(SIGIO, &quiet, nullptr);
    });
}

// Opens without blocking, so that a FIFO cannot stall the open.
int OpenForReading(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 || errno != EWOULDBLOCK) return fd;
    // Another process holds a write lease (a file server's oplock, say): a non-blocking open
    // refuses at once where a blocking one waits for the holder to let go. Wait, as a
    // blocking open would, for a regular file.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        errno = EWOULDBLOCK;
        return -1;
    }
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

namespace detail {

OpenedFile::OpenedFile(const std::string& path) : path_(path) {
    fd_ = OpenForReading(path);
    if (fd_ < 0) throw OpenError(path, Describe(errno));
    try {
        struct stat status {};
        if (fstat(fd_, &status) != 0) throw OpenError(path, Describe(errno));
        // Reading a directory fails with EISDIR on Linux too, but only at the read.
        if (S_ISDIR(status.st_mode)) throw OpenError(path, Describe(EISDIR));
        // A FIFO, socket or device may block or never end: only regular files are read.
        if (!S_ISREG(status.st_mode)) throw OpenError(path, "Not a regular file");
        sizeHint_ = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
        const int flags = fcntl(fd_, F_GETFL);
        if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);

        // While we read the file others may read it too, but not write it. Linux has no share
        // modes; a read lease comes closest: it is refused (EAGAIN) while any process, this
        // one included, has the file open for writing, and while we hold it an open for
        // writing waits.
        SilenceLeaseBreaks();
        if (fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
            leased_ = true;
        } else if (errno == EAGAIN || VisibleWriterHolds(fd_)) {
            throw OpenError(path, Describe(EAGAIN));
        }
        // Otherwise (EACCES: not our file and no CAP_LEASE; EINVAL: a filesystem without
        // leases, or leases switched off) no lease keeps writers out. A writer that /proc
        // shows (a process of our own user, any for root) is refused as the lease refuses it;
        // the file is read without the lock when none is seen (writers of other users, or on
        // other machines sharing the filesystem, cannot be seen).
    } catch (...) {
        close(fd_);
        throw;
    }
}

OpenedFile::~OpenedFile() {
    if (leased_) fcntl(fd_, F_SETLEASE, F_UNLCK);
    close(fd_);
}

bool OpenedFile::StartsWithUtf16Mark() const {
    unsigned char mark[2] = {};
    ssize_t got;
    do {
        got = pread(fd_, mark, sizeof mark, 0);
    } while (got < 0 && errno == EINTR);
    return got == 2 && ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF));
}

void OpenedFile::ReadAll(TextBuffer& bytes, std::size_t chunk,
                         const std::function<void(const TextBuffer&)>& onChunk) {
    for (;;) {
        if (bytes.size() == bytes.capacity())
            bytes.reserve(bytes.capacity() + bytes.capacity() / 2 + 4096);
        const std::size_t room = std::min(bytes.capacity() - bytes.size(), chunk);
        const std::size_t got = Read(bytes.data() + bytes.size(), room);
        if (got == 0) return;
        bytes.resize_uninitialized(bytes.size() + got);
        if (onChunk) onChunk(bytes);
    }
}

std::size_t OpenedFile::Read(char* into, std::size_t size) {
    for (;;) {
        const ssize_t got = read(fd_, into, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw OpenError(path_, Describe(errno));
    }
}

}  // namespace detail

TextBuffer ReadFileBytes(const std::string& path) {
    detail::OpenedFile file(path);
    // The size is a hint only: the file may have grown or shrunk since; it is read to its
    // end. One byte more than the size lets the read that meets the end do so without growing.
    TextBuffer bytes(file.SizeHint() + 1);
    file.ReadAll(bytes, std::size_t{1} << 30);
    return bytes;
}

}  // namespace kestrova

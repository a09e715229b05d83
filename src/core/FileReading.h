#pragma once
// Opening and reading a log file in one piece, with the rules of the load command: read-only,
// regular files only, and no other process writing the file while it is read.

#include <cstddef>
#include <functional>
#include <string>

#include "TextBuffer.h"

namespace kestrova::detail {

// A regular file open for reading, under a read lease where the system grants one. Throws
// OpenError with the path as given.
class OpenedFile {
public:
    explicit OpenedFile(const std::string& path);
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile();

    // The open descriptor, for a reader that reads and seeks on its own (an archive's).
    int Descriptor() const { return fd_; }

    // The size the file had at the open; it may change before the read ends.
    std::size_t SizeHint() const { return sizeHint_; }

    // Whether the file starts with a UTF-16 byte-order mark (FF FE or FE FF); reads without
    // moving the file position.
    bool StartsWithUtf16Mark() const;

    // Reads at most `size` bytes into `into`; 0 at the end of the file. Throws OpenError when
    // the read fails.
    std::size_t Read(char* into, std::size_t size);

    // Reads to the end of the file into `bytes`, `chunk` bytes at most per read, and calls
    // `onChunk` after each read with the bytes so far. Throws OpenError when a read fails.
    void ReadAll(TextBuffer& bytes, std::size_t chunk,
                 const std::function<void(const TextBuffer&)>& onChunk = {});

private:
    std::string path_;
    int fd_ = -1;
    bool leased_ = false;
    std::size_t sizeHint_ = 0;
};

}  // namespace kestrova::detail

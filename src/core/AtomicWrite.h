#pragma once
// Replacing a file whole: the text goes to a temporary file of this process's own beside the
// file, which is then renamed over it, so a reader (or another process saving at the same time)
// sees the old file or a new one, never a part of either.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace kestrova {

enum class Durability {
    // No fsync: for files whose damage is found when they are read (a checksum), where a save
    // must not wait for the disk.
    NoSync,
    // The data reach the disk before the rename: after a crash the file is the old one or the
    // new one, whole.
    Sync,
};

// Writes `text` to `path` as above, with permissions `mode` (before the umask is not applied:
// the mode is set on the temporary file). Returns the error's text, or an empty string; on an
// error `path` is left as it was and no temporary file remains.
std::string WriteFileAtomically(const std::string& path, std::string_view text,
                                Durability durability, mode_t mode);

}  // namespace kestrova

#pragma once
// Where the system grants no read lease (a file of another user, a filesystem without leases),
// the processes that hold a file open for writing can still be seen under /proc, as far as
// /proc shows their open files: those of the viewer's own user (all of them for root).

#include <sys/types.h>

namespace kestrova::detail {

// Whether a process whose open files this process may see (itself included) holds the file of
// `fd` open for writing. Looks at every /proc/PID/fd entry that leads to the same file (device
// and inode) and at its open flags in /proc/PID/fdinfo.
bool VisibleWriterHolds(int fd);

}  // namespace kestrova::detail

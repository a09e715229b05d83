// The insight window's read-ahead: the kernel is asked to read the files into the page cache
// (posix_fadvise WILLNEED), nothing is parsed or kept; a page the window's code then touches is
// found in memory. Costs nothing when the files are cached already.

#include "WarmUp.h"

#include <fcntl.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QThreadPool>
#include <fstream>
#include <set>
#include <string>

namespace kestrova::insight {
namespace {

// The Qt libraries mapped into this process, from /proc/self/maps.
std::set<std::string> MappedQtLibraries() {
    std::set<std::string> paths;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (path.find("/libQt6") != std::string::npos) paths.insert(path);
    }
    return paths;
}

void ReadAhead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
}

}  // namespace

void WarmUpInsightWindow() {
    QThreadPool::globalInstance()->start([] {
        for (const std::string& path : MappedQtLibraries()) ReadAhead(path);
        // Where QSettings keeps the organisation's file (opening a QSettings would parse it).
        ReadAhead((QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                   QStringLiteral("/Kestrova/Kestrova.conf"))
                      .toStdString());
    });
}

}  // namespace kestrova::insight

// The insight window's read-ahead: the kernel is asked to read the mapped ranges of the files
// into the page cache (posix_fadvise WILLNEED), nothing is parsed or kept; a page the window's
// code then touches is found in memory. Costs nothing when the files are cached already.

#include "WarmUp.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QThreadPool>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrova::insight {
namespace {

// A file's range mapped into this process.
struct Mapped {
    std::string path;
    off_t offset = 0;
    off_t length = 0;
};

// The file-backed mappings of this process (the program's code, the libraries', fonts already
// open), from /proc/self/maps: "start-end perms offset dev inode path".
std::vector<Mapped> MappedFiles() {
    std::vector<Mapped> mapped;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        // Numbers that do not read give 0 (strtoull throws nothing).
        char* next = nullptr;
        const unsigned long long start = std::strtoull(line.c_str(), &next, 16);
        const unsigned long long end = *next == '-' ? std::strtoull(next + 1, &next, 16) : start;
        std::istringstream fields(next);
        std::string perms, offset;
        fields >> perms >> offset;
        const unsigned long long at = std::strtoull(offset.c_str(), nullptr, 16);
        if (end > start) mapped.push_back({line.substr(slash), off_t(at), off_t(end - start)});
    }
    return mapped;
}

// Mappings larger than this are left alone: ICU's 30 MB of data, of which a window uses little.
constexpr off_t MaxReadAhead = off_t(16) << 20;

void ReadAhead(const std::string& path, off_t offset, off_t length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, offset, length, POSIX_FADV_WILLNEED);
    ::close(fd);
}

void ReadAheadMapped() {
    for (const Mapped& m : MappedFiles())
        if (m.length <= MaxReadAhead && m.path.find(" (deleted)") == std::string::npos)
            ReadAhead(m.path, m.offset, m.length);
}

}  // namespace

void WarmUpInsightWindow() {
    QThreadPool::globalInstance()->start([] {
        ReadAheadMapped();
        // The fonts the window writes with, regular and bold, Chinese included: measuring a
        // text opens (and maps) their files, which are then read ahead as well.
        QFont bold = QGuiApplication::font();
        bold.setBold(true);
        for (const QFont& font : {QGuiApplication::font(), bold})
            QFontMetrics(font).horizontalAdvance(
                QStringLiteral("蜘蛛分析 验证真伪 Kestrova 0123456789"));
        ReadAheadMapped();
        // Not the window's settings file: until the window is opened the program reads no file
        // of its own, only the log the user loads.
    });
}

}  // namespace kestrova::insight

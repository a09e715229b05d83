#include "MemoryBudget.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <sstream>

namespace kestrova {

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

std::function<std::uint64_t()>& Source() {
    static std::function<std::uint64_t()> source;
    return source;
}

std::optional<std::string> ReadAll(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value after `key` at the start of a line ("MemAvailable:", "inactive_file").
std::optional<std::uint64_t> Field(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::istringstream value(line.substr(key.size()));
        std::uint64_t number = 0;
        if (value >> number) return number;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::istringstream value(*text);
    std::uint64_t number = 0;
    if (value >> number) return number;
    return std::nullopt;  // "max", or nothing
}

// The names of a memory cgroup's files: version 2, or the memory controller of version 1.
struct CgroupFiles {
    const char* limit;
    const char* usage;
    const char* activeFile;
    const char* inactiveFile;
};
constexpr CgroupFiles kV2{"/memory.max", "/memory.current", "active_file ", "inactive_file "};
constexpr CgroupFiles kV1{"/memory.limit_in_bytes", "/memory.usage_in_bytes", "total_active_file ",
                          "total_inactive_file "};

// Version 1 writes a number near 2^63 for "no limit".
constexpr std::uint64_t kNoLimitFrom = std::uint64_t{1} << 62;

// What the cgroup at `dir` leaves, when it sets a limit.
std::optional<std::uint64_t> CgroupHeadroom(const std::string& dir, const CgroupFiles& names) {
    const std::optional<std::uint64_t> max = Number(ReadAll(dir + names.limit));
    if (!max || *max >= kNoLimitFrom) return std::nullopt;
    std::uint64_t used = Number(ReadAll(dir + names.usage)).value_or(0);
    if (const std::optional<std::string> stat = ReadAll(dir + "/memory.stat")) {
        const std::uint64_t cache =
            Field(*stat, names.activeFile).value_or(0) + Field(*stat, names.inactiveFile).value_or(0);
        used -= std::min(used, cache);
    }
    return *max - std::min(*max, used);
}

// The least headroom of the group at `path` under `root` and of every group above it.
std::uint64_t LeastHeadroom(const std::string& root, std::string path, const CgroupFiles& names) {
    std::uint64_t least = kUnknown;
    for (;;) {
        while (!path.empty() && path.back() == '/') path.pop_back();
        if (const std::optional<std::uint64_t> headroom = CgroupHeadroom(root + path, names))
            least = std::min(least, *headroom);
        if (path.empty()) return least;
        const std::size_t slash = path.find_last_of('/');
        path.erase(slash == std::string::npos ? 0 : slash);
    }
}

// Whether a version 1 line's controller list ("memory", "cpu,memory") names the memory one.
bool NamesMemory(const std::string& controllers) {
    std::istringstream list(controllers);
    std::string name;
    while (std::getline(list, name, ','))
        if (name == "memory") return true;
    return false;
}

}  // namespace

std::uint64_t SystemAvailableMemory(const std::string& procRoot, const std::string& cgroupRoot) {
    std::uint64_t available = kUnknown;
    if (const std::optional<std::string> meminfo = ReadAll(procRoot + "/meminfo")) {
        if (const std::optional<std::uint64_t> kib = Field(*meminfo, "MemAvailable:"))
            available = *kib * 1024;
    }
    const std::optional<std::string> membership = ReadAll(procRoot + "/self/cgroup");
    if (!membership) return available;
    // Each line is "ID:CONTROLLERS:/path": "0::/path" for version 2, "N:memory:/path" for the
    // memory controller of version 1 (mounted at ROOT/memory).
    std::istringstream lines(*membership);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty())
            available = std::min(available, LeastHeadroom(cgroupRoot, path, kV2));
        else if (NamesMemory(controllers))
            available = std::min(available, LeastHeadroom(cgroupRoot + "/memory", path, kV1));
    }
    return available;
}

void SetMemorySource(std::function<std::uint64_t()> source) { Source() = std::move(source); }

std::uint64_t AvailableMemory() {
    const auto& source = Source();
    return source ? source() : SystemAvailableMemory();
}

void RequireMemory(std::uint64_t bytes) {
    const std::uint64_t available = AvailableMemory();
    if (available < MemoryReserve || bytes > available - MemoryReserve) throw std::bad_alloc();
}

std::uint64_t LoadMemoryNeed(std::uint64_t fileSize, bool decoded) {
    // A line start is 8 bytes; IIS lines run to a few hundred bytes, so 1/16 of the file is
    // room for lines of 128 bytes on average.
    const std::uint64_t starts = fileSize / 16;
    // Decoding writes a second text beside the bytes read (UTF-16 text that is mostly ASCII
    // shrinks, an 8-bit code page's letters grow to two or three bytes).
    return fileSize + starts + (decoded ? fileSize : 0);
}

}  // namespace kestrova

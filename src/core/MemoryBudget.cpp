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

// What the cgroup at `dir` leaves, when it sets a limit.
std::optional<std::uint64_t> CgroupHeadroom(const std::string& dir) {
    const std::optional<std::uint64_t> max = Number(ReadAll(dir + "/memory.max"));
    if (!max) return std::nullopt;
    std::uint64_t used = Number(ReadAll(dir + "/memory.current")).value_or(0);
    if (const std::optional<std::string> stat = ReadAll(dir + "/memory.stat")) {
        const std::uint64_t cache =
            Field(*stat, "active_file ").value_or(0) + Field(*stat, "inactive_file ").value_or(0);
        used -= std::min(used, cache);
    }
    return *max - std::min(*max, used);
}

}  // namespace

std::uint64_t SystemAvailableMemory(const std::string& procRoot, const std::string& cgroupRoot) {
    std::uint64_t available = kUnknown;
    if (const std::optional<std::string> meminfo = ReadAll(procRoot + "/meminfo")) {
        if (const std::optional<std::uint64_t> kib = Field(*meminfo, "MemAvailable:"))
            available = *kib * 1024;
    }
    // cgroup v2: the line "0::/path" names the process's group.
    const std::optional<std::string> membership = ReadAll(procRoot + "/self/cgroup");
    if (!membership) return available;
    std::istringstream lines(*membership);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("0::", 0) != 0) continue;
        std::string path = line.substr(3);
        // The group and every group above it up to the root.
        for (;;) {
            while (!path.empty() && path.back() == '/') path.pop_back();
            if (const std::optional<std::uint64_t> headroom = CgroupHeadroom(cgroupRoot + path))
                available = std::min(available, *headroom);
            if (path.empty()) break;
            path.erase(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
        }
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

// The IIS log files of a folder (see LogFolder.h).
#include "LogFolder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "RunTimeError.h"

namespace kestrova::insight {

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool StartsWith(const std::string& text, std::string_view start) {
    return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The first run of six or more digits of a name; empty when it has none.
std::string DateOfName(const std::string& name) {
    for (std::size_t i = 0; i < name.size();) {
        std::size_t end = i;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
        if (end - i >= 6) return name.substr(i, end - i);
        i = end == i ? i + 1 : end;
    }
    return {};
}

}  // namespace

bool IsIisLogName(const std::string& name) {
    const std::string lower = Lower(name);
    if (!EndsWith(lower, ".log")) return false;
    // u_extend*.log starts with u_ex too.
    return StartsWith(lower, "u_ex") || StartsWith(lower, "ex") || EndsWith(lower, "_x.log");
}

bool IsArchiveName(const std::string& name) {
    const std::string lower = Lower(name);
    for (const std::string_view end : {".zip", ".gz", ".tgz", ".bz2", ".xz", ".7z", ".tar"})
        if (EndsWith(lower, end)) return true;
    return false;
}

std::vector<std::string> IisLogFilesOf(const std::string& folder) {
    namespace fs = std::filesystem;
    struct Found {
        std::string date, name, path;
    };
    std::vector<Found> found;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error);
    const fs::recursive_directory_iterator end;
    for (; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        std::string name = it->path().filename().string();
        if (!IsIisLogName(name) && !IsArchiveName(name)) continue;
        found.push_back({DateOfName(name), std::move(name), it->path().string()});
    }
    if (error) throw OpenError(folder, error.message());
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.date.empty() != b.date.empty()) return b.date.empty();
        return std::tie(a.date, a.name, a.path) < std::tie(b.date, b.name, b.path);
    });
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (Found& f : found) paths.push_back(std::move(f.path));
    return paths;
}

}  // namespace kestrova::insight

// Storing the published ranges: validation before any write, temporary file and rename.

#include "RangesStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "AtomicWrite.h"
#include "LogLines.h"
#include "RunTimeError.h"
#include "VerifyReport.h"

namespace kestrova::insight {

namespace {

// Writes `text` to `path` whole, the data on the disk before the rename.
void ReplaceFile(const std::string& path, std::string_view text) {
    const std::string failure = WriteFileAtomically(path, text, Durability::Sync, 0644);
    if (!failure.empty()) throw std::runtime_error("cannot write " + path + ": " + failure);
}

// At most `limit` bytes of `body`, escaped, for an error text.
std::string Excerpt(std::string_view body, std::size_t limit) {
    std::string text = Printable(body.substr(0, limit));
    if (body.size() > limit) text += "...";
    return text;
}

}  // namespace

std::string IsoUtc(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

bool ParseIsoUtc(std::string_view text, std::int64_t& seconds) {
    // Exactly YYYY-MM-DDTHH:MM:SSZ.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return false;
    auto number = [&](std::size_t at, std::size_t length, int& out) {
        out = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) ||
        !number(11, 2, hour) || !number(14, 2, minute) || !number(17, 2, second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    seconds = static_cast<std::int64_t>(timegm(&parts));
    return true;
}

RangesStore::RangesStore(std::string directory) : directory_(std::move(directory)) {}

std::string RangesStore::DefaultDirectory() {
    return RangesDirectory();
}

std::string RangesStore::FilePath(const std::string& id) const {
    return directory_ + "/" + id + ".json";
}

std::string RangesStore::FetchedPath(const std::string& id) const {
    return directory_ + "/" + id + ".fetched";
}

PublishedRanges RangesStore::Read(const std::string& id) const { return ReadRangesFile(FilePath(id)); }

StoredRangesInfo RangesStore::Describe(const RangesSource& source, std::int64_t now) const {
    StoredRangesInfo info;
    info.id = source.id;
    info.url = source.url;
    info.path = FilePath(source.id);
    struct stat status {};
    if (stat(info.path.c_str(), &status) != 0) return info;
    info.present = true;
    try {
        info.prefixes = Read(source.id).prefixes.size();
    } catch (const RangesFileError& e) {
        info.error = e.what();
    }
    std::int64_t fetched = 0;
    TextBuffer stamp;
    try {
        stamp = ReadFileBytes(FetchedPath(source.id));
    } catch (const RunTimeError&) {
    }
    std::string_view text = stamp.view();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (!ParseIsoUtc(text, fetched)) fetched = static_cast<std::int64_t>(status.st_mtime);
    info.fetched = fetched;
    info.ageDays = now > fetched ? static_cast<int>((now - fetched) / 86400) : 0;
    info.stale = info.ageDays > RangesStaleDays;
    return info;
}

std::size_t RangesStore::Store(const RangesSource& source, std::string_view document,
                               std::int64_t fetchedAt) const {
    const PublishedRanges ranges = ParseRanges(document, source.url);
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error)
        throw std::runtime_error("cannot create the ranges directory " + directory_ + ": " +
                                 error.message());
    // The ranges first: a date is never newer than the file it dates.
    ReplaceFile(FilePath(source.id), document);
    ReplaceFile(FetchedPath(source.id), IsoUtc(fetchedAt) + "\n");
    return ranges.prefixes.size();
}

std::vector<RangesUpdate> UpdateRanges(const std::vector<RangesSource>& sources,
                                       const RangesStore& store,
                                       const RangesUpdateOptions& options) {
    std::vector<RangesUpdate> updates;
    bool cancelled = false;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const RangesSource& source = sources[i];
        RangesUpdate update;
        update.id = source.id;
        update.url = options.baseUrl.empty() ? source.url
                                             : options.baseUrl + "/" + source.id + ".json";
        if (!cancelled && options.http.cancelled && options.http.cancelled()) cancelled = true;
        if (cancelled) {
            update.cancelled = true;
            update.error = "cancelled";
        } else {
            if (options.onSource) options.onSource(i, sources.size(), source);
            try {
                const HttpResponse response = HttpFetch({"GET", update.url, {}, {}}, options.http);
                if (response.status != 200)
                    throw RangesFileError("GET " + update.url + ": HTTP status " +
                                          std::to_string(response.status) +
                                          (response.body.empty()
                                               ? std::string()
                                               : ", the server said: " + Excerpt(response.body, 120)));
                try {
                    update.prefixes = store.Store({source.id, update.url}, response.body,
                                                  options.now ? options.now()
                                                              : static_cast<std::int64_t>(
                                                                    std::time(nullptr)));
                } catch (const RangesFileError& e) {
                    // A notice page or a changed format: show what came instead.
                    throw RangesFileError(std::string(e.what()) +
                                          "; the server sent: " + Excerpt(response.body, 120));
                }
                update.ok = true;
            } catch (const HttpError& e) {
                update.error = e.what();
                if (e.failure == HttpFailure::Cancelled) {
                    update.cancelled = true;
                    cancelled = true;
                }
            } catch (const std::exception& e) {
                update.error = e.what();
            }
        }
        if (options.onDone) options.onDone(update);
        updates.push_back(std::move(update));
    }
    return updates;
}

}  // namespace kestrova::insight

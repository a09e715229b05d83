#pragma once
// The insight window's work on the crawl history, each on a thread of its own: the summary of
// a period (and the one before it) from the store, and the import of logs into it with progress
// and cancel, on a SQLite file or a ClickHouse server. The store is opened when a job starts and closed when it ends, never held between
// jobs: kestrova-cli may import into the same file meanwhile (WAL). Every accessor is
// thread-safe; results are taken once Finished() is true. Destroying a job cancels it and waits
// for its thread (a store summary is one query and is waited for).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Summary.h"
#include "VisitStore.h"

namespace kestrova::insight {

// The store a job opens: a SQLite file's path or a ClickHouse address, with the ClickHouse
// password. `refused` not empty: it is not opened, and the job fails with this error.
struct StoreAccess {
    std::string address;
    ClickHouseOptions clickhouse;
    std::string refused;
};
// Opens it as OpenStore does; throws StoreError.
std::unique_ptr<VisitStore> OpenAccess(const StoreAccess& access, bool create);

class HistorySummaryJob {
  public:
    // Summarises the store of `access` for `options` and, when given, for `previous` too.
    HistorySummaryJob(StoreAccess access, SummaryOptions options, std::optional<SummaryOptions> previous);
    ~HistorySummaryJob();
    HistorySummaryJob(const HistorySummaryJob&) = delete;
    HistorySummaryJob& operator=(const HistorySummaryJob&) = delete;

    bool Finished() const { return finished_; }
    // After Finished(): the summaries (none when the store could not be read), the error.
    std::optional<Summary> TakeSummary();
    std::optional<Summary> TakePrevious();
    std::string Error() const;
    StoreError::Kind ErrorKind() const;

  private:
    mutable std::mutex mutex_;
    std::optional<Summary> summary_, previous_;
    std::string error_;
    StoreError::Kind errorKind_ = StoreError::Kind::Other;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

class ImportJob {
  public:
    struct Progress {
        std::size_t fileIndex = 0, fileCount = 0;
        std::uint64_t doneBytes = 0, totalBytes = 0;  // of the current file (or member)
        std::string current;                          // the path being read
    };
    // Imports `paths` (logs, archives, compressed logs) into the store of `access`, created when
    // missing. A file that cannot be read is an entry Failed with its error; a store that cannot
    // be opened or written ends the import with Error().
    ImportJob(StoreAccess access, std::vector<std::string> paths, ImportOptions options);
    ~ImportJob();  // cancels and joins
    ImportJob(const ImportJob&) = delete;
    ImportJob& operator=(const ImportJob&) = delete;

    Progress progress() const;
    bool Finished() const { return finished_; }
    // Stops at the next progress check: the source being read is rolled back, those before stay.
    void Cancel() { cancel_ = true; }
    bool WasCancelled() const { return cancelled_; }
    // After Finished(): an entry per source read (per archive member).
    std::vector<SourceImport> Results() const;
    std::string Error() const;  // the store failed
    StoreError::Kind ErrorKind() const;

  private:
    void Run(const StoreAccess& access, const std::vector<std::string>& paths, ImportOptions options);
    mutable std::mutex mutex_;
    Progress progress_;
    std::vector<SourceImport> results_;
    std::string error_;
    StoreError::Kind errorKind_ = StoreError::Kind::Other;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace kestrova::insight

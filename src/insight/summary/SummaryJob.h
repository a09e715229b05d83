#pragma once
// A crawler summary computed on a thread of its own, so a window can show progress and stay
// responsive: either over a text the caller already holds (the loaded log) or over files read
// one at a time. Every accessor is thread-safe; the results are taken once Finished() is true.
//
// Use: auto job = SummaryJob::ForText(owner, text, header, options); poll progress() and
// Finished() from a timer; then TakeSummary(), Errors(), WasCancelled(). Destroying the job
// cancels it and waits for its thread (well under 50 ms).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Summary.h"

namespace kestrova::insight {

class SummaryJob {
  public:
    struct Progress {
        std::uint64_t doneBytes = 0;   // of the current input
        std::uint64_t totalBytes = 0;  // of the current input (0 until it is open)
        std::size_t fileIndex = 0;     // current input, from 0
        std::size_t fileCount = 0;     // inputs in all
    };

    struct FileError {
        std::string path;
        std::string message;  // the load's error text, e.g. "Cannot open file \"...\". ..."
    };

    // Summarises `utf8` (not copied). `owner` keeps the text alive while the pass runs and is
    // released as soon as the pass ends or is cancelled: the job holds no reference to the
    // text after that. `headerText` holds the header lines the load dropped; its directives
    // (#Fields above all) are read before the text, its other lines are ignored.
    static std::unique_ptr<SummaryJob> ForText(std::shared_ptr<const void> owner,
                                               std::string_view utf8, std::string headerText,
                                               SummaryOptions options);

    // Summarises the files in order, one at a time; an archive or compressed log is read member
    // by member (Summarizer::AddSource; progress then counts the member's unpacked bytes). A
    // file that cannot be opened or decoded, or a member that cannot be read or is cut short
    // (path "month.zip:W3SVC1/u_ex261202.log"), gives a FileError and the others are still
    // summarised. `sink`, when given, gets what is read too (Summarizer::SetSink), on the job's
    // thread: it outlives the job and is looked at only once Finished() (a UrlFetchCounts, say).
    static std::unique_ptr<SummaryJob> ForFiles(std::vector<std::string> paths,
                                                SummaryOptions options,
                                                RecordSink* sink = nullptr);

    ~SummaryJob();  // cancels and joins
    SummaryJob(const SummaryJob&) = delete;
    SummaryJob& operator=(const SummaryJob&) = delete;

    Progress progress() const;
    bool Finished() const;
    // Asks the thread to stop; it stops at its next progress check (every few megabytes).
    void Cancel();

    // After Finished(): the counts (partial when cancelled); taking them a second time gives an
    // empty Summary.
    Summary TakeSummary();
    std::vector<FileError> Errors() const;
    // Archive members skipped as not logs (path "month.zip:readme.txt", message why): notes,
    // not errors.
    std::vector<FileError> Notes() const;
    bool WasCancelled() const;

  private:
    SummaryJob() = default;
    void Start(std::function<void()> work);
    bool Report(std::uint64_t done, std::uint64_t total);

    mutable std::mutex mutex_;
    Progress progress_;
    Summary summary_;
    std::vector<FileError> errors_;
    std::vector<FileError> notes_;
    bool cancelledRun_ = false;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace kestrova::insight

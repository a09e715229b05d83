// The import of logs into a store (see StoreImport.h).
#include "StoreImport.h"

#include <algorithm>

#include "Fnv1a.h"

namespace kestrova::insight {

std::uint64_t HeadHash(std::string_view head) {
    return Fnv1a(head);
}

namespace {

// Receives each source from the Summarizer. Its records are held until the source's head is
// known (its first HeadBytes, or its end), then written as they come.
class ImportSink final : public RecordSink {
  public:
    ImportSink(VisitWriter& writer, const ImportOptions& options, std::vector<SourceImport>& results)
        : writer_(writer), options_(options), results_(results) {}

    // Drops the source begun and not ended.
    void Abandon() {
        if (open_ && decided_) writer_.Rollback();
        open_ = false;
    }

    void BeginInput(const std::string& name) override {
        Abandon();
        open_ = true;
        decided_ = false;
        name_ = name;
        head_.clear();
        pending_.clear();
        known_.reset();
        written_ = localTime_ = 0;
        tailVisit_.reset();
        first_.reset();
        last_.reset();
    }

    // The head is the lines joined by line feeds, whatever breaks the log has.
    bool Line(std::string_view line) override {
        lastLineAt_ = head_.size();
        head_.append(line.substr(0, std::min(HeadBytes - head_.size(), line.size())));
        if (head_.size() < HeadBytes) head_.push_back('\n');
        if (head_.size() < HeadBytes) return true;
        Decide();
        return false;
    }

    void Record(const Visit& visit, std::uint64_t at, bool whole) override {
        StoredVisit& stored = scratch_;
        stored.at = static_cast<std::int64_t>(at);
        stored.whole = whole;
        stored.row = visit.row;
        stored.otherName.assign(visit.otherName);
        stored.mobile = visit.mobile;
        stored.address.assign(visit.address);
        stored.localTime = visit.localTime && visit.day;
        stored.time.reset();
        if (visit.day)
            stored.time = *visit.day * 86400 + visit.second -
                          (visit.localTime ? std::int64_t{options_.logTzMinutes} * 60 : 0);
        stored.status = visit.status;
        stored.subStatus = visit.subStatus;
        stored.bytes = visit.bytes;
        stored.urlLogged = visit.url.has_value();
        stored.url.assign(visit.url.value_or(std::string_view{}));
        stored.query.assign(visit.query);
        stored.site.assign(visit.site);
        stored.timeTaken = visit.timeTaken;
        if (decided_)
            Store(stored);
        else
            pending_.push_back(stored);
    }

    void EndInput(const InputCounts& counts) override {
        // A short source's unended last line may grow: it is no part of what tells the source.
        if (!decided_ && !counts.lastLineWhole) head_.resize(lastLineAt_);
        if (!decided_) Decide();
        open_ = false;
        // Nothing new: no more lines than before, and the last line no more complete.
        const bool wasWhole = known_ && known_->importedTo == known_->lines;
        if (known_ && (counts.textLines < known_->lines ||
                       (counts.textLines == known_->lines && (wasWhole || !counts.lastLineWhole)))) {
            writer_.Rollback();
            results_.push_back({name_, SourceImport::Outcome::Known, 0, 0, {}});
            return;
        }
        SourceEnd end;
        end.name = name_;
        end.head = head_;
        end.lines = counts.textLines;
        // An unended last line is read again should the log grow.
        end.importedTo = counts.textLines - (counts.lastLineWhole ? 0 : 1);
        end.counts = counts;
        end.tailVisit = tailVisit_;
        end.first = first_;
        end.last = last_;
        end.written = written_;
        end.logTzMinutes = options_.logTzMinutes;
        writer_.Commit(end);
        results_.push_back({name_, known_ ? SourceImport::Outcome::Grown : SourceImport::Outcome::Added,
                            written_, localTime_, {}});
    }

  private:
    void Decide() {
        decided_ = true;
        known_ = writer_.Begin(head_);
        for (const StoredVisit& visit : pending_) Store(visit);
        pending_.clear();
    }

    void Store(const StoredVisit& visit) {
        if (known_ && visit.at < known_->importedTo) return;  // imported before
        const std::int64_t id = writer_.Write(visit);
        if (!visit.whole) tailVisit_ = id;
        ++written_;
        localTime_ += visit.localTime ? 1 : 0;
        if (visit.time) {
            first_ = std::min(first_.value_or(*visit.time), *visit.time);
            last_ = std::max(last_.value_or(*visit.time), *visit.time);
        }
        if (options_.visitWritten && !options_.visitWritten(written_)) throw Cancelled{};
    }

    VisitWriter& writer_;
    const ImportOptions& options_;
    std::vector<SourceImport>& results_;
    bool open_ = false;
    bool decided_ = false;
    std::string name_;
    std::string head_;
    std::vector<StoredVisit> pending_;
    StoredVisit scratch_;
    std::optional<KnownSource> known_;
    std::size_t lastLineAt_ = 0;  // where the last line starts in head_
    std::int64_t written_ = 0, localTime_ = 0;
    std::optional<std::int64_t> tailVisit_, first_, last_;
};

}  // namespace

std::vector<SourceImport> ImportSources(VisitWriter& writer, const std::string& path,
                                        const ImportOptions& options) {
    std::vector<SourceImport> results;
    ImportSink sink(writer, options, results);
    // The counts of the logs are the store's to make: the reading hands the visits to the sink only.
    SummaryOptions read = options.read;
    read.countVisits = false;
    Summarizer summarizer(read);
    summarizer.SetSink(&sink);
    std::vector<ArchiveMember> members;
    try {
        members = summarizer.AddSource(path, options.progress);
    } catch (...) {
        sink.Abandon();
        throw;
    }
    for (const ArchiveMember& member : members) {
        switch (member.outcome) {
            case ArchiveMember::Outcome::Read:
                break;
            case ArchiveMember::Outcome::Skipped:
                results.push_back({member.name, SourceImport::Outcome::Skipped, 0, 0, member.message});
                break;
            case ArchiveMember::Outcome::CutShort:
            case ArchiveMember::Outcome::Failed: {
                // The records read before the damage were stored: the error goes with its entry.
                auto it = std::find_if(results.begin(), results.end(), [&](const SourceImport& r) {
                    return r.name == member.name && r.message.empty();
                });
                if (it != results.end())
                    it->message = member.message;
                else
                    results.push_back(
                        {member.name, SourceImport::Outcome::Failed, 0, 0, member.message});
                break;
            }
        }
    }
    return results;
}

Verdict StoredVerdictOf(std::string_view name) {
    return name == VerdictName(Verdict::Verified) ? Verdict::Verified
           : name == VerdictName(Verdict::Fake)   ? Verdict::Fake
                                                  : Verdict::Unverifiable;
}

std::vector<VerdictHits> HitsByVerdict(const Summary& summary, const LatestVerdicts& latest) {
    std::vector<VerdictHits> shares(CatalogueSize);
    std::pair<std::size_t, std::string> key;
    for (const EngineSummary& engine : summary.engines) {
        if (engine.engine >= shares.size()) continue;
        VerdictHits& hits = shares[engine.engine];
        key.first = engine.engine;
        for (const auto& [address, count] : engine.ipHits) {
            key.second = address;
            const auto it = latest.find(key);
            if (it == latest.end()) continue;
            (it->second == Verdict::Verified ? hits.verified
             : it->second == Verdict::Fake   ? hits.fake
                                             : hits.unverifiable) += count;
        }
    }
    return shares;
}

}  // namespace kestrova::insight

// Counting on several threads at once (Summarizer::AddVisits, AddInParallel): the threads that
// read hand each visit's client address and URL, by the hash of the key, to one of the counting
// threads, each the owner of one part of every table of many keys; what is small each reader
// counts on its own, added up at the end.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "Parallel.h"
#include "SummaryState.h"

namespace kestrova::insight {

namespace {

void AddTimes(TimeCounts& into, const TimeCounts& from) {
    into.count += from.count;
    into.sum += from.sum;
    if (!from.dense.empty()) {
        if (into.dense.empty()) into.dense.assign(TimeCounts::Dense, 0);
        for (std::size_t ms = 0; ms < TimeCounts::Dense; ++ms) into.dense[ms] += from.dense[ms];
    }
    for (const auto& [ms, n] : from.sparse) into.sparse[ms] += n;
}

void AddStatus(StatusClasses& into, const StatusClasses& from) {
    into.c1xx += from.c1xx;
    into.c2xx += from.c2xx;
    into.c3xx += from.c3xx;
    into.c4xx += from.c4xx;
    into.c5xx += from.c5xx;
    into.other += from.other;
    into.notLogged += from.notLogged;
}

template <typename Table>
void AddCounts(Table& into, const Table& from) {
    from.ForEachSlot([&into](std::size_t, std::string_view key, std::uint32_t hash, std::int64_t n) {
        *into.Entry(key, hash).first += n;
    });
}

}  // namespace

void Summarizer::State::MergeAll(State& from) {
    for (std::size_t row = 0; row < CatalogueSize; ++row) {
        EngineCounts& into = engines[row];
        const EngineCounts& part = from.engines[row];
        into.hits += part.hits;
        for (const auto& [slot, hits] : part.hourSlots) into.hourSlots[slot] += hits;
        AddStatus(into.status, part.status);
        AddTimes(into.times, part.times);
        into.undated += part.undated;
        into.devices.mobile += part.devices.mobile;
        into.devices.pc += part.devices.pc;
        for (std::size_t code = 0; code < CodeCount; ++code) into.codeHits[code] += part.codeHits[code];
        into.queryHits += part.queryHits;
    }
    from.others.ForEachSlot([this](std::size_t, std::string_view name, std::uint32_t hash,
                                   const OtherCounts& counts) {
        OtherCounts& other = *others.Entry(name, hash).first;
        other.hits += counts.hits;
        AddCounts(other.ips, counts.ips);
    });
    from.siteEngineHits.ForEachSlot([this](std::size_t, std::string_view site, std::uint32_t hash,
                                           const RowHits& hits) {
        RowHits& into = *siteEngineHits.Entry(site, hash).first;
        for (std::size_t row = 0; row < CatalogueSize; ++row) into[row] += hits[row];
    });
    lastSiteHits = nullptr;
    otherSites += from.otherSites;
    for (NotALog& notLog : from.notLogs) {
        notLog.input += static_cast<std::size_t>(files);
        notLogs.push_back(std::move(notLog));
    }
    files += from.files;
    lines += from.lines;
    malformed += from.malformed;
    localTimeHits += from.localTimeHits;
    outsideRange += from.outsideRange;
    notOpened.insert(notOpened.end(), std::make_move_iterator(from.notOpened.begin()),
                     std::make_move_iterator(from.notOpened.end()));
    statusLogged |= from.statusLogged;
    timeTakenLogged |= from.timeTakenLogged;
}

namespace {

// The keys of visits on their way from the threads that read them to the thread of their part
// (Summarizer::AddVisits): records of a head and the key's bytes, in buffers of about
// kRouteBuffer bytes, at most kRouteQueued of them waiting per part.
struct RouteHead {
    // Address: the client address, then the site (siteLength bytes; none: no site).
    enum Kind : std::uint8_t { Address, Url };
    std::uint32_t hash = 0;  // HashOf the address or URL
    std::uint32_t length = 0;
    std::uint32_t siteLength = 0;
    std::uint16_t code = 0;
    Kind kind = Address;
    std::uint8_t row = 0;
    bool error = false;
    bool kept = false;  // an address counted for its engine
};
static_assert(CatalogueSize <= 256 && CodeCount < 65536);

constexpr std::size_t kRouteBuffer = std::size_t{32} << 10;
constexpr std::size_t kRouteQueued = 64;

class PartQueue {
  public:
    // Waits while the queue is full.
    void Push(std::string buffer) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return full_.size() < kRouteQueued || draining_; });
        if (draining_) return;  // its thread failed: what comes is dropped
        full_.push_back(std::move(buffer));
        changed_.notify_all();
    }
    // False once closed and empty.
    bool Pop(std::string& buffer) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !full_.empty() || closed_; });
        if (full_.empty()) return false;
        buffer = std::move(full_.front());
        full_.pop_front();
        changed_.notify_all();
        return true;
    }
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    // A buffer counted, to be filled again.
    void Recycle(std::string buffer) {
        buffer.clear();
        std::lock_guard lock(mutex_);
        if (spare_.size() < kRouteQueued) spare_.push_back(std::move(buffer));
    }
    // An empty buffer, one counted before if there is one.
    std::string Spare() {
        std::string buffer;
        {
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                buffer = std::move(spare_.back());
                spare_.pop_back();
                return buffer;
            }
        }
        buffer.reserve(kRouteBuffer + 512);
        return buffer;
    }
    // Its thread stops counting: the queue takes no more.
    void Drain() {
        std::lock_guard lock(mutex_);
        draining_ = true;
        full_.clear();
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> full_;
    std::vector<std::string> spare_;
    bool closed_ = false;
    bool draining_ = false;
};

}  // namespace

// The threads that count the keys of visits read on other threads, one per part of the keys,
// into the tables of the Summarizer that reads in parallel.
struct Summarizer::State::Router {
    explicit Router(State& into) : state(into) {
        try {
            for (std::size_t part = 0; part < Parts; ++part) counters.emplace_back([this, part] { Count(part); });
        } catch (...) {
            End();
            throw;
        }
    }
    ~Router() { End(); }
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // Waits for every key handed in to be counted; throws what a count threw.
    void Stop() {
        End();
        if (error) std::rethrow_exception(error);
    }

    void Push(std::size_t part, std::string& buffer) {
        queues[part].Push(std::move(buffer));
        buffer = queues[part].Spare();
    }

  private:
    void End() {
        for (PartQueue& queue : queues) queue.Close();
        for (std::thread& counter : counters) counter.join();
        counters.clear();
    }

    void Count(std::size_t part) {
        try {
            std::string buffer, siteKey;
            while (queues[part].Pop(buffer)) {
                for (std::size_t at = 0; at < buffer.size();) {
                    RouteHead head;
                    std::memcpy(&head, buffer.data() + at, sizeof head);
                    const std::string_view key(buffer.data() + at + sizeof head, head.length);
                    at += sizeof head + head.length;
                    EngineCounts& counts = state.engines[head.row];
                    if (head.kind == RouteHead::Url) {
                        state.CountUrl(counts, part, key, head.hash, head.code, head.error);
                        continue;
                    }
                    if (head.kept) ++*counts.ips.Part(part).Entry(key, head.hash).first;
                    if (head.siteLength == 0) continue;
                    siteKey.assign(buffer.data() + at, head.siteLength).push_back('\0');
                    siteKey.append(key);
                    at += head.siteLength;
                    ++state.siteAddresses[part][siteKey];
                }
                queues[part].Recycle(std::move(buffer));
            }
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error) error = std::current_exception();
            queues[part].Drain();
        }
    }

    State& state;
    std::array<PartQueue, Parts> queues;
    std::vector<std::thread> counters;
    std::exception_ptr error;
    std::mutex errorMutex;
};

void Summarizer::State::Route(const Visit& visit, const Keyed& keyed) {
    const auto route = [this](RouteHead head, std::string_view key, std::string_view site) {
        head.length = static_cast<std::uint32_t>(key.size());
        head.siteLength = static_cast<std::uint32_t>(site.size());
        const std::size_t part = UrlCounts::PartOf(head.hash);
        std::string& buffer = routeBuffers[part];
        buffer.append(reinterpret_cast<const char*>(&head), sizeof head).append(key).append(site);
        if (buffer.size() >= kRouteBuffer) router->Push(part, buffer);
    };
    RouteHead head;
    head.row = static_cast<std::uint8_t>(keyed.row);
    head.kind = RouteHead::Address;
    head.kept = keyed.kept;
    head.hash = StringCounts<std::int64_t>::HashOf(visit.address);
    if (keyed.site || keyed.kept) route(head, visit.address, keyed.site ? visit.site : std::string_view{});
    if (!keyed.kept || !visit.url) return;
    head.kind = RouteHead::Url;
    head.hash = StringCounts<UrlCount>::HashOf(*visit.url);
    head.code = static_cast<std::uint16_t>(keyed.code);
    head.error = keyed.error;
    route(head, *visit.url, {});
}

void Summarizer::State::FlushRoutes() {
    for (std::size_t part = 0; part < Parts; ++part)
        if (!routeBuffers[part].empty()) router->Push(part, routeBuffers[part]);
}

void Summarizer::AddVisits(
    std::size_t feeds,
    const std::function<void(std::size_t feed, const std::function<void(const Visit&)>& add)>& feed) {
    State& state = *state_;
    State::Router router(state);
    // The rest of each visit's counts, by each feed into a State of its own.
    std::vector<std::unique_ptr<State>> locals;
    for (std::size_t i = 0; i < feeds; ++i) {
        locals.push_back(std::make_unique<State>());
        locals.back()->options = state.options;
        locals.back()->router = &router;
    }
    RunInParallel(feeds, feeds, [&](std::size_t i) {
        State& local = *locals[i];
        feed(i, [&local](const Visit& visit) { local.Count(visit); });
        local.FlushRoutes();
    });
    router.Stop();
    for (const std::unique_ptr<State>& local : locals) state.MergeAll(*local);
}

void Summarizer::AddInParallel(std::size_t inputs,
                               const std::function<void(std::size_t input, Summarizer& part)>& read) {
    State& state = *state_;
    State::Router router(state);
    // Each input's part is added once those before it are: as if read in order.
    std::vector<std::unique_ptr<Summarizer>> parts(inputs);
    std::vector<char> done(inputs, 0);
    std::size_t merged = 0;
    std::mutex mergeMutex;
    const auto finished = [&](std::size_t i, std::unique_ptr<Summarizer> part) {
        part->state_->FlushRoutes();
        std::lock_guard lock(mergeMutex);
        parts[i] = std::move(part);
        done[i] = 1;
        for (; merged < inputs && done[merged]; ++merged) {
            state.MergeAll(*parts[merged]->state_);
            parts[merged].reset();
        }
    };
    RunInParallel(inputs, WorkerCount(), [&](std::size_t i) {
        auto part = std::make_unique<Summarizer>(state.options);
        part->state_->router = &router;
        try {
            read(i, *part);
        } catch (...) {
            finished(i, std::move(part));  // what it read before counts, as with AddSource
            throw;
        }
        finished(i, std::move(part));
    });
    router.Stop();
}

}  // namespace kestrova::insight

// The summarizer: reads each input line by line, follows the #Fields directives, and counts
// the records of each crawler (see Summary.h). Per record it cuts fields as views of the text
// only for lines that hold a crawler token; everything kept per engine is compact: hour slots,
// status classes, per-URL and per-address counts, time-taken values as 32-bit integers.
#include "Summary.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>

#include "CrawlerMatch.h"
#include "DayHour.h"
#include "FieldLayout.h"
#include "FileFeed.h"
#include "IntegerMath.h"
#include "LogName.h"
#include "RecordReader.h"
#include "StringCounts.h"

namespace kestrova::insight {

namespace {

struct UrlCount {
    std::int64_t hits = 0;
    std::int64_t errors = 0;
};

struct EngineCounts {
    std::int64_t hits = 0;
    StringCounts<std::int64_t> ips;
    std::unordered_map<std::int64_t, std::int64_t> hourSlots;  // days * 24 + hour -> hits
    std::int64_t lastSlot = std::numeric_limits<std::int64_t>::min();
    std::int64_t* lastSlotCount = nullptr;  // element pointers of an unordered_map stay valid
    StatusClasses status;
    StringCounts<UrlCount> urls;
    std::vector<std::uint32_t> times;
    std::uint64_t timeSum = 0;
    std::int64_t undated = 0;
    Devices devices;
};

// The hits and client addresses of one unknown crawler name.
struct OtherCounts {
    std::int64_t hits = 0;
    StringCounts<std::int64_t> ips;
};

// The first address of a client-address field. Behind a proxy the field may hold a list,
// comma separated, with the spaces IIS writes as "+": "1.2.3.4,+5.6.7.8".
std::string_view FirstAddress(std::string_view field) {
    std::size_t start = 0;
    while (start < field.size() && (field[start] == '+' || field[start] == ' ')) ++start;
    std::size_t end = start;
    while (end < field.size() && field[end] != ',' && field[end] != '+' && field[end] != ' ') ++end;
    return field.substr(start, end - start);
}

bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A number field as a store keeps it: none when it is no number, the largest int64 for more.
std::optional<std::int64_t> NumberOf(std::string_view text) {
    std::uint64_t value = 0;
    if (!ParseUnsigned(text, value)) return std::nullopt;
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

constexpr std::size_t kProgressStep = std::size_t{4} << 20;  // bytes of text between reports

}  // namespace

bool MayHoldRange(std::string_view fileName, const DateRange& range, int tzOffsetMinutes) {
    const std::optional<HourSpan> span = SpanOfLogName(FileNameOf(fileName));
    if (!span) return true;
    // In minutes of the summary's time: a name in UTC moves by the offset, one in local time
    // does not; the file may be either.
    const std::int64_t begin = span->begin * 60 + std::min(0, tzOffsetMinutes);
    const std::int64_t end = span->end * 60 + std::max(0, tzOffsetMinutes);
    return begin < (range.last + 1) * 24 * 60 && end > range.first * 24 * 60;
}

struct Summarizer::State {
    SummaryOptions options;
    CrawlerMatcher matcher;
    std::array<EngineCounts, CatalogueSize> engines;
    StringCounts<OtherCounts> others;  // by product name
    std::int64_t files = 0;
    std::int64_t lines = 0;
    std::int64_t malformed = 0;
    std::int64_t localTimeHits = 0;
    std::int64_t outsideRange = 0;
    std::vector<std::string> notOpened;
    std::vector<NotALog> notLogs;
    // Of the current input: its records and malformed ones, its lines other than empty ones
    // and ones of only spaces, and of those the directives and records of their block.
    std::int64_t inputLines = 0, inputMalformed = 0, inputNonEmpty = 0, inputLogLines = 0;
    bool inputStatusLogged = false, inputTimeTakenLogged = false;
    RecordSink* sink = nullptr;
    bool sinkOpen = false;   // the sink has an input begun and not ended
    bool sinkLines = false;  // the sink wants the lines of the input
    bool sinkOnly = false;   // the visits go to the sink only, not counted
    std::int64_t inputTextLines = 0;  // lines that are not empty
    bool inputLastWhole = true;       // the last of them ended with a line break
    bool statusLogged = false;     // some record was read under a layout with sc-status
    bool timeTakenLogged = false;  // the same for time-taken
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    // The day number of the last date field seen: records come in order, so most dates repeat.
    std::string lastDateText;
    std::optional<std::int64_t> lastDate;

    FieldLayout layout;
    std::vector<std::string_view> fields;
    std::string unquoted;  // values of quoted fields that hold a doubled quote

    void StartInput(const std::string& name) {
        EndSinkInput(false);  // an archive's member before this one
        ++files;
        inputLines = inputMalformed = inputNonEmpty = inputLogLines = 0;
        inputStatusLogged = inputTimeTakenLogged = false;
        inputTextLines = 0;
        inputLastWhole = true;
        SetLayout(FieldLayout::FromNames(DefaultFieldNames, options.clientIpField));
        if (sink) {
            sink->BeginInput(name);
            sinkOpen = sinkLines = true;
        }
    }

    void EndSinkInput(bool judged) {
        if (!sinkOpen) return;
        sinkOpen = false;
        sink->EndInput({inputLines, inputMalformed, inputNonEmpty, inputLogLines,
                        inputStatusLogged, inputTimeTakenLogged, judged, inputTextLines,
                        inputLastWhole});
    }

    // Judges the input that ends: one that does not look like a log leaves lines and malformed.
    void EndInput(std::string name) {
        EndSinkInput(true);
        if (2 * inputLogLines >= inputNonEmpty) return;
        lines -= inputLines;
        malformed -= inputMalformed;
        notLogs.push_back({static_cast<std::size_t>(files - 1), std::move(name), inputNonEmpty,
                           inputLogLines});
    }

    void SetLayout(const FieldLayout& next) {
        layout = next;
        fields.assign(std::max<std::size_t>(layout.count, 1), {});
    }

    std::optional<std::int64_t> DateOf(std::string_view text) {
        if (text != lastDateText) {
            lastDateText.assign(text);
            lastDate = ParseDate(text);
        }
        return lastDate;
    }

    // Whether a visit lies in the range asked for (always, without one).
    bool InRange(const Visit& visit) const {
        if (!options.range) return true;
        if (!visit.day) return false;
        const std::int64_t slot = HourSlot(*visit.day, visit.second / 60,
                                           visit.localTime ? 0 : options.tzOffsetMinutes);
        return slot >= options.range->first * 24 && slot < (options.range->last + 1) * 24;
    }
    bool Wanted(const std::string& name) const {
        return !options.range ||
               MayHoldRange(name, *options.range, options.tzOffsetMinutes);
    }

    void Scan(std::string_view text, const ProgressFn& progress);
    void Directives(std::string_view text);
    void ReadFields(Visit& visit);
    void Count(const Visit& visit);
};

void Summarizer::State::Scan(std::string_view text, const ProgressFn& progress) {
    LineCursor cursor(text);
    std::string_view line;
    bool endedByNul = false;
    std::size_t nextReport = kProgressStep;
    while (cursor.Next(line, endedByNul)) {
        if (progress && cursor.Offset() >= nextReport) {
            if (!progress(cursor.Offset(), text.size())) throw Cancelled{};
            nextReport = cursor.Offset() + kProgressStep;
        }
        line = WithoutByteOrderMark(line);
        if (line.empty()) continue;
        const auto lineNumber = static_cast<std::uint64_t>(inputTextLines++);
        inputLastWhole =
            cursor.Offset() > static_cast<std::size_t>(line.data() + line.size() - text.data());
        if (sinkLines) sinkLines = sink->Line(line);
        if (line[0] == '#') {
            ++inputNonEmpty;
            inputLogLines += IsKnownDirective(line) ? 1 : 0;
            std::string_view names;
            if (IsFieldsDirective(line, names))
                SetLayout(FieldLayout::FromNames(names, options.clientIpField));
            continue;
        }
        if (line[0] == ' ' && line.find_first_not_of(' ') == std::string_view::npos) continue;
        ++lines;
        ++inputLines;
        ++inputNonEmpty;
        inputStatusLogged |= layout.status != FieldLayout::Absent;
        inputTimeTakenLogged |= layout.timeTaken != FieldLayout::Absent;
        statusLogged |= inputStatusLogged;
        timeTakenLogged |= inputTimeTakenLogged;
        // Most records are not a crawler's: one pass over the line settles them, and a count of
        // their fields tells whether they are records of their block.
        if (!matcher.HoldsCandidate(line,
                                    static_cast<std::size_t>(text.data() + text.size() - line.data()))) {
            inputLogLines += !endedByNul && CountFields(line) == layout.count ? 1 : 0;
            continue;
        }
        // A crawler record that is not whole, or whose fields do not match their names, would
        // be read from the wrong places: it is counted as malformed and nowhere else.
        if (endedByNul) {
            ++malformed;
            ++inputMalformed;
            continue;
        }
        const std::size_t cut = CutFields(line, fields.data(), fields.size(), unquoted);
        if (cut != layout.count) {
            ++malformed;
            ++inputMalformed;
            continue;
        }
        ++inputLogLines;
        if (layout.userAgent == FieldLayout::Absent) continue;
        const std::string_view userAgent = fields[static_cast<std::size_t>(layout.userAgent)];
        const int engine = matcher.EngineOf(
            userAgent, static_cast<std::size_t>(text.data() + text.size() - userAgent.data()));
        Visit visit;
        if (engine >= 0) {
            visit.row = static_cast<std::size_t>(engine);
            const CatalogueRow& entry = Catalogue()[visit.row];
            if (entry.SplitsDevices()) {
                bool mobile = false;
                for (const std::string_view marker : entry.mobileMarkers)
                    mobile = mobile || (!marker.empty() && userAgent.find(marker) != userAgent.npos);
                visit.mobile = mobile;
            }
        } else {
            visit.row = OtherRow;
            visit.otherName = OtherName(userAgent);
            if (visit.otherName.empty()) continue;  // no crawler's, or the word in another field
        }
        ReadFields(visit);
        if (!InRange(visit)) {
            ++outsideRange;
            continue;
        }
        if (!sinkOnly) Count(visit);
        if (sink) sink->Record(visit, lineNumber, inputLastWhole);
    }
    if (progress && !progress(text.size(), text.size())) throw Cancelled{};
}

void Summarizer::State::ReadFields(Visit& visit) {
    auto field = [this](int index) -> std::string_view {
        return index == FieldLayout::Absent ? std::string_view{}
                                            : FieldValue(fields[static_cast<std::size_t>(index)]);
    };
    visit.address = FirstAddress(field(layout.clientIp));
    visit.day = DateOf(field(layout.date));
    const std::optional<int> second = ParseSecondOfDay(field(layout.time));
    if (!second) visit.day.reset();
    visit.second = second.value_or(0);
    visit.localTime = layout.localTime;
    if (layout.status != FieldLayout::Absent) visit.status = NumberOf(field(layout.status)).value_or(-1);
    if (layout.uriStem != FieldLayout::Absent) visit.url = field(layout.uriStem);
    if (const std::optional<std::int64_t> ms = NumberOf(field(layout.timeTaken)))
        visit.timeTaken = static_cast<std::uint32_t>(
            std::min<std::int64_t>(*ms, std::numeric_limits<std::uint32_t>::max()));
    if (!sink) return;  // the rest is not counted, only kept
    visit.site = field(layout.site);
    visit.query = field(layout.uriQuery);
    visit.subStatus = NumberOf(field(layout.subStatus));
    visit.bytes = NumberOf(field(layout.bytes));
}

void Summarizer::State::Directives(std::string_view text) {
    LineCursor cursor(text);
    std::string_view line;
    bool endedByNul = false;
    while (cursor.Next(line, endedByNul)) {
        line = WithoutByteOrderMark(line);
        std::string_view names;
        if (!line.empty() && line[0] == '#' && IsFieldsDirective(line, names))
            SetLayout(FieldLayout::FromNames(names, options.clientIpField));
    }
}

void Summarizer::State::Count(const Visit& visit) {
    const std::size_t row = std::min(visit.row, OtherRow);
    EngineCounts& counts = engines[row];
    ++counts.hits;
    if (visit.mobile) ++(*visit.mobile ? counts.devices.mobile : counts.devices.pc);
    if (row == OtherRow) {
        OtherCounts& other = others[visit.otherName];
        ++other.hits;
        ++other.ips[visit.address];
    }

    ++counts.ips[visit.address];

    if (visit.day) {
        const std::int64_t slot =
            HourSlot(*visit.day, visit.second / 60, visit.localTime ? 0 : options.tzOffsetMinutes);
        localTimeHits += visit.localTime ? 1 : 0;
        if (slot != counts.lastSlot) {
            counts.lastSlot = slot;
            counts.lastSlotCount = &counts.hourSlots[slot];
        }
        ++*counts.lastSlotCount;
    } else {
        ++counts.undated;
    }

    bool error = false;
    if (visit.status) {
        const std::int64_t status = *visit.status;
        if (status < 100 || status > 599) {
            ++counts.status.other;
        } else {
            switch (status / 100) {
                case 1:
                    ++counts.status.c1xx;
                    break;
                case 2:
                    ++counts.status.c2xx;
                    break;
                case 3:
                    ++counts.status.c3xx;
                    break;
                case 4:
                    ++counts.status.c4xx;
                    error = true;
                    break;
                default:
                    ++counts.status.c5xx;
                    error = true;
                    break;
            }
        }
    } else {
        ++counts.status.notLogged;
    }

    if (visit.url) {
        UrlCount& url = counts.urls[*visit.url];
        ++url.hits;
        url.errors += error ? 1 : 0;
    }

    if (visit.timeTaken) {
        counts.times.push_back(*visit.timeTaken);
        counts.timeSum += *visit.timeTaken;
    }
}

Summarizer::Summarizer(SummaryOptions options) : state_(new State) {
    state_->options = std::move(options);
}

Summarizer::~Summarizer() {
    delete state_;
}

void Summarizer::AddFile(const std::string& path, const ProgressFn& progress) {
    State& state = *state_;
    bool started = false;
    try {
        FeedFile(
            path, state.options.decode,
            [&state, &started, &path](std::string_view text) {
                if (!started) state.StartInput(path);  // once the file is open
                started = true;
                state.Scan(text, {});
            },
            [&progress](std::uint64_t done, std::uint64_t total) {
                if (progress && !progress(done, total)) throw Cancelled{};
            });
    } catch (...) {
        state.sinkOpen = false;  // the sink drops the input it was given
        throw;
    }
    if (!started) state.StartInput(path);  // an empty file
    state.EndInput(path);
}

std::vector<ArchiveMember> Summarizer::AddSource(
    const std::string& path, const ProgressFn& progress,
    const std::function<void(const std::string&)>& onMember) {
    State& state = *state_;
    if (!state.Wanted(path)) {
        state.notOpened.push_back(path);
        return {{path, ArchiveMember::Outcome::Skipped, std::string(OutsideRangeNote), 0}};
    }
    if (!ContainerOf(path)) {
        if (onMember) onMember(path);
        AddFile(path, progress);
        return {};
    }
    ArchiveFeedCallbacks callbacks;
    if (state.options.range) callbacks.wanted = [&state](const std::string& name) { return state.Wanted(name); };
    callbacks.begin = [&](const std::string& name) {
        state.StartInput(name);
        if (onMember) onMember(name);
    };
    callbacks.scan = [&state](std::string_view text) { state.Scan(text, {}); };
    callbacks.report = [&progress](std::uint64_t done, std::uint64_t total) {
        if (progress && !progress(done, total)) throw Cancelled{};
    };
    std::vector<ArchiveMember> members;
    try {
        members = FeedArchive(path, state.options.decode, callbacks);
    } catch (...) {
        state.sinkOpen = false;
        throw;
    }
    state.EndSinkInput(false);  // the last member
    for (const ArchiveMember& member : members)
        if (member.outcome == ArchiveMember::Outcome::Skipped && member.message == OutsideRangeNote)
            state.notOpened.push_back(member.name);
    return members;
}

void Summarizer::AddBytes(std::string_view bytes, const ProgressFn& progress) {
    TextBuffer copy(bytes.size() + 1);
    copy.append(bytes);
    const TextBuffer text = DecodeText(std::move(copy), state_->options.decode);
    AddText(text.view(), progress);
}

void Summarizer::AddText(std::string_view utf8, const ProgressFn& progress) {
    AddText(utf8, progress, {});
}

void Summarizer::AddText(std::string_view utf8, const ProgressFn& progress,
                         std::string_view headerText) {
    state_->StartInput({});
    state_->Directives(headerText);
    try {
        state_->Scan(utf8, progress);
    } catch (...) {
        state_->sinkOpen = false;
        throw;
    }
    state_->EndInput({});
}

void Summarizer::AddCounted(const std::string& name, const InputCounts& counts) {
    State& state = *state_;
    ++state.files;
    state.lines += counts.lines;
    state.malformed += counts.malformed;
    state.inputLines = counts.lines;
    state.inputMalformed = counts.malformed;
    state.inputNonEmpty = counts.nonEmpty;
    state.inputLogLines = counts.logLines;
    state.statusLogged |= counts.statusLogged;
    state.timeTakenLogged |= counts.timeTakenLogged;
    if (counts.judged) state.EndInput(name);
}

void Summarizer::AddVisit(const Visit& visit) {
    state_->Count(visit);
}

void Summarizer::SetSink(RecordSink* sink, bool countVisits) {
    state_->sink = sink;
    state_->sinkOnly = sink != nullptr && !countVisits;
    state_->sinkOpen = state_->sinkLines = false;
}

Summary Summarizer::Finish() {
    State& state = *state_;
    Summary summary;
    summary.files = state.files;
    summary.lines = state.lines;
    summary.malformed = state.malformed;
    summary.localTimeHits = state.localTimeHits;
    summary.notLogs = state.notLogs;
    summary.range = state.options.range;
    summary.outsideRange = state.outsideRange;
    summary.notOpened = state.notOpened;
    for (std::size_t row = 0; row < CatalogueSize; ++row) {
        EngineCounts& counts = state.engines[row];
        EngineSummary engine;
        engine.engine = row;
        engine.hits = counts.hits;
        if (Catalogue()[row].SplitsDevices()) engine.devices = counts.devices;
        engine.undated = counts.undated;
        engine.ipHits.reserve(counts.ips.size());
        counts.ips.ForEach([&engine](std::string_view address, std::int64_t hits) {
            engine.ipHits.emplace(std::string(address), hits);
        });

        for (const auto& [slot, hits] : counts.hourSlots) {
            const std::int64_t day = FloorDiv(slot, 24);
            const auto hour = static_cast<int>(slot - day * 24);
            const std::string dayText = FormatDay(day);
            engine.byDay[dayText] += hits;
            engine.byHour[static_cast<std::size_t>(hour)] += hits;
            char hourText[4] = {' ', static_cast<char>('0' + hour / 10),
                                static_cast<char>('0' + hour % 10), 0};
            engine.byDayHour[dayText + hourText] += hits;
        }

        if (state.statusLogged) engine.status = counts.status;

        std::vector<std::pair<std::string_view, UrlCount>> urls;
        urls.reserve(counts.urls.size());
        counts.urls.ForEach([&urls](std::string_view url, const UrlCount& count) {
            urls.emplace_back(url, count);
        });
        const auto more = [](const auto& a, const auto& b) {
            if (a.second.hits != b.second.hits) return a.second.hits > b.second.hits;
            return a.first < b.first;  // string_view compares bytes as unsigned char
        };
        const std::size_t top = std::min(state.options.topUrlCount, urls.size());
        std::partial_sort(urls.begin(), urls.begin() + static_cast<std::ptrdiff_t>(top), urls.end(),
                          more);
        for (std::size_t i = 0; i < top; ++i)
            engine.topUrls.push_back(
                {std::string(urls[i].first), urls[i].second.hits, urls[i].second.errors});

        if (state.timeTakenLogged) {
            TimeTaken taken;
            const std::size_t n = counts.times.size();
            taken.count = static_cast<std::int64_t>(n);
            if (n > 0) {
                taken.mean = static_cast<double>(counts.timeSum) / static_cast<double>(n);
                const std::size_t rank = (95 * n + 99) / 100;  // nearest rank: ceil(0.95 n)
                const auto nth = counts.times.begin() + static_cast<std::ptrdiff_t>(rank - 1);
                std::nth_element(counts.times.begin(), nth, counts.times.end());
                taken.p95 = *nth;
            }
            engine.timeTaken = taken;
        }
        summary.engines.push_back(std::move(engine));
    }
    state.others.ForEach([&summary](std::string_view name, const OtherCounts& counts) {
        std::size_t ips = 0;
        counts.ips.ForEach([&ips](std::string_view address, std::int64_t) { ips += !address.empty(); });
        summary.otherBots.push_back({std::string(name), counts.hits, ips});
    });
    std::sort(summary.otherBots.begin(), summary.otherBots.end(),
              [](const OtherBot& a, const OtherBot& b) {
                  if (a.hits != b.hits) return a.hits > b.hits;
                  return a.name < b.name;
              });
    if (summary.otherBots.size() > OtherBotsKept) summary.otherBots.resize(OtherBotsKept);
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - state.started).count();
    return summary;
}

Summary SummarizeFiles(const std::vector<std::string>& paths, const SummaryOptions& options,
                       const ProgressFn& progress) {
    Summarizer summarizer(options);
    for (const std::string& path : paths) summarizer.AddFile(path, progress);
    return summarizer.Finish();
}

}  // namespace kestrova::insight

// Parsing of the command lines of kestrova-cli (see CliSupport.h).
#include "CliSupport.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "Commands.h"
#include "DayHour.h"
#include "LogFolder.h"

namespace kestrova::cli {

namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<std::int64_t> DayOption(const ParsedArgs& parsed, const std::string& option) {
    const std::string* text = parsed.Value(option);
    if (!text) return std::nullopt;
    const auto day = insight::ParseDate(*text);
    if (!day) throw UsageError(option + " wants a date as YYYY-MM-DD, not '" + *text + "'");
    return day;
}

std::optional<insight::DateRange> RangeOption(const ParsedArgs& parsed, const std::string& command,
                                              const std::string& from, const std::string& to) {
    // Far enough for any log, near enough that minutes of these days fit 64 bits.
    constexpr std::int64_t Open = std::int64_t{1} << 40;
    const std::optional<std::int64_t> first = DayOption(parsed, from);
    const std::optional<std::int64_t> last = DayOption(parsed, to);
    if (!first && !last) return std::nullopt;
    const insight::DateRange range{first.value_or(-Open), last.value_or(Open)};
    if (range.first > range.last)
        throw UsageError(command + ": " + from + " " + *parsed.Value(from) + " is after " + to +
                         " " + *parsed.Value(to));
    return range;
}

const std::string* StoreOrFiles(const ParsedArgs& parsed, const std::string& command) {
    const std::string* storePath = parsed.Value("--store");
    if (storePath && !parsed.files.empty())
        throw UsageError(command + ": FILE and --store do not go together");
    if (storePath && storePath->empty()) throw UsageError(command + ": --store wants a file name");
    if (!storePath && parsed.files.empty()) throw UsageError(command + ": no FILE given");
    return storePath;
}

int TzOption(const ParsedArgs& parsed, const std::string& command) {
    const std::string* tz = parsed.Value("--tz");
    if (!tz) return 0;
    const auto minutes = insight::ParseUtcOffset(*tz);
    if (!minutes)
        throw UsageError(command +
                         ": --tz wants an offset from UTC such as +8, +0800, -05:30 or UTC+8, "
                         "from -12:00 to +14:00, not '" +
                         *tz + "'");
    return *minutes;
}

const std::string* ParsedArgs::Value(const std::string& option) const {
    const auto it = values.find(option);
    return it == values.end() ? nullptr : &it->second;
}

ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& flags,
                     const std::vector<std::string>& valued,
                     const std::vector<std::string>& repeatable) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.files.push_back(arg);  // "-" alone is a file name too
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (Contains(flags, name)) {
            if (equals != std::string::npos) throw UsageError("option " + name + " takes no value");
            parsed.flags.insert(name);
        } else if (Contains(valued, name) || Contains(repeatable, name)) {
            std::string value;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else {
                if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
                value = args[++i];
            }
            if (Contains(repeatable, name))
                parsed.lists[name].push_back(std::move(value));
            else
                parsed.values[name] = std::move(value);
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }
    return parsed;
}

}  // namespace kestrova::cli

namespace kestrova::cli {

std::vector<std::string> ExpandInputs(const std::vector<std::string>& arguments,
                                      const std::function<void(const std::string&)>& fail) {
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (!std::filesystem::is_directory(argument, error)) {
            files.push_back(argument);  // a file, or whatever the open will say it is
            continue;
        }
        try {
            const std::vector<std::string> logs = insight::IisLogFilesOf(argument);
            if (logs.empty())
                fail(argument + ": no IIS log files (u_ex*.log, ex*.log, u_extend*.log, *_x.log) "
                                "in this folder");
            files.insert(files.end(), logs.begin(), logs.end());
        } catch (const std::exception& e) {
            fail(e.what());
        }
    }
    return files;
}

InputsSummary SummarizeInputs(const std::vector<std::string>& arguments,
                              const insight::SummaryOptions& options,
                              const ProgressMaker& progress, std::set<std::string>* said,
                              insight::RecordSink* sink) {
    InputsSummary run;
    auto fail = [&run, said](const std::string& message) {
        if (!said || said->insert(message).second)
            std::fprintf(stderr, "kestrova-cli: %s\n", message.c_str());
        ++run.failed;
    };
    const std::vector<std::string> files = ExpandInputs(arguments, fail);

    // A file may be an archive or a compressed log: each of its log members is read, a member
    // that is not a log is noted on stderr, one that cannot be read is named there (exit 1) and
    // the others still count.
    struct FileRead {
        bool read = false;
        std::vector<std::string> notes;     // "NAME (why)" of members skipped as not logs
        std::vector<std::string> failures;  // the messages of what could not be read
    };
    const auto readFile = [&progress, &files](insight::Summarizer& summarizer, std::size_t i) {
        FileRead file;
        try {
            const auto members = summarizer.AddSource(
                files[i], progress ? progress(i, files.size(), files[i]) : insight::ProgressFn{});
            file.read = members.empty();  // a plain log
            for (const insight::ArchiveMember& member : members) {
                switch (member.outcome) {
                    case insight::ArchiveMember::Outcome::Skipped:
                        // Those named for other dates are counted in the summary's header.
                        if (member.message != insight::OutsideRangeNote)
                            file.notes.push_back(member.name + " (" + member.message + ")");
                        break;
                    case insight::ArchiveMember::Outcome::Read:
                        file.read = true;
                        break;
                    default:  // failed, or cut short (its records before the damage count)
                        file.read = file.read || member.outcome ==
                                                     insight::ArchiveMember::Outcome::CutShort;
                        file.failures.push_back(member.message);
                        break;
                }
            }
        } catch (const std::exception& e) {  // OpenError, NoMappingError
            file.failures.push_back(e.what());
        }
        return file;
    };
    const auto tell = [&run, &fail, said](const FileRead& file) {
        for (const std::string& note : file.notes)
            if (!said || said->insert(note).second)
                std::fprintf(stderr, "kestrova-cli: note: skipped %s\n", note.c_str());
        for (const std::string& failure : file.failures) fail(failure);
        if (file.read) ++run.read;
    };
    insight::Summarizer summarizer(options);
    if (sink || progress || !insight::ReadSeveralAtOnce(files)) {
        // One file after the other, each said as it is read.
        summarizer.SetSink(sink);
        for (std::size_t i = 0; i < files.size(); ++i) tell(readFile(summarizer, i));
    } else {
        // Several files at once, said in their order once all are read.
        std::vector<FileRead> read(files.size());
        summarizer.AddInParallel(files.size(), [&read, &readFile](std::size_t i, insight::Summarizer& part) {
            read[i] = readFile(part, i);
        });
        for (const FileRead& file : read) tell(file);
    }
    run.summary = summarizer.Finish();
    for (const insight::NotALog& input : run.summary.notLogs)
        fail(input.name + ": does not look like an IIS log (" + std::to_string(input.logLines) +
             " of " + std::to_string(input.lines) +
             " lines are directives or records of their #Fields)");
    return run;
}

}  // namespace kestrova::cli

// Archives and compressed logs through libarchive, unpacked on a thread of their own (see
// ArchiveFeed.h).
#include "ArchiveFeed.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Sniff.h"
#include "FileFeed.h"
#include "FileReading.h"
#include "RunTimeError.h"
#include "LogName.h"
#include "TextRules.h"

namespace kestrova::insight {

namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 20;  // packed bytes per read of the file
constexpr std::size_t kQueuedPieces = 2;                  // decoded pieces waiting to be counted

std::string MemberError(const std::string& name, std::string_view cause) {
    return "Cannot read \"" + name + "\". " + std::string(cause);
}

// A libarchive reader over a file opened as a load opens it. Only the formats and filters a
// log archive uses are on: none of them runs an outside program. Once `stop` is set, the file
// reads fail, so that a long unpacking (the skipping of a big member of a compressed tar) ends
// at its next read.
class Archive {
  public:
    // `asLog`: the file is one compressed log, whatever its unpacked bytes look like.
    Archive(const std::string& path, const std::atomic<bool>* stop, bool asLog = false)
        : path_(path), file_(path), stop_(stop) {
        archive_ = archive_read_new();
        if (archive_ == nullptr) throw std::bad_alloc();
        archive_read_support_filter_gzip(archive_);
        archive_read_support_filter_bzip2(archive_);
        archive_read_support_filter_xz(archive_);
        archive_read_support_filter_lzma(archive_);
        archive_read_support_filter_zstd(archive_);
        if (!asLog) {
            archive_read_support_format_zip(archive_);
            archive_read_support_format_7zip(archive_);
            archive_read_support_format_tar(archive_);
        }
        archive_read_support_format_raw(archive_);
        archive_read_set_callback_data(archive_, this);
        archive_read_set_read_callback(archive_, &Archive::ReadBlock);
        archive_read_set_seek_callback(archive_, &Archive::Seek);
        archive_read_set_skip_callback(archive_, &Archive::Skip);
        if (archive_read_open1(archive_) != ARCHIVE_OK)
            throw RunTimeError(MemberError(path_, Error()));
    }
    ~Archive() { archive_read_free(archive_); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    struct archive* get() {
        return archive_;
    }
    std::uint64_t FileSize() const { return file_.SizeHint(); }
    std::string Error() {
        const char* text = archive_error_string(archive_);
        return text != nullptr ? text : "The archive cannot be read";
    }
    // A compressed log: one stream, no members.
    bool Raw() { return archive_format(archive_) == ARCHIVE_FORMAT_RAW; }
    // Unpacked through gzip, bzip2, xz or zstd (the file itself is the last "filter").
    bool Compressed() { return archive_filter_count(archive_) > 1; }
    // A zip or 7z: its directory says where each member starts, so the members after a damaged
    // one can be read. In a stream (a compressed tar or log) nothing after the damage can.
    bool Directory() {
        const int base = archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK;
        return base == ARCHIVE_FORMAT_ZIP || base == ARCHIVE_FORMAT_7ZIP;
    }

  private:
    static la_ssize_t ReadBlock(struct archive* a, void* self, const void** block) {
        auto& me = *static_cast<Archive*>(self);
        if (me.stop_ != nullptr && me.stop_->load()) {
            archive_set_error(a, ECANCELED, "Cancelled");
            return -1;
        }
        try {
            *block = me.block_.data();
            return static_cast<la_ssize_t>(me.file_.Read(me.block_.data(), me.block_.size()));
        } catch (const RunTimeError& error) {
            archive_set_error(a, EIO, "%s", error.what());
            return -1;
        }
    }
    static la_int64_t Seek(struct archive*, void* self, la_int64_t offset, int whence) {
        const off_t at = lseek(static_cast<Archive*>(self)->file_.Descriptor(), offset, whence);
        return at < 0 ? ARCHIVE_FATAL : at;
    }
    static la_int64_t Skip(struct archive*, void* self, la_int64_t request) {
        const int fd = static_cast<Archive*>(self)->file_.Descriptor();
        const off_t from = lseek(fd, 0, SEEK_CUR);
        if (from < 0 || lseek(fd, request, SEEK_CUR) < 0) return 0;  // libarchive reads past
        return request;
    }

    std::string path_;
    detail::OpenedFile file_;
    const std::atomic<bool>* stop_;
    std::vector<char> block_ = std::vector<char>(kReadBlock);
    struct archive* archive_ = nullptr;
};

struct MemberDataError {
    int status;  // ARCHIVE_FATAL: the reader reads nothing more
    std::string cause;
};

// The unpacked bytes of the current member.
class MemberSource final : public ByteSource {
  public:
    MemberSource(Archive& archive, struct archive_entry* entry) : archive_(archive) {
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
            size_ = static_cast<std::uint64_t>(archive_entry_size(entry));
    }
    // Fills `into` block by block; an error comes at the next call, so that the bytes before
    // the damage are handed over (archive_read_data drops what it copied of a read that ends
    // in an error).
    std::size_t Read(char* into, std::size_t size) override {
        std::size_t got = 0;
        while (got < size && !ended_ && !error_) {
            if (left_ == 0 && holeLeft_ == 0) {
                NextBlock();
                continue;
            }
            const std::size_t take = static_cast<std::size_t>(
                std::min<std::uint64_t>(holeLeft_ > 0 ? holeLeft_ : left_, size - got));
            if (holeLeft_ > 0) {  // a hole in a sparse member reads as zeros
                std::memset(into + got, 0, take);
                holeLeft_ -= take;
            } else {
                std::memcpy(into + got, block_, take);
                block_ += take;
                left_ -= take;
            }
            got += take;
            read_ += take;
        }
        if (got == 0 && error_) throw *error_;
        return got;
    }
    std::uint64_t SizeHint() const override {
        if (ended_) return read_;
        if (size_ > 0) return size_;
        // A gzip stream does not state its unpacked size: the ratio so far, over the whole file.
        const la_int64_t packed = archive_filter_bytes(archive_.get(), -1);
        if (packed <= 0) return 0;
        return static_cast<std::uint64_t>(static_cast<double>(read_) *
                                          static_cast<double>(archive_.FileSize()) /
                                          static_cast<double>(packed));
    }
    std::uint64_t BytesRead() const { return read_; }

  private:
    void NextBlock() {
        const void* block = nullptr;
        std::size_t length = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(archive_.get(), &block, &length, &offset);
        if (status == ARCHIVE_EOF) {
            ended_ = true;
        } else if (status < ARCHIVE_OK) {
            error_ = MemberDataError{status, archive_.Error()};
        } else {
            block_ = static_cast<const char*>(block);
            left_ = length;
            const std::uint64_t at = read_;
            if (offset > 0 && static_cast<std::uint64_t>(offset) > at)
                holeLeft_ = static_cast<std::uint64_t>(offset) - at;
        }
    }

    Archive& archive_;
    std::uint64_t size_ = 0;
    std::uint64_t read_ = 0;
    bool ended_ = false;
    std::optional<MemberDataError> error_;
    const char* block_ = nullptr;  // the rest of the last block libarchive gave
    std::size_t left_ = 0;
    std::uint64_t holeLeft_ = 0;  // zeros before it
};

std::string NameOf(struct archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (name == nullptr) name = archive_entry_pathname(entry);
    return name != nullptr ? name : "";
}

// What the unpacking thread hands to the counting one.
struct Item {
    enum class Kind { Begin, Piece, End, Finished, Failed } kind;
    explicit Item(Kind k) : kind(k) {}
    TextBuffer text;
    std::uint64_t done = 0, total = 0;
    ArchiveMember member;      // Begin: the name; End: all of it
    std::exception_ptr error;  // Failed
};

struct Stopped {};

// A bounded queue between the two threads, and the buffers given back by the counting thread.
class Channel {
  public:
    // Waits while kQueuedPieces pieces wait; false once the counting side stopped.
    bool Push(Item item) {
        std::unique_lock lock(mutex_);
        const bool piece = item.kind == Item::Kind::Piece;
        changed_.wait(lock, [&] { return stopped_ || !piece || pieces_ < kQueuedPieces; });
        if (stopped_) return false;
        pieces_ += piece ? 1 : 0;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }
    Item Pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !items_.empty(); });
        Item item = std::move(items_.front());
        items_.pop_front();
        pieces_ -= item.kind == Item::Kind::Piece ? 1 : 0;
        changed_.notify_all();
        return item;
    }
    void Stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    const std::atomic<bool>* StopFlag() const { return &stopped_; }
    void GiveBack(TextBuffer buffer) {
        if (buffer.capacity() == 0) return;
        std::lock_guard lock(mutex_);
        if (spare_.size() < kQueuedPieces) spare_.push_back(std::move(buffer));
    }
    TextBuffer TakeBack() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) return TextBuffer();
        TextBuffer buffer = std::move(spare_.back());
        spare_.pop_back();
        return buffer;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    std::size_t pieces_ = 0;
    std::atomic<bool> stopped_{false};
    std::vector<TextBuffer> spare_;
};

// The unpacking thread's work: every member in order, log members cut and decoded into pieces.
class Unpacker {
  public:
    Unpacker(const std::string& path, std::unique_ptr<Archive> archive,
             const DecodeOptions& options, Channel& channel,
             const std::function<bool(const std::string&)>& wanted)
        : path_(path),
          archive_(std::move(archive)),
          options_(options),
          channel_(channel),
          wanted_(wanted) {}

    void Run() {
        try {
            Members();
            Send(Item(Item::Kind::Finished));
        } catch (const Stopped&) {
        } catch (...) {
            Item item(Item::Kind::Failed);
            item.error = std::current_exception();
            channel_.Push(std::move(item));
        }
    }

  private:
    void Send(Item item) {
        if (!channel_.Push(std::move(item))) throw Stopped{};
    }
    void End(ArchiveMember member) {
        Item item(Item::Kind::End);
        item.member = std::move(member);
        Send(std::move(item));
    }

    void Members() {
        std::size_t index = 0;  // members (and folders) passed
        for (;; ++index) {
            struct archive_entry* entry = nullptr;
            int status = archive_read_next_header(archive_->get(), &entry);
            if (status == ARCHIVE_EOF && index == 0 && archive_->Compressed() && !archive_->Raw()) {
                // A compressed log that starts with blocks of NULs (a log IIS was writing when
                // the server stopped) reads as an empty tar: it is read as the log it is.
                archive_ = std::make_unique<Archive>(path_, channel_.StopFlag(), true);
                status = archive_read_next_header(archive_->get(), &entry);
            }
            if (status == ARCHIVE_EOF) return;
            if (status < ARCHIVE_WARN) {
                ArchiveMember archive;
                archive.name = path_;
                archive.outcome = ArchiveMember::Outcome::Failed;
                archive.message = MemberError(path_, archive_->Error());
                End(std::move(archive));
                return;
            }
            if (archive_entry_filetype(entry) != AE_IFREG) continue;
            const bool raw = archive_->Raw();
            const std::string member = NameOf(entry);
            ArchiveMember outcome;
            outcome.name = raw ? path_ : path_ + ":" + member;
            if (!raw && !IsLogName(member)) {
                outcome.outcome = ArchiveMember::Outcome::Skipped;
                outcome.message = "not a log";
                End(std::move(outcome));
                continue;
            }
            if (!raw && wanted_ && !wanted_(outcome.name)) {
                outcome.outcome = ArchiveMember::Outcome::Skipped;
                outcome.message = std::string(OutsideRangeNote);
                End(std::move(outcome));
                continue;
            }
            if (archive_entry_is_data_encrypted(entry)) {
                outcome.outcome = ArchiveMember::Outcome::Failed;
                outcome.message = MemberError(outcome.name, "The member is encrypted");
                End(std::move(outcome));
                continue;
            }
            const bool goOn =
                ReadMember(entry, outcome) || (archive_->Directory() && Reopen(index));
            End(std::move(outcome));
            if (!goOn) return;
        }
    }

    // Reads one log member; false when the archive cannot go on from where it stands.
    bool ReadMember(struct archive_entry* entry, ArchiveMember& outcome) {
        MemberSource source(*archive_, entry);
        bool begun = false;  // announced with its first piece, as a file once it is open
        try {
            FeedPieces(source, options_,
                       [&](TextBuffer text, std::uint64_t done, std::uint64_t total) {
                           if (!begun) {
                               Item begin(Item::Kind::Begin);
                               begin.member.name = outcome.name;
                               Send(std::move(begin));
                               begun = true;
                           }
                           Item piece(Item::Kind::Piece);
                           piece.text = std::move(text);
                           piece.done = done;
                           piece.total = total;
                           Send(std::move(piece));
                           return channel_.TakeBack();
                       });
        } catch (const MemberDataError& error) {
            outcome.bytes = source.BytesRead();
            if (outcome.bytes == 0) {
                outcome.outcome = ArchiveMember::Outcome::Failed;
                outcome.message = MemberError(outcome.name, error.cause);
            } else {
                outcome.outcome = ArchiveMember::Outcome::CutShort;
                outcome.message = MemberError(
                    outcome.name, "Cut short after " + std::to_string(outcome.bytes) + " bytes (" +
                                      error.cause + "); the records before were counted");
            }
            return error.status != ARCHIVE_FATAL &&
                   archive_read_data_skip(archive_->get()) == ARCHIVE_OK;
        } catch (const RunTimeError& error) {  // NoMappingError
            outcome.bytes = source.BytesRead();
            outcome.outcome = ArchiveMember::Outcome::Failed;
            outcome.message = MemberError(outcome.name, error.what());
            return true;
        }
        outcome.bytes = source.BytesRead();
        return true;
    }

    // After a fatal error libarchive reads nothing more from a reader. A fresh one is moved past
    // member `index`, whose data could not be read to its end, so that the members after it are
    // read; false when it cannot get there.
    bool Reopen(std::size_t index) {
        try {
            archive_ = std::make_unique<Archive>(path_, channel_.StopFlag());
        } catch (const RunTimeError&) {
            return false;
        }
        for (std::size_t i = 0; i <= index; ++i) {
            struct archive_entry* entry = nullptr;
            if (archive_read_next_header(archive_->get(), &entry) < ARCHIVE_WARN) return false;
        }
        return archive_read_data_skip(archive_->get()) == ARCHIVE_OK;
    }

  private:
    std::string path_;
    std::unique_ptr<Archive> archive_;
    const DecodeOptions& options_;
    Channel& channel_;
    const std::function<bool(const std::string&)>& wanted_;
};

}  // namespace

bool IsLogName(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return (name.size() > 4 && EqualsFolded(name.substr(name.size() - 4), ".log")) ||
           IisPrefixLength(name) > 0;
}

std::optional<std::string> ContainerOf(const std::string& path) {
    detail::OpenedFile file(path);
    char start[SniffBytes];
    std::size_t have = 0;
    while (have < sizeof start) {
        const std::size_t got = file.Read(start + have, sizeof start - have);
        if (got == 0) break;
        have += got;
    }
    if (const auto format = SniffContainer(std::string_view(start, have)))
        return std::string(*format);
    return std::nullopt;
}

std::vector<SourceName> ListSources(const std::string& path) {
    if (!ContainerOf(path)) return {{path, true, 0}};
    Archive archive(path, nullptr);
    std::vector<SourceName> sources;
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(archive.get(), &entry);
        if (status == ARCHIVE_EOF) {
            // An empty tar inside gzip and the like: a compressed log that starts with NULs.
            if (sources.empty() && archive.Compressed() && !archive.Raw()) return {{path, true, 0}};
            return sources;
        }
        if (status < ARCHIVE_WARN) throw RunTimeError(MemberError(path, archive.Error()));
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        const std::uint64_t size = archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
                                       ? static_cast<std::uint64_t>(archive_entry_size(entry))
                                       : 0;
        if (archive.Raw()) return {{path, true, size}};
        const std::string member = NameOf(entry);
        sources.push_back({path + ":" + member, IsLogName(member), size});
    }
}

std::vector<ArchiveMember> FeedArchive(const std::string& path, const DecodeOptions& options,
                                       const ArchiveFeedCallbacks& callbacks) {
    Channel channel;
    auto archive = std::make_unique<Archive>(path, channel.StopFlag());  // OpenError here

    Unpacker unpacker(path, std::move(archive), options, channel, callbacks.wanted);
    std::thread thread([&unpacker] { unpacker.Run(); });
    struct Join {
        Channel& channel;
        std::thread& thread;
        ~Join() {
            channel.Stop();
            thread.join();
        }
    } join{channel, thread};

    std::vector<ArchiveMember> members;
    for (;;) {
        Item item = channel.Pop();
        switch (item.kind) {
            case Item::Kind::Begin:
                if (callbacks.begin) callbacks.begin(item.member.name);
                break;
            case Item::Kind::Piece:
                if (item.text.size() > 0 && callbacks.scan) callbacks.scan(item.text.view());
                if (callbacks.report) callbacks.report(item.done, item.total);
                channel.GiveBack(std::move(item.text));
                break;
            case Item::Kind::End:
                members.push_back(std::move(item.member));
                break;
            case Item::Kind::Finished:
                return members;
            case Item::Kind::Failed:
                std::rethrow_exception(item.error);
        }
    }
}

}  // namespace kestrova::insight

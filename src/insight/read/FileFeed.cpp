// Piecewise reading and decoding of a log (see FileFeed.h).
#include "FileFeed.h"

#include <algorithm>
#include <cstring>

#include "FileReading.h"
#include "Sniff.h"

namespace kestrova::insight {

namespace {

constexpr std::size_t kPiece = std::size_t{8} << 20;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

enum class Encoding { Undecided, Unmarked, Utf8Marked, Whole };

Encoding EncodingOf(std::string_view start) {
    if (start.size() >= 2 && (start.substr(0, 2) == "\xFF\xFE" || start.substr(0, 2) == "\xFE\xFF"))
        return Encoding::Whole;
    if (start.size() >= 3 && start.substr(0, 3) == kUtf8Mark) return Encoding::Utf8Marked;
    if (start.size() < 3) return Encoding::Undecided;
    return Encoding::Unmarked;
}

// Bytes put in front of a piece (see FeedPieces).
std::size_t PrefixLength(Encoding encoding, bool firstPiece) {
    if (firstPiece) return 0;
    return encoding == Encoding::Utf8Marked ? kUtf8Mark.size() : 1;
}

// Where a line of `length` bytes or more that has no break yet is cut: at kLongestLine, moved
// back to the start of a UTF-8 character when it falls inside one.
std::size_t LongLineCut(std::string_view text) {
    std::size_t cut = kLongestLine;
    for (int back = 0; back < 3 && cut > 1; ++back) {
        const auto c = static_cast<unsigned char>(text[cut]);
        if ((c & 0xC0) != 0x80) break;
        --cut;
    }
    return cut;
}

// A plain log file. A compressed or archived file is refused with ContainerError at the first
// read, before any of it is taken for text.
class FileSource final : public ByteSource {
  public:
    explicit FileSource(const std::string& path) : path_(path), file_(path) {}

    std::size_t Read(char* into, std::size_t size) override {
        if (!sniffed_) Sniff();
        if (served_ < start_.size()) {
            const std::size_t n = std::min(size, start_.size() - served_);
            std::memcpy(into, start_.data() + served_, n);
            served_ += n;
            return n;
        }
        return file_.Read(into, size);
    }
    std::uint64_t SizeHint() const override { return file_.SizeHint(); }

  private:
    void Sniff() {
        sniffed_ = true;
        start_.resize(SniffBytes);
        std::size_t have = 0;
        while (have < SniffBytes) {
            const std::size_t got = file_.Read(start_.data() + have, SniffBytes - have);
            if (got == 0) break;
            have += got;
        }
        start_.resize(have);
        if (const auto format = SniffContainer(start_)) throw ContainerError(path_, *format);
    }

    std::string path_;
    detail::OpenedFile file_;
    bool sniffed_ = false;
    std::string start_;  // the first bytes, read to be told, then handed on
    std::size_t served_ = 0;
};

}  // namespace

std::size_t WholeLinesLength(std::string_view text) {
    // A NUL ends a line too: a file that is one run of NULs is cut like any other.
    const std::size_t last = text.find_last_of(std::string_view("\r\n\0", 3));
    return last == std::string_view::npos ? 0 : last + 1;
}

void FeedPieces(ByteSource& source, const DecodeOptions& options, const PieceSink& sink) {
    std::uint64_t done = 0;
    auto total = [&] { return std::max(source.SizeHint(), done); };
    auto reportDone = [&] { sink(TextBuffer(), done, total()); };

    Encoding encoding = Encoding::Undecided;
    bool firstPiece = true;
    // The reads append to `bytes`. Once a read brings a line break, the whole lines so far are
    // handed to the decoder in that very buffer (decoded in place when they are well-formed
    // UTF-8), and the reads go on in `spare`, which starts with the rest of the last line. The
    // sink gives a buffer back for each piece, so with a sink that hands back the piece's own
    // buffer the two take turns and their pages are touched once, not once per piece.
    TextBuffer bytes(kPiece + 1);
    TextBuffer spare(kPiece + 1);

    // What goes in front of a piece after the first: a marked log's mark, so that the piece is
    // decoded as strictly; a line feed for an unmarked one, so that its first bytes are never
    // taken for a mark.
    auto startPiece = [&](TextBuffer& piece) {
        piece.clear();
        if (encoding == Encoding::Utf8Marked)
            piece.append(kUtf8Mark);
        else
            piece.append("\n");
    };

    auto scanPiece = [&](TextBuffer piece, std::size_t sourceBytes) {
        TextBuffer text = DecodeText(std::move(piece), options);
        done += sourceBytes;
        return sink(std::move(text), done, total());
    };

    auto onChunk = [&] {
        if (encoding == Encoding::Undecided) encoding = EncodingOf(bytes.view());
        if (encoding == Encoding::Undecided || encoding == Encoding::Whole) {
            reportDone();
            return;
        }
        const std::size_t prefix = PrefixLength(encoding, firstPiece);
        const std::string_view rest = bytes.view().substr(prefix);
        std::size_t lines = WholeLinesLength(rest);
        if (lines == 0) {
            if (rest.size() <= kLongestLine) return;  // the line goes on; the buffer grows for it
            lines = LongLineCut(rest);
        }
        const std::size_t whole = prefix + lines;
        firstPiece = false;
        startPiece(spare);
        spare.reserve(std::max(spare.capacity(), kPiece + 1));
        spare.append(std::string_view(bytes.data() + whole, bytes.size() - whole));
        std::swap(bytes, spare);
        spare.resize_uninitialized(whole);  // `spare` now holds the piece
        spare = scanPiece(std::move(spare), whole - prefix);
    };

    for (;;) {
        if (bytes.size() == bytes.capacity())
            bytes.reserve(bytes.capacity() + bytes.capacity() / 2 + 4096);
        const std::size_t room = std::min(bytes.capacity() - bytes.size(), kPiece);
        const std::size_t got = source.Read(bytes.data() + bytes.size(), room);
        if (got == 0) break;
        bytes.resize_uninitialized(bytes.size() + got);
        onChunk();
    }

    if (encoding == Encoding::Unmarked || encoding == Encoding::Utf8Marked) {
        const std::size_t sourceBytes = bytes.size() - PrefixLength(encoding, firstPiece);
        if (sourceBytes > 0) scanPiece(std::move(bytes), sourceBytes);
        return;
    }
    // UTF-16 (or a log too short to tell): decoded whole, handed over in pieces of whole lines.
    const std::uint64_t sourceBytes = bytes.size();
    const TextBuffer text = DecodeText(std::move(bytes), options);
    std::string_view rest = text.view();
    while (!rest.empty()) {
        std::size_t length = rest.size();
        if (length > kPiece) {
            length = WholeLinesLength(rest.substr(0, kPiece));
            if (length == 0)
                length = std::min(rest.find_first_of(std::string_view("\r\n\0", 3), kPiece),
                                  rest.size() - 1) +
                         1;
        }
        spare.clear();
        spare.reserve(length);
        spare.append(rest.substr(0, length));
        rest.remove_prefix(length);
        done = sourceBytes - sourceBytes * rest.size() / std::max<std::size_t>(text.size(), 1);
        spare = sink(std::move(spare), done, total());
    }
    if (text.size() == 0) reportDone();
}

void FeedFile(const std::string& path, const DecodeOptions& options,
              const std::function<void(std::string_view)>& scan,
              const std::function<void(std::uint64_t, std::uint64_t)>& report) {
    FileSource file(path);
    FeedPieces(file, options, [&](TextBuffer text, std::uint64_t done, std::uint64_t total) {
        if (text.size() > 0) scan(text.view());
        report(done, total);
        return text;
    });
}

}  // namespace kestrova::insight

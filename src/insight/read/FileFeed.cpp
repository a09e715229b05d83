// Piecewise reading and decoding of a log file (see FileFeed.h).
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

// Bytes put in front of a piece (see FeedFile).
std::size_t PrefixLength(Encoding encoding, bool firstPiece) {
    if (firstPiece) return 0;
    return encoding == Encoding::Utf8Marked ? kUtf8Mark.size() : 1;
}

}  // namespace

std::size_t WholeLinesLength(std::string_view text) {
    // A NUL ends a line too: a file that is one run of NULs is cut like any other.
    const std::size_t last = text.find_last_of(std::string_view("\r\n\0", 3));
    return last == std::string_view::npos ? 0 : last + 1;
}

void FeedFile(const std::string& path, const DecodeOptions& options,
              const std::function<void(std::string_view)>& scan,
              const std::function<void(std::uint64_t, std::uint64_t)>& report) {
    detail::OpenedFile file(path);
    const std::uint64_t sizeHint = file.SizeHint();
    std::uint64_t done = 0;
    auto reportDone = [&] { report(done, std::max(sizeHint, done)); };

    Encoding encoding = Encoding::Undecided;
    bool firstPiece = true;
    // The reads append to `bytes`. Once a read brings a line break, the whole lines so far are
    // handed to the decoder in that very buffer (decoded in place when they are well-formed
    // UTF-8), and the reads go on in `spare`, which starts with the rest of the last line. The
    // two buffers take turns, so their pages are touched once, not once per piece.
    TextBuffer bytes(kPiece + 1);
    TextBuffer spare(kPiece + 1);

    // What goes in front of a piece after the first: a marked file's mark, so that the piece is
    // decoded as strictly; a line feed for an unmarked one, so that its first bytes are never
    // taken for a mark.
    auto startPiece = [&](TextBuffer& piece) {
        piece.clear();
        if (encoding == Encoding::Utf8Marked)
            piece.append(kUtf8Mark);
        else
            piece.append("\n");
    };

    auto scanPiece = [&](TextBuffer piece, std::size_t fileBytes) {
        TextBuffer text = DecodeText(std::move(piece), options);
        scan(text.view());
        done += fileBytes;
        reportDone();
        return text;
    };

    // A compressed or archived file is refused before any of it is read as text.
    bool sniffed = false;
    auto sniff = [&] {
        sniffed = true;
        if (const auto format = SniffContainer(bytes.view().substr(0, SniffBytes)))
            throw ContainerError(path, *format);
    };

    file.ReadAll(bytes, kPiece, [&](const TextBuffer&) {
        if (!sniffed) {
            if (bytes.size() < SniffBytes) return;  // the buffer grows until it can be told
            sniff();
        }
        if (encoding == Encoding::Undecided) encoding = EncodingOf(bytes.view());
        if (encoding == Encoding::Undecided || encoding == Encoding::Whole) {
            reportDone();
            return;
        }
        const std::size_t prefix = PrefixLength(encoding, firstPiece);
        const std::size_t lines = WholeLinesLength(bytes.view().substr(prefix));
        if (lines == 0) return;  // the line goes on; the buffer grows for it
        const std::size_t whole = prefix + lines;
        firstPiece = false;
        startPiece(spare);
        spare.reserve(std::max(spare.capacity(), kPiece + 1));
        spare.append(std::string_view(bytes.data() + whole, bytes.size() - whole));
        std::swap(bytes, spare);
        spare.resize_uninitialized(whole);  // `spare` now holds the piece
        spare = scanPiece(std::move(spare), whole - prefix);
    });

    if (!sniffed) sniff();  // a file shorter than SniffBytes
    if (encoding == Encoding::Unmarked || encoding == Encoding::Utf8Marked) {
        const std::size_t fileBytes = bytes.size() - PrefixLength(encoding, firstPiece);
        if (fileBytes > 0) scanPiece(std::move(bytes), fileBytes);
        return;
    }
    // UTF-16 (or a file too short to tell): decoded whole, scanned in pieces of whole lines.
    const std::uint64_t fileBytes = bytes.size();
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
        scan(rest.substr(0, length));
        rest.remove_prefix(length);
        done = fileBytes - fileBytes * rest.size() / std::max<std::size_t>(text.size(), 1);
        reportDone();
    }
    if (text.size() == 0) reportDone();
}

}  // namespace kestrova::insight

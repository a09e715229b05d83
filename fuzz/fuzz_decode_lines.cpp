// Fuzz target: a log file's bytes through the decoder, the line cutter and the header drop.
//
// The first input byte picks how the rest becomes a file: as it is, or behind a UTF-8 or
// UTF-16 byte-order mark, and which ANSI code page (UTF-8, CP1252, GBK) reads unmarked files;
// its upper bits pick a line that is deleted afterwards. The file is then loaded twice, from memory (DecodeText,
// SetText, DropHeader) and from disk (LoadFromFile, DropHeader, which validates and cuts while
// it reads), and both are compared with a plain reference written here: a decoder that goes
// one character at a time and the line rule applied one character at a time.

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "LogLines.h"
#include "RunTimeError.h"

namespace {

using namespace kestrova;
using fuzz::Describe;
using fuzz::Shown;
using Lines = std::vector<std::string>;

const std::string kNoMapping =
    "No mapping for the Unicode character exists in the target multi-byte code page";
const std::string kDropError = "List index out of bounds (0)";
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// ---- Reference decoders -----------------------------------------------------------------

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One UTF-8 character at `at`: the number of bytes it takes when well-formed (code point
// decoded and checked against the overlong, surrogate and range rules), else 0 and in
// `consumed` the bytes that one U+FFFD replaces: the longest prefix that could still have
// begun a well-formed character, at least one byte.
std::size_t ReadUtf8(std::string_view s, std::size_t at, std::size_t& consumed) {
    const auto b0 = static_cast<unsigned char>(s[at]);
    if (b0 < 0x80) return 1;
    std::size_t need;
    std::uint32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        need = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 4;
        cp = b0 & 0x07;
    } else {
        consumed = 1;
        return 0;
    }
    // Could the bytes read so far still be the start of a well-formed character? Checked
    // against the smallest and largest code point that they allow.
    auto viable = [&](std::size_t have, std::uint32_t prefix) {
        const unsigned missing = static_cast<unsigned>(6 * (need - have));
        const std::uint32_t low = prefix << missing;
        const std::uint32_t high = low | ((1u << missing) - 1);
        const std::uint32_t minimum = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
        if (high < minimum || low > 0x10FFFF) return false;
        if (low >= 0xD800 && high <= 0xDFFF) return false;  // surely a surrogate
        return true;
    };
    if (!viable(1, cp)) {
        consumed = 1;
        return 0;
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (at + k >= s.size()) {
            consumed = k;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[at + k]);
        if ((b & 0xC0) != 0x80 || !viable(k + 1, cp << 6 | (b & 0x3F))) {
            consumed = k;
            return 0;
        }
        cp = cp << 6 | (b & 0x3F);
    }
    return need;
}

bool IsWellFormedUtf8(std::string_view s) {
    std::size_t consumed = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = ReadUtf8(s, i, consumed);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string LenientUtf8(std::string_view s) {
    std::string out;
    std::size_t consumed = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = ReadUtf8(s, i, consumed);
        if (length == 0) {
            out += kReplacement;
            i += consumed;
        } else {
            out.append(s.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string Utf16(std::string_view s, bool bigEndian) {
    std::vector<std::uint32_t> units;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        const auto a = static_cast<unsigned char>(s[i]);
        const auto b = static_cast<unsigned char>(s[i + 1]);
        units.push_back(bigEndian ? (a * 256u + b) : (b * 256u + a));
    }
    std::string out;
    for (std::size_t k = 0; k < units.size(); ++k) {
        const std::uint32_t u = units[k];
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        if (high && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00));
            ++k;
        } else {
            AppendUtf8(out, u);  // a lone surrogate keeps its three bytes (WTF-8)
        }
    }
    return out;
}

// iconv over the whole input in one call after another: a byte that the code page does not
// define becomes U+FFFD and the conversion goes on after it; a sequence cut off by the end of
// the input becomes one U+FFFD.
std::string WithIconv(std::string_view s, const char* codePage) {
    iconv_t cd = iconv_open("UTF-8", codePage);
    CHECK(cd != reinterpret_cast<iconv_t>(-1), std::string("iconv lacks ") + codePage);
    std::string out;
    char* in = const_cast<char*>(s.data());
    std::size_t inLeft = s.size();
    char buffer[256];
    while (inLeft > 0) {
        char* o = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(cd, &in, &inLeft, &o, &outLeft);
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (result != static_cast<std::size_t>(-1) || error == E2BIG) continue;
        out += kReplacement;
        if (error == EINVAL) break;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    return out;
}

enum class Ansi { Utf8, Cp1252, Gbk };

const char* CodePageName(Ansi ansi) {
    switch (ansi) {
        case Ansi::Utf8:
            return "UTF-8";
        case Ansi::Cp1252:
            return "CP1252";
        case Ansi::Gbk:
            return "GBK";
    }
    return "";
}

// The decoded text, or nothing for the decoding error.
std::optional<std::string> ReferenceDecode(std::string_view file, Ansi ansi) {
    if (file.substr(0, 3) == "\xEF\xBB\xBF") {
        const std::string_view rest = file.substr(3);
        if (!IsWellFormedUtf8(rest)) return std::nullopt;
        return std::string(rest);
    }
    if (file.substr(0, 2) == "\xFF\xFE" || file.substr(0, 2) == "\xFE\xFF") {
        const std::string_view rest = file.substr(2);
        if (rest.size() == 1) return std::nullopt;
        return Utf16(rest, file[0] == '\xFE');
    }
    if (ansi == Ansi::Utf8) return LenientUtf8(file);
    return WithIconv(file, CodePageName(ansi));
}

Lines ReferenceCut(std::string_view text) {
    Lines lines;
    std::size_t i = 0;
    while (i < text.size() && text[i] != '\0') {
        std::string line;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n' && text[i] != '\0')
            line += text[i++];
        lines.push_back(line);
        if (i < text.size() && text[i] == '\0') break;
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
    }
    return lines;
}

// ---- What the store holds --------------------------------------------------------------

struct Outcome {
    std::string error;  // empty when the load and the drop succeeded
    Lines lines;
};

std::string ErrorText(const std::string& error) {
    return error.empty() ? std::string("(no error)") : error;
}

// Reads the lines out of the store, checking the index rules on the way (with `outside`, also
// for indices outside the list).
Lines Collect(const TLogLines& store, bool outside = true) {
    const std::int64_t count = store.Count();
    CHECK(count >= 0, "negative count " + std::to_string(count));
    Lines lines;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string_view line = store.Line(i);
        CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos,
              "line " + std::to_string(i) + " holds a break: " + Shown(line));
        lines.emplace_back(line);
    }
    for (const std::int64_t index : {std::int64_t{-1}, count, std::int64_t{INT32_MIN}}) {
        if (!outside) break;
        std::string error;
        try {
            (void)store.Line(index);
        } catch (const RunTimeError& e) {
            error = e.what();
        }
        CHECK(error == "List index out of bounds (" + std::to_string(index) + ")",
              "Line(" + std::to_string(index) + ") of " + std::to_string(count) + ": " +
                  ErrorText(error));
    }
    CHECK(store.Count() == count, "count changed while reading");
    return lines;
}

Outcome FromMemory(std::string_view file, const DecodeOptions& options) {
    Outcome outcome;
    TLogLines store;
    fuzz::Guard inputGuard;
    fuzz::Guard textGuard;
    try {
        const TextBuffer decoded = DecodeText(inputGuard.Fill(file), options);
        // The cutter reads a copy that ends at a guard page too (the decoders' own output
        // has room behind its bytes).
        store.SetText(textGuard.Fill(decoded.view()));
        DropHeader(store);
    } catch (const RunTimeError& e) {
        outcome.error = e.what();
    }
    outcome.lines = Collect(store);
    if (outcome.error == kNoMapping)
        CHECK(store.Count() == 0, "lines stored despite the decoding error");
    return outcome;
}

Outcome FromDisk(std::string_view file, const DecodeOptions& options) {
    static const std::string path = "/tmp/kestrova-fuzz-" + std::to_string(getpid()) + ".log";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    CHECK(fd >= 0, "cannot write " + path);
    for (std::size_t done = 0; done < file.size();) {
        const ssize_t wrote = write(fd, file.data() + done, file.size() - done);
        CHECK(wrote > 0, "cannot write " + path);
        done += static_cast<std::size_t>(wrote);
    }
    close(fd);
    Outcome outcome;
    TLogLines store;
    try {
        store.LoadFromFile(path, options);
        DropHeader(store);
    } catch (const RunTimeError& e) {
        outcome.error = e.what();
    }
    unlink(path.c_str());
    outcome.lines = Collect(store, false);
    return outcome;
}

void Compare(const Outcome& got, const Outcome& want, const char* what, std::string_view file) {
    CHECK(got.error == want.error && got.lines == want.lines,
          std::string(what) + " differs from the reference for the file " + Shown(file) +
              "\n got error " + ErrorText(got.error) + ", " + Describe(got.lines) +
              "\nwant error " + ErrorText(want.error) + ", " + Describe(want.lines));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned selector = data[0];
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

    // Low four bits: the mark in front of the body and the ANSI code page. GBK is the rarest:
    // every decoder made for it first asks iconv about all its byte pairs, some milliseconds.
    static const char* const kMarks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
    const unsigned mode = selector & 15;
    Ansi ansi = Ansi::Utf8;
    std::string file(body);
    if (mode < 4) {
        file = kMarks[mode] + file;
    } else if (mode < 7) {
        ansi = Ansi::Cp1252;
    } else if (mode == 7) {
        ansi = Ansi::Gbk;
    } else if (mode < 12) {
        ansi = Ansi::Cp1252;
        file = kMarks[mode - 8] + file;
    }
    const DecodeOptions options{CodePageName(ansi)};

    Outcome want;
    const std::optional<std::string> decoded = ReferenceDecode(file, ansi);
    if (decoded) {
        want.lines = ReferenceCut(*decoded);
        if (want.lines.size() < HeaderLineCount) {
            want.error = kDropError;
            want.lines.clear();
        } else {
            want.lines.erase(want.lines.begin(), want.lines.begin() + HeaderLineCount);
        }
    } else {
        want.error = kNoMapping;
    }

    const Outcome memory = FromMemory(file, options);
    Compare(memory, want, "DecodeText + SetText + DropHeader", file);
    // From disk, UTF-8 is validated and cut while it is read; the rest goes the same way as
    // from memory (and GBK would ask iconv all over again).
    if (ansi != Ansi::Gbk) {
        const Outcome disk = FromDisk(file, options);
        Compare(disk, want, "LoadFromFile + DropHeader", file);
    }

    // Upper four bits: a line deleted from the middle, then every line read again (after such
    // a delete the store keeps the ends of its lines apart).
    if (want.error.empty() && want.lines.size() > 1) {
        TLogLines store;
        fuzz::Guard guard;
        store.SetText(guard.Fill(*decoded));
        DropHeader(store);
        const std::size_t victim = 1 + (selector >> 4) % (want.lines.size() - 1);
        store.Delete(static_cast<std::int64_t>(victim));
        Lines expected = want.lines;
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(victim));
        const Lines got = Collect(store, false);
        CHECK(got == expected, "after deleting line " + std::to_string(victim) + ": " +
                                   Describe(got) + "\nwant " + Describe(expected));
    }
    return 0;
}

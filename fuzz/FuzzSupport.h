#pragma once
// Helpers shared by the fuzz targets: checks that abort with a readable account of what
// differed (libFuzzer then keeps the input as a crash), and text buffers that end right in
// front of an inaccessible page.
//
// TextBuffer lives in anonymous mappings of its own, which AddressSanitizer does not watch: a
// read past the end of the bytes but inside the mapping goes unnoticed. A buffer made by
// GuardedBuffer ends exactly where its mapping ends, and a PROT_NONE page right behind it turns
// any such read into a crash.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "TextBuffer.h"

namespace kestrova::fuzz {

// The bytes of a text, printable: other bytes as \xHH, cut after `limit` bytes.
inline std::string Shown(std::string_view text, std::size_t limit = 200) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (text.size() > limit) out += "...(" + std::to_string(text.size()) + " bytes)";
    return out + "\"";
}

[[noreturn]] inline void Fail(const char* file, int line, const char* condition,
                              const std::string& detail) {
    std::fprintf(stderr, "\n%s:%d: check failed: %s\n%s\n", file, line, condition, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// CHECK(condition, detail): `detail` is an expression giving a std::string, evaluated only on
// failure.
#define CHECK(condition, detail)                                                      \
    do {                                                                              \
        if (!(condition)) ::kestrova::fuzz::Fail(__FILE__, __LINE__, #condition, (detail)); \
    } while (false)

inline std::string Describe(const std::vector<std::string>& lines) {
    std::string out = std::to_string(lines.size()) + " lines:";
    for (std::size_t i = 0; i < lines.size() && i < 20; ++i) out += "\n  " + Shown(lines[i]);
    return out;
}

inline std::size_t PageSize() {
    static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Owns the inaccessible page behind one guarded buffer; it must outlive every read of the
// buffer's bytes and is released at its end, after or before the buffer itself.
class Guard {
public:
    Guard() = default;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
        if (page_ != nullptr) munmap(page_, PageSize());
    }

    // A TextBuffer holding `bytes` whose last byte is the last one of its mapping, with an
    // inaccessible page right behind it. The page is mapped first, with room in front of it
    // that is given back at once: the buffer's own mapping, made next, takes that room, as the
    // kernel places new mappings at the highest free addresses. Should it land elsewhere, the
    // buffer is the same, only unguarded.
    TextBuffer Fill(std::string_view bytes) {
        const std::size_t page = PageSize();
        const std::size_t length = (bytes.size() / page + 1) * page;
        if (page_ != nullptr) munmap(page_, page);
        page_ = nullptr;
        void* room = mmap(nullptr, length + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (room != MAP_FAILED) {
            munmap(room, length);
            page_ = static_cast<char*>(room) + length;
        }
        TextBuffer buffer;
        buffer.reserve(length);  // a mapping of exactly `length` bytes (below the huge size)
        buffer.resize_uninitialized(length);
        buffer.erase_front(length - bytes.size());
        if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
        if (page_ != nullptr && buffer.data() + bytes.size() != page_) {
            munmap(page_, page);
            page_ = nullptr;
        }
        return buffer;
    }

    bool active() const { return page_ != nullptr; }

private:
    void* page_ = nullptr;
};

}  // namespace kestrova::fuzz

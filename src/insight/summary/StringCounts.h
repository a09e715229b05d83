#pragma once
// Counts kept per string key (client addresses, URLs) for the summary's hot loop: an open-
// addressing table of power-of-two size, keys stored once in one growing arena. A lookup with a
// key that is already there costs a hash, usually one slot and one key compare, and no
// allocation; a node-based map would also divide by a prime and follow two pointers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::insight {

template <typename Value>
class StringCounts {
  public:
    // The value of `key`, made with Value{} on the first lookup.
    Value& operator[](std::string_view key) { return *Entry(key).first; }

    // The value of `key` as operator[] gives it, and the key's id: where it stands in the arena,
    // the same for the life of the table whatever is added after, and no other key's.
    std::pair<Value*, std::size_t> Entry(std::string_view key) { return Entry(key, HashOf(key)); }

    // The same with the key's HashOf, known already (a key moved from another table).
    std::pair<Value*, std::size_t> Entry(std::string_view key, std::uint32_t hash) {
        if (4 * (used_ + 1) > 3 * slots_.size()) Grow();  // at most three quarters full
        key = Kept(key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.offset == kEmpty) {
                slot.hash = hash;
                slot.offset = arena_.size();
                slot.length = static_cast<std::uint32_t>(key.size());
                arena_.append(key);
                arena_.push_back('\0');  // so that an empty key's id is its own
                ++used_;
                return {&slot.value, slot.offset};
            }
            // An empty key may have no bytes at all (a null data pointer): memcmp must not see it.
            if (slot.hash == hash && slot.length == key.size() &&
                (key.empty() || std::memcmp(arena_.data() + slot.offset, key.data(), key.size()) == 0))
                return {&slot.value, slot.offset};
        }
    }

    std::size_t size() const { return used_; }

    static std::uint32_t HashOf(std::string_view key) {
        return static_cast<std::uint32_t>(std::hash<std::string_view>{}(Kept(key)));
    }

    // Calls f(key, value) for every key, in no particular order.
    template <typename F>
    void ForEach(F&& f) const {
        ForEachEntry([&f](std::size_t, std::string_view key, const Value& value) { f(key, value); });
    }

    // The same with each key's id first: f(id, key, value).
    template <typename F>
    void ForEachEntry(F&& f) const {
        ForEachSlot([&f](std::size_t id, std::string_view key, std::uint32_t, const Value& value) {
            f(id, key, value);
        });
    }

    // The same with each key's HashOf too: f(id, key, hash, value).
    template <typename F>
    void ForEachSlot(F&& f) const {
        for (const Slot& slot : slots_)
            if (slot.offset != kEmpty)
                f(slot.offset, std::string_view(arena_).substr(slot.offset, slot.length), slot.hash,
                  slot.value);
    }

  private:
    static constexpr std::size_t kEmpty = ~std::size_t{0};

    // No log line is that long (FeedPieces cuts lines at kLongestLine, 16 MiB).
    static std::string_view Kept(std::string_view key) {
        return key.substr(0, std::numeric_limits<std::uint32_t>::max());
    }

    // 32 bits of hash and of length keep a slot of 8-byte counts at 24 bytes; the table never
    // holds 2^32 slots.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t length = 0;
        std::size_t offset = kEmpty;  // of the key in arena_
        Value value{};
    };

    void Grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.offset == kEmpty) continue;
            std::size_t i = static_cast<std::size_t>(slot.hash) & mask;
            while (slots_[i].offset != kEmpty) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::string arena_;
    std::size_t used_ = 0;
};

// A StringCounts split by hash into Parts tables, so that the counts of several Summarizers can
// be added up part by part on several threads at once (Summarizer::Merge).
template <typename Value>
class PartitionedCounts {
  public:
    static constexpr std::size_t Parts = 16;
    static std::size_t PartOf(std::uint32_t hash) { return hash >> 28; }

    Value& operator[](std::string_view key) { return *Entry(key).first; }

    // The value and an id of `key` as StringCounts::Entry gives them: the key's id in its part
    // times Parts, plus the part.
    std::pair<Value*, std::uint64_t> Entry(std::string_view key) {
        const std::uint32_t hash = StringCounts<Value>::HashOf(key);
        const std::size_t part = PartOf(hash);
        const auto [value, id] = parts_[part].Entry(key, hash);
        return {value, std::uint64_t{id} * Parts + part};
    }

    std::size_t size() const {
        std::size_t used = 0;
        for (const StringCounts<Value>& part : parts_) used += part.size();
        return used;
    }

    StringCounts<Value>& Part(std::size_t part) { return parts_[part]; }
    const StringCounts<Value>& Part(std::size_t part) const { return parts_[part]; }

    // f(key, value) for every key, in no particular order.
    template <typename F>
    void ForEach(F&& f) const {
        for (const StringCounts<Value>& part : parts_) part.ForEach(f);
    }

    // f(id, key, value), with the ids Entry gives.
    template <typename F>
    void ForEachEntry(F&& f) const {
        for (std::size_t p = 0; p < Parts; ++p)
            parts_[p].ForEachEntry([&f, p](std::size_t id, std::string_view key, const Value& value) {
                f(std::uint64_t{id} * Parts + p, key, value);
            });
    }

  private:
    std::array<StringCounts<Value>, Parts> parts_;
};

// Counts kept per 64-bit key (an id and a code), in one open-addressing table: millions of
// them cost one allocation, not one each.
class IdCounts {
  public:
    std::int64_t& operator[](std::uint64_t key) {
        if (4 * (used_ + 1) > 3 * slots_.size()) Grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = SlotOf(key, mask);; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.key == key && slot.used) return slot.value;
            if (!slot.used) {
                slot = {key, 0, true};
                ++used_;
                return slot.value;
            }
        }
    }

    std::size_t size() const { return used_; }

    // f(key, value) for every key, in no particular order.
    template <typename F>
    void ForEach(F&& f) const {
        for (const Slot& slot : slots_)
            if (slot.used) f(slot.key, slot.value);
    }

  private:
    struct Slot {
        std::uint64_t key = 0;
        std::int64_t value = 0;
        bool used = false;
    };

    static std::size_t SlotOf(std::uint64_t key, std::size_t mask) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    }

    void Grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.used) continue;
            std::size_t i = SlotOf(slot.key, mask);
            while (slots_[i].used) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

}  // namespace kestrova::insight

#pragma once
// A growable byte buffer in anonymous memory that asks the kernel for transparent huge pages.
// A gigabyte read into ordinary fresh memory spends most of its time in first-touch page
// faults; with huge pages the same read takes a fraction of that. Growth uses mremap, so the
// bytes are never copied.

#include <cstddef>
#include <memory>
#include <string_view>

namespace kestrova {

class TextBuffer {
public:
    TextBuffer() = default;
    explicit TextBuffer(std::size_t capacity);
    ~TextBuffer();
    TextBuffer(TextBuffer&& other) noexcept;
    TextBuffer& operator=(TextBuffer&& other) noexcept;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::string_view view() const { return {data_, size_}; }

    // Makes room for at least `capacity` bytes; throws std::bad_alloc when memory runs out.
    void reserve(std::size_t capacity);
    // Sets the size; grows the capacity as needed. New bytes are zero.
    void resize(std::size_t size);
    // Sets the size without touching the bytes, for a writer that has filled them through
    // data() (a read, a decoder); grows the capacity as needed.
    void resize_uninitialized(std::size_t size);
    void append(std::string_view bytes);
    void clear() { size_ = 0; }
    // Removes the first `count` bytes (at most size()) without moving the rest: the buffer
    // starts later in the same memory. Used to drop a byte-order mark from a gigabyte.
    void erase_front(std::size_t count);
    // Returns the memory beyond size() to the system.
    void shrink_to_fit();
    // Gives the memory of the first `count` bytes back to the system, whole pages only, for a
    // decoder that has consumed them; those bytes read as zero afterwards. Size and addresses
    // stay as they are.
    void release_front(std::size_t count);

private:
    void grow_for(std::size_t size);
    void release();

    char* map_ = nullptr;        // start of the mapping
    std::size_t mapLength_ = 0;  // length of the mapping
    char* data_ = nullptr;       // first byte of the contents, within the mapping
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // bytes from data_ to the end of the mapping
};

}  // namespace kestrova

// A fixed-size table of plain values that reads as all zero until written,
// for large work tables of which a run uses a small part or none.
//
// The storage comes from calloc: the C library hands out fresh memory without
// writing it, so the pages of the table that a run never writes are never
// touched (no page faults, no zero-fill). Clear() zeroes only the part that
// can have been written since the last clear: the writable accesses (the
// non-const element access, data(), begin() and end(), Part()) mark how far
// that reaches.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace orv {

template <class T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                  "ZeroedArray holds plain values whose all-zero bytes are their zero");

public:
    explicit ZeroedArray(std::size_t size) : data_(Allocate(size)), size_(size) {}
    ZeroedArray(const ZeroedArray& other) : data_(Allocate(other.size_)), size_(other.size_) {
        std::memcpy(data_, other.data_, other.written_ * sizeof(T));
        written_ = other.written_;
    }
    ZeroedArray(ZeroedArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          written_(std::exchange(other.written_, 0)) {}
    ZeroedArray& operator=(ZeroedArray other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(written_, other.written_);
        return *this;
    }
    ~ZeroedArray() { std::free(data_); }

    std::size_t size() const { return size_; }

    const T* data() const { return data_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    const T& operator[](std::size_t i) const { return data_[i]; }

    // Writable access to the whole table.
    T* data() {
        written_ = size_;
        return data_;
    }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    T& operator[](std::size_t i) {
        written_ = std::max(written_, std::min(i + 1, size_));
        return data_[i];
    }
    // Writable access to count values from first; the caller keeps the range
    // inside the table.
    std::span<T> Part(std::size_t first, std::size_t count) {
        written_ = std::max(written_, std::min(first + count, size_));
        return std::span<T>(data_ + first, count);
    }

    // Every value zero again.
    void Clear() {
        std::memset(static_cast<void*>(data_), 0, written_ * sizeof(T));
        written_ = 0;
    }
    // Every value v; a value whose bytes are all zero clears.
    void fill(const T& v) {
        const T zero{};
        if (std::memcmp(&v, &zero, sizeof(T)) == 0) {
            Clear();
        } else {
            std::fill(begin(), end(), v);
        }
    }

private:
    static T* Allocate(std::size_t size) {
        void* p = std::calloc(std::max<std::size_t>(size, 1), sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t written_ = 0;  // values from 0 that may be non-zero
};

} // namespace orv

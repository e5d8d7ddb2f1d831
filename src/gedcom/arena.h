// Memory for the records of a conversion, which are made once, read a few
// times and given back all together at the end.
//
//  - Span: a record's list of sub-records or lines, a view of items that
//    lie side by side in an arena.
//  - Arena: items put one after another into large blocks that never move,
//    so that views into them stay valid; nothing is given back before the
//    arena goes.
//  - BigVector: a vector whose large arrays come from the program's pool
//    of large arrays (platform/bigmemory.h).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/bigmemory.h"

namespace kx {

template <class T>
struct Span {
    const T* items = nullptr;
    uint32_t count = 0;
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const T& operator[](size_t i) const { return items[i]; }
    const T& back() const { return items[count - 1]; }
};

// Arrays of BIGARRAY bytes or more from the pool, used again once given
// back; smaller ones as usual.
template <class T>
struct BigAllocator {
    using value_type = T;
    BigAllocator() = default;
    template <class U>
    BigAllocator(const BigAllocator<U>&) {}
    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes >= BIGARRAY) return static_cast<T*>(bigarray(bytes));
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes >= BIGARRAY)
            freebigarray(p, bytes);
        else
            ::operator delete(p);
    }
    template <class U>
    bool operator==(const BigAllocator<U>&) const {
        return true;
    }
    template <class U>
    bool operator!=(const BigAllocator<U>&) const {
        return false;
    }
};

template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;

// The same, but items made without a value are left as they are: a large
// array of plain records that threads then fill side by side is not
// written all over first by one thread, which would take every fault of
// its fresh pages on that thread.
template <class T>
struct FillAllocator : BigAllocator<T> {
    static_assert(std::is_trivially_default_constructible<T>::value, "left as they are: plain records only");
    FillAllocator() = default;
    template <class U>
    FillAllocator(const FillAllocator<U>&) {}
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using FillVector = std::vector<T, FillAllocator<T>>;

class Arena {
public:
    Arena() = default;
    ~Arena() {
        for (const Block& b : blocks_) b.big ? freebigarray(b.base, b.size) : ::operator delete(b.base);
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    Arena(Arena&& o) noexcept : blocks_(std::move(o.blocks_)), current_(o.current_), at_(o.at_), end_(o.end_) {
        o.at_ = o.end_ = nullptr;
        o.current_ = 0;
    }

    // Room for n items of T, not initialised.
    template <class T>
    T* take(size_t n) {
        static_assert(std::is_trivially_copyable<T>::value, "an arena holds plain records");
        const size_t bytes = n * sizeof(T);
        size_t pad = (alignof(T) - reinterpret_cast<uintptr_t>(at_) % alignof(T)) % alignof(T);
        if (static_cast<size_t>(end_ - at_) < bytes + pad) {
            nextblock(bytes + alignof(T));
            pad = (alignof(T) - reinterpret_cast<uintptr_t>(at_) % alignof(T)) % alignof(T);
        }
        T* p = reinterpret_cast<T*>(at_ + pad);
        at_ += pad + bytes;
        return p;
    }
    // One item made here.
    template <class T, class... Args>
    T* make(Args&&... args) {
        return new (take<T>(1)) T{std::forward<Args>(args)...};
    }
    // A copy of the items, side by side.
    template <class T>
    Span<T> keep(const T* items, size_t n) {
        if (n == 0) return {};
        T* p = take<T>(n);
        std::memcpy(static_cast<void*>(p), items, n * sizeof(T));
        return {p, static_cast<uint32_t>(n)};
    }
    template <class T, class A>
    Span<T> keep(const std::vector<T, A>& v) {
        return keep(v.data(), v.size());
    }
    // A copy of a text.
    std::string_view keep(std::string_view s) {
        if (s.empty()) return {};
        char* p = take<char>(s.size());
        std::memcpy(p, s.data(), s.size());
        return {p, s.size()};
    }

    // Everything made here given up at once, the blocks kept for what is
    // made next: a reader that makes the records of one piece of a file
    // after another uses the same memory for each.
    void rewind() {
        current_ = 0;
        at_ = blocks_.empty() ? nullptr : blocks_[0].base;
        end_ = blocks_.empty() ? nullptr : blocks_[0].base + blocks_[0].size;
    }

private:
    struct Block {
        char* base;
        size_t size;
        bool big;
    };
    std::vector<Block> blocks_;
    size_t current_ = 0;  // the block items are put into
    char* at_ = nullptr;
    char* end_ = nullptr;

    // The next kept block with room for need bytes, else a new one.
    void nextblock(size_t need) {
        while (current_ + 1 < blocks_.size()) {
            const Block& b = blocks_[++current_];
            if (b.size >= need) {
                at_ = b.base;
                end_ = b.base + b.size;
                return;
            }
        }
        addblock(need);
    }

    // A small first block, for the small files of most conversions; then
    // blocks of the pool's smallest step, so that what the last block of
    // each arena leaves unused (one for each piece of the input) is little.
    void addblock(size_t need) {
        constexpr size_t FIRST = size_t(64) << 10, NEXT = BIGARRAY;
        Block b;
        b.big = !blocks_.empty() || need > FIRST;
        b.size = b.big ? std::max(need, NEXT) : FIRST;
        b.base = static_cast<char*>(b.big ? bigarray(b.size) : ::operator new(b.size));
        blocks_.push_back(b);
        current_ = blocks_.size() - 1;
        at_ = b.base;
        end_ = b.base + b.size;
    }
};

}  // namespace kx

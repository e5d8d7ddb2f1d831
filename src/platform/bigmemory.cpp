#include "platform/bigmemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

// Under AddressSanitizer the pool stays, so that its cutting and reuse are
// tested too; what is not handed out is marked unaddressable, so that a use
// of an array after it was given back, or past its end into its
// neighbour, is reported as on the ordinary heap.
#if defined(__SANITIZE_ADDRESS__)
#define KX_POISON_POOL 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_POISON_POOL 1
#endif
#endif
#ifdef KX_POISON_POOL
#include <sanitizer/asan_interface.h>
#endif

namespace kx {

namespace {

size_t rounded(size_t bytes) { return (bytes + BIGBLOCKUNIT - 1) / BIGBLOCKUNIT * BIGBLOCKUNIT; }

}  // namespace

void* bigblock(size_t bytes) {
    const size_t size = rounded(bytes == 0 ? 1 : bytes);
    // One unit more than asked, so that an aligned block lies inside; the
    // parts before and after it go back at once.
    void* m = ::mmap(nullptr, size + BIGBLOCKUNIT, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(m);
    const uintptr_t aligned = (start + BIGBLOCKUNIT - 1) / BIGBLOCKUNIT * BIGBLOCKUNIT;
    if (aligned > start) ::munmap(m, aligned - start);
    const uintptr_t tail = aligned + size, end = start + size + BIGBLOCKUNIT;
    if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
    return reinterpret_cast<void*>(aligned);
}

void freebigblock(void* block, size_t bytes) {
    if (block) ::munmap(block, rounded(bytes == 0 ? 1 : bytes));
}

namespace {

#ifdef KX_POISON_POOL
// Room kept unaddressable after every array, so that running off its end
// is caught even where the array fills its size.
constexpr size_t REDZONE = 64;
void handout(char* array, size_t bytes, size_t size) {
    ASAN_UNPOISON_MEMORY_REGION(array, bytes);
    ASAN_POISON_MEMORY_REGION(array + bytes, size - bytes);
}
void keepfree(char* array, size_t size) { ASAN_POISON_MEMORY_REGION(array, size); }
#else
constexpr size_t REDZONE = 0;
void handout(char*, size_t, size_t) {}
void keepfree(char*, size_t) {}
#endif

// The size an array is kept at: whole multiples of BIGARRAY, so that
// arrays of about the same size can take one another's place.
size_t arraysize(size_t bytes) { return (std::max(bytes + REDZONE, BIGARRAY) + BIGARRAY - 1) / BIGARRAY * BIGARRAY; }

// One range of addresses, taken from the system once and handed out from
// its start on. Every mmap and munmap waits for the page faults of all the
// other threads and holds up the next ones (they share one lock on the
// address space), so that threads that each map their own blocks queue
// behind one another for milliseconds; handing out a range costs nothing.
// Only what is touched takes memory.
struct Range {
    static constexpr size_t SIZE = size_t(4) << 30;
    char* base = nullptr;
    std::atomic<size_t> used{0};
    Range() {
        void* m = ::mmap(nullptr, SIZE + BIGBLOCKUNIT, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m == MAP_FAILED) return;  // each block then mapped on its own
        const uintptr_t start = reinterpret_cast<uintptr_t>(m);
        base = reinterpret_cast<char*>((start + BIGBLOCKUNIT - 1) / BIGBLOCKUNIT * BIGBLOCKUNIT);
    }
    // size bytes (a multiple of BIGARRAY), or null when the range is used
    // up.
    char* take(size_t size) {
        if (!base) return nullptr;
        const size_t at = used.fetch_add(size);
        return at + size <= SIZE ? base + at : nullptr;
    }
};

struct ArrayPool {
    std::mutex mutex;
    std::map<size_t, std::vector<void*>> free;  // by size
    Range range;
};

ArrayPool& arraypool() {
    static ArrayPool* pool = new ArrayPool;  // never destroyed: threads may free into it to the end
    return *pool;
}

// An array of the size taken when none is free: from the range, next to
// the arrays taken before it. Without the range, a block of whole units of
// its own, whose rest is free.
void* fresharray(ArrayPool& pool, size_t size) {
    if (char* array = pool.range.take(size)) return array;
    const size_t unit = rounded(size);
    char* block = static_cast<char*>(bigblock(unit));
    if (unit > size) {
        keepfree(block + size, unit - size);
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.free[unit - size].push_back(block + size);
    }
    return block;
}

// A free array of the size, or the front of the smallest larger one, whose
// rest stays free: memory given back by one part of a conversion (the lines
// of the file read) serves the next (the output), which then faults in
// nothing new. Null when none is free. The pool's lock is held.
void* freearray(ArrayPool& pool, size_t size) {
    // No size is listed without a free array of it.
    const auto it = pool.free.lower_bound(size);
    if (it == pool.free.end()) return nullptr;
    const size_t found = it->first;
    char* array = static_cast<char*>(it->second.back());
    it->second.pop_back();
    if (it->second.empty()) pool.free.erase(it);
    if (found > size) pool.free[found - size].push_back(array + size);
    return array;
}

}  // namespace

void* bigarray(size_t bytes) {
    const size_t size = arraysize(bytes);
    ArrayPool& pool = arraypool();
    char* array;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        array = static_cast<char*>(freearray(pool, size));
    }
    if (!array) array = static_cast<char*>(fresharray(pool, size));
    handout(array, bytes, size);
    return array;
}

void freebigarray(void* array, size_t bytes) {
    if (!array) return;
    const size_t size = arraysize(bytes);
    // Marked before it is listed: once listed, another thread may take it.
    keepfree(static_cast<char*>(array), size);
    ArrayPool& pool = arraypool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.free[size].push_back(array);
}

}  // namespace kx

#include "platform/pagesahead.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace kx {

namespace {

// A request is faulted in a step at a time: the helper holds the process's
// map lock for a step, and a large allocation or release of the writer's
// own (mmap, munmap) waits for it meanwhile.
constexpr size_t STEP = size_t(256) << 10;

struct Range {
    char* from = nullptr;
    char* to = nullptr;
    bool meets(const char* lo, const char* hi) const { return from < hi && to > lo; }
};

struct Helper {
    std::mutex mutex;
    std::condition_variable wake;  // a request for the helper
    std::condition_variable done;  // a step made, for pagesforget
    std::deque<Range> queue;
    Range busy;        // the step being made
    bool off = false;  // the system cannot fault pages in for writing
};

// Never destroyed: its thread waits for requests until the process ends.
std::atomic<Helper*> thehelper{nullptr};
std::once_flag started;
// Set in a child of fork(), which has the memory but not the thread.
bool forked = false;

void makesteps(Helper& h) {
    std::unique_lock<std::mutex> lock(h.mutex);
    for (;;) {
        h.wake.wait(lock, [&] { return !h.queue.empty(); });
        Range& r = h.queue.front();
        h.busy = {r.from, std::min(r.to, r.from + STEP)};
        r.from = h.busy.to;
        if (r.from >= r.to) h.queue.pop_front();
        lock.unlock();
        // EINVAL: a system that does not know the advice. Any other failure
        // (no memory for the pages now) leaves them to the writer's faults.
        const size_t bytes = static_cast<size_t>(h.busy.to - h.busy.from);
        const bool unknown = ::madvise(h.busy.from, bytes, MADV_POPULATE_WRITE) != 0 && errno == EINVAL;
        lock.lock();
        h.busy = {};
        if (unknown) {
            h.off = true;
            h.queue.clear();
        }
        h.done.notify_all();
    }
}

// A fork() while the helper holds its lock would leave the child's copy of
// the lock held for good: the lock is taken across the fork, and the child
// then leaves the pages to its own faults.
void beforefork() {
    if (Helper* h = thehelper.load()) h->mutex.lock();
}
void afterforkparent() {
    if (Helper* h = thehelper.load()) h->mutex.unlock();
}
void afterforkchild() {
    forked = true;
    if (Helper* h = thehelper.load()) {
        h->queue.clear();
        h->busy = {};
        h->mutex.unlock();
    }
}

// Registered when the program starts, before any fork() of a test or a
// printer's command, so that a child never starts a helper of its own.
const bool registered = ::pthread_atfork(beforefork, afterforkparent, afterforkchild) == 0;

Helper* helper() {
    std::call_once(started, [] {
        auto* h = new Helper;
        try {
            std::thread(makesteps, std::ref(*h)).detach();
        } catch (const std::system_error&) {
            h->off = true;  // no thread to be had: the writer faults its pages
        }
        thehelper.store(h);
    });
    return thehelper.load();
}

size_t pagesize() {
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

char* pagedown(void* p) { return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(p) & ~(pagesize() - 1)); }
char* pageup(void* p) { return pagedown(static_cast<char*>(p) + pagesize() - 1); }

}  // namespace

void pagesahead(void* from, size_t bytes) {
    if (bytes == 0 || forked || !registered) return;
    Helper* h = helper();
    const Range r{pagedown(from), pageup(static_cast<char*>(from) + bytes)};
    std::lock_guard<std::mutex> lock(h->mutex);
    if (h->off) return;
    if (!h->queue.empty() && h->queue.back().to == r.from)
        h->queue.back().to = r.to;
    else
        h->queue.push_back(r);
    h->wake.notify_one();
}

void pagesforget(void* base, size_t bytes) {
    Helper* h = thehelper.load();
    if (!h || bytes == 0) return;
    const char* lo = pagedown(base);
    const char* hi = pageup(static_cast<char*>(base) + bytes);
    std::unique_lock<std::mutex> lock(h->mutex);
    h->queue.erase(std::remove_if(h->queue.begin(), h->queue.end(), [&](const Range& r) { return r.meets(lo, hi); }),
                   h->queue.end());
    h->done.wait(lock, [&] { return !h->busy.meets(lo, hi); });
}

void pagesin(void* from, size_t bytes) {
    if (bytes == 0) return;
    char* lo = pagedown(from);
    char* hi = pageup(static_cast<char*>(from) + bytes);
    // A failure leaves the pages to the writer's own faults.
    (void)::madvise(lo, static_cast<size_t>(hi - lo), MADV_POPULATE_WRITE);
}

}  // namespace kx

// Where a conversion writes: a buffer that goes to the output file a
// megabyte at a time, so that a large output is never held whole.
// Without a file the buffer keeps everything (tests read it there).
//
// The writers put hundreds of thousands of short pieces into it, so
// putting one is an inline copy; a line of a known greatest length asks
// for room once and is written through a pointer.
//
// An output made in pieces on several threads is handed over piece by
// piece, in order: each piece is written straight from its own buffer, in
// the same whole megabytes as if it had been put here, and its buffer goes
// back to the pool it came from once every byte of it is written.
#pragma once
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/bigmemory.h"
#include "platform/wholefile.h"

namespace kx {

class SinkPool;

class OutputSink {
public:
    // The size of every write but the last: whole pages, so that each
    // write fills the pages it touches.
    static constexpr size_t CHUNK = 1 << 20;
    PendingFile* file = nullptr;

    // initial: the room it starts with (a piece of an output needs less
    // than the buffer of a whole one).
    explicit OutputSink(size_t initial = 2 * CHUNK) : initial_(initial) {}
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    void put(char c) {
        if (!held_.empty()) absorb();
        if (len_ == cap_) grow(1);
        data_[len_++] = c;
    }
    void put(std::string_view s) {
        if (!held_.empty()) absorb();
        if (cap_ - len_ < s.size()) grow(s.size());
        if (!s.empty()) std::memcpy(data_ + len_, s.data(), s.size());
        len_ += s.size();
    }
    // Room for n bytes more; wrote() then says where the writing ended.
    char* room(size_t n) {
        if (!held_.empty()) absorb();
        if (cap_ - len_ < n) grow(n);
        return data_ + len_;
    }
    void wrote(char* end) { len_ = static_cast<size_t>(end - data_); }

    // At the end of a record: hands the whole megabytes of the buffer over
    // once it holds one; the rest stays for the next.
    void record() {
        if (file && len_ >= CHUNK) handover(len_ / CHUNK * CHUNK);
    }
    void finish();
    // The next piece of the output, from the pool: written from its own
    // buffer (or, without a file, copied into this one). finish() before
    // the pool goes: the pieces not yet written whole go back to it.
    void append(std::unique_ptr<OutputSink> piece, SinkPool& pool);
    // Empty again, its memory kept for the next bytes.
    void clear() { len_ = 0; }
    // What the buffer holds: everything, when there is no file.
    std::string_view text() const { return {data_, len_}; }

private:
    char* data_ = nullptr;
    size_t len_ = 0, cap_ = 0;
    size_t initial_;
    // Pieces handed over and not yet written whole: they come after the
    // buffer's bytes; the first may be written in part already.
    struct Held {
        std::unique_ptr<OutputSink> piece;
        size_t from = 0;
    };
    std::vector<Held> held_;
    size_t heldbytes_ = 0;
    SinkPool* pool_ = nullptr;

    // From the pool, where the buffer is large.
    void grow(size_t n) {
        size_t cap = cap_ == 0 ? initial_ : cap_;
        while (cap - len_ < n) cap *= 2;
        char* mem = static_cast<char*>(cap >= BIGARRAY ? bigarray(cap) : ::operator new(cap));
        if (len_ > 0) std::memcpy(mem, data_, len_);
        release(data_, cap_);
        data_ = mem;
        cap_ = cap;
    }
    static void release(char* mem, size_t cap) {
        if (cap >= BIGARRAY)
            freebigarray(mem, cap);
        else
            ::operator delete(mem);
    }
    void handover(size_t n) {
        pendingwrite(*file, std::string_view(data_, n));
        std::memmove(data_, data_ + n, len_ - n);
        len_ -= n;
    }
    // Writes n bytes from the buffer and the held pieces, in one write.
    void writeheld(size_t n);
    // The held pieces' bytes into the buffer, before more is put after them.
    void absorb();
};

// Buffers for pieces of an output made on several threads, each handed
// back once its piece is written and used again for a later one: a fresh
// buffer costs the faults of its memory, a used one nothing.
class SinkPool {
public:
    // A piece's room to start with: the pieces are a few hundred records,
    // 30-60 KiB. Room beyond that is memory faulted in for nothing.
    static constexpr size_t PIECE = size_t(64) << 10;
    std::unique_ptr<OutputSink> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty()) return std::make_unique<OutputSink>(PIECE);
        std::unique_ptr<OutputSink> s = std::move(free_.back());
        free_.pop_back();
        return s;
    }
    void give(std::unique_ptr<OutputSink> s) {
        s->clear();
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(s));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<OutputSink>> free_;
};

// What write puts into an OutputSink, as a piece from the pool appended to
// out: the header and end of an output made in pieces go that way too, so
// that the output's own buffer, fresh memory, is not needed for them.
template <class Write>
void appendpiece(OutputSink& out, SinkPool& pool, const Write& write) {
    std::unique_ptr<OutputSink> piece = pool.take();
    write(*piece);
    out.append(std::move(piece), pool);
}

// Pieces still held go with it, not back to a pool that may be gone.
inline OutputSink::~OutputSink() { release(data_, cap_); }

inline void OutputSink::append(std::unique_ptr<OutputSink> piece, SinkPool& pool) {
    if (!file) {
        put(piece->text());
        pool.give(std::move(piece));
        return;
    }
    pool_ = &pool;
    record();
    heldbytes_ += piece->len_;
    held_.push_back({std::move(piece), 0});
    while (len_ + heldbytes_ >= CHUNK) writeheld(CHUNK);
}

inline void OutputSink::finish() {
    if (!file) return;
    while (len_ + heldbytes_ > 0) writeheld(std::min(CHUNK, len_ + heldbytes_));
}

inline void OutputSink::writeheld(size_t n) {
    std::vector<std::string_view> parts;
    size_t left = n;
    const size_t own = std::min(len_, left);
    if (own > 0) parts.emplace_back(data_, own);
    left -= own;
    for (size_t i = 0; i < held_.size() && left > 0; ++i) {
        const Held& h = held_[i];
        const size_t take = std::min(h.piece->len_ - h.from, left);
        parts.emplace_back(h.piece->data_ + h.from, take);
        left -= take;
    }
    pendingwrite(*file, parts.data(), parts.size());
    // Past what went out: the buffer's bytes, the pieces written whole,
    // part of the next.
    // (An output made wholly in pieces has no buffer of its own.)
    if (own > 0) std::memmove(data_, data_ + own, len_ - own);
    len_ -= own;
    left = n - own;
    heldbytes_ -= left;
    size_t done = 0;
    for (; done < held_.size(); ++done) {
        Held& h = held_[done];
        const size_t rest = h.piece->len_ - h.from;
        if (left < rest) {
            h.from += left;
            break;
        }
        left -= rest;
        pool_->give(std::move(h.piece));
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(done));
}

inline void OutputSink::absorb() {
    std::vector<Held> held = std::move(held_);
    held_.clear();
    heldbytes_ = 0;
    for (Held& h : held) {
        put(std::string_view(h.piece->data_ + h.from, h.piece->len_ - h.from));
        pool_->give(std::move(h.piece));
    }
}

}  // namespace kx

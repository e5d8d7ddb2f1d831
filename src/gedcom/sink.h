// Where a conversion writes: a buffer that goes to the output file a
// megabyte at a time, so that a large output is never held whole.
// Without a file the buffer keeps everything (tests read it there).
//
// The writers put hundreds of thousands of short pieces into it, so
// putting one is an inline copy; a line of a known greatest length asks
// for room once and is written through a pointer.
#pragma once
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/bigmemory.h"
#include "platform/wholefile.h"

namespace kx {

class OutputSink {
public:
    // The size of every write but the last: whole pages, so that each
    // write fills the pages it touches.
    static constexpr size_t CHUNK = 1 << 20;
    PendingFile* file = nullptr;

    void put(char c) {
        if (len_ == cap_) grow(1);
        data_[len_++] = c;
    }
    void put(std::string_view s) {
        if (cap_ - len_ < s.size()) grow(s.size());
        if (!s.empty()) std::memcpy(data_ + len_, s.data(), s.size());
        len_ += s.size();
    }
    // Room for n bytes more; wrote() then says where the writing ended.
    char* room(size_t n) {
        if (cap_ - len_ < n) grow(n);
        return data_ + len_;
    }
    void wrote(char* end) { len_ = static_cast<size_t>(end - data_); }

    // At the end of a record: hands the whole megabytes of the buffer over
    // once it holds one; the rest stays for the next.
    void record() {
        if (file && len_ >= CHUNK) handover(len_ / CHUNK * CHUNK);
    }
    void finish() {
        if (file && len_ > 0) handover(len_);
    }
    // What the buffer holds: everything, when there is no file.
    std::string_view text() const { return {data_, len_}; }

    OutputSink() = default;
    ~OutputSink() { freebigblock(data_, cap_); }
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

private:
    char* data_ = nullptr;
    size_t len_ = 0, cap_ = 0;

    // In huge-page blocks: the buffer is touched once, megabytes of it.
    void grow(size_t n) {
        size_t cap = cap_ < CHUNK ? 2 * CHUNK : cap_;
        while (cap - len_ < n) cap *= 2;
        char* mem = static_cast<char*>(bigblock(cap));
        if (len_ > 0) std::memcpy(mem, data_, len_);
        freebigblock(data_, cap_);
        data_ = mem;
        cap_ = cap;
    }
    void handover(size_t n) {
        pendingwrite(*file, std::string_view(data_, n));
        std::memmove(data_, data_ + n, len_ - n);
        len_ -= n;
    }
};

}  // namespace kx

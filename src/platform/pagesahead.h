// Pages faulted in ahead of a writer. A record file's image grows a record
// at a time (an import appends a hundred thousand), and each new page of it
// stops the writer for a fault and the page's clearing: on a virtual
// machine whose host has taken the memory back, 2-3.5 us a page, a tenth of
// an import. A thread of the process's own takes those faults instead, a
// little ahead of the writer, on another processor.
//
// Faulting a page in writes nothing to it: a page already written keeps
// its bytes, a new one reads as zeros as it would have. So a request is a
// hint only. Where the system cannot fault pages in for writing
// (MADV_POPULATE_WRITE, Linux 5.14 on), or in a child of fork(), which has
// none of its parent's threads, nothing is done.
#pragma once
#include <cstddef>

namespace kx {

// The pages of [from, from + bytes) to be faulted in soon, on the helper
// thread (started at the first request and kept for the program's life).
// The range must lie in an anonymous private mapping of the caller's, and
// stay mapped until pagesforget has been called for it.
void pagesahead(void* from, size_t bytes);
// Drops the requests that are not yet made for any part of [base, base +
// bytes), and waits for one being made there, so that the range can be
// unmapped: the helper must never fault in pages of a mapping made later at
// the same addresses.
void pagesforget(void* base, size_t bytes);

// The pages of [from, from + bytes) faulted in now, on the caller's thread,
// with the same rule for the range: so that an array one thread is about to
// fill can have its faults taken on several threads side by side first.
// Like a request, a hint only.
void pagesin(void* from, size_t bytes);

}  // namespace kx

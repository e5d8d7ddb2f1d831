// Memory for large work arrays that are filled once and given back whole
// (kelged's records, text and output pieces): taken straight from the
// system in 2 MiB-aligned blocks that the kernel is asked to back with huge
// pages. A conversion touches tens of megabytes of fresh memory; in 4 KiB
// pages that is thousands of page faults, a good part of its time, and in
// 2 MiB pages a few dozen.
#pragma once
#include <cstddef>

namespace kx {

// The unit blocks come in: a huge page.
constexpr size_t BIGBLOCKUNIT = size_t(2) << 20;

// A zeroed block of at least bytes, rounded up to whole units and aligned
// to one; std::bad_alloc when the system has no memory for it.
void* bigblock(size_t bytes);
// Gives back a block of bigblock(bytes), with the same bytes.
void freebigblock(void* block, size_t bytes);

// Arrays of BIGARRAY bytes and more, in the same memory: taken one after
// another from one range of addresses, so that they share huge pages, and
// what is given back is kept for the next arrays (a larger one cut to the
// size asked), so that memory faulted in once serves the later parts of a
// conversion and the later conversions of a process (the tests).
// Not zeroed. Safe to use from several threads at once.
constexpr size_t BIGARRAY = size_t(64) << 10;
void* bigarray(size_t bytes);
void freebigarray(void* array, size_t bytes);

}  // namespace kx

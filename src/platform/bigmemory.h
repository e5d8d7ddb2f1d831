// Memory for large work arrays that are filled once and given back whole
// (kelged's records, text and output pieces): taken straight from the
// system in 2 MiB-aligned blocks, and used again once given back. A
// conversion touches tens of megabytes of fresh memory, and each page of it
// costs a fault and its clearing.
//
// The kernel is not asked for huge pages. On a virtual machine that hands
// the memory it frees back to its host, a huge page taken a few seconds
// after the memory was freed costs about 8 ms to clear, against 1.2 ms for
// the same 2 MiB in 4 KiB pages; only a run that follows another at once,
// and is given the huge pages that one freed, gets them for 0.15 ms. A
// user's run follows a pause (kelged is started by hand, the import waits
// for "Y"), so huge pages made every job slower as a user waits for it
// (after 2.5 s idle, to-gedcom took 50 ms against 39, from-gedcom 65
// against 40, the import 49 to 61 against 43 to 44). Where the system
// gives huge pages unasked, the aligned blocks take them.
#pragma once
#include <cstddef>

namespace kx {

// The unit blocks come in: the size of a huge page.
constexpr size_t BIGBLOCKUNIT = size_t(2) << 20;

// A zeroed block of at least bytes, rounded up to whole units and aligned
// to one; std::bad_alloc when the system has no memory for it.
void* bigblock(size_t bytes);
// Gives back a block of bigblock(bytes), with the same bytes.
void freebigblock(void* block, size_t bytes);

// Arrays of BIGARRAY bytes and more, in the same memory: taken one after
// another from one range of addresses (a map of its own for each would
// hold up the other threads' page faults), and what is given back is
// kept for the next arrays (a larger one cut to the size asked), so that
// memory faulted in once serves the later parts of a conversion and the
// later conversions of a process (the tests).
// Not zeroed. Safe to use from several threads at once.
constexpr size_t BIGARRAY = size_t(64) << 10;
void* bigarray(size_t bytes);
void freebigarray(void* array, size_t bytes);

}  // namespace kx

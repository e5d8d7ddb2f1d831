// The records of a large transfer file built on several threads, with the
// result of building them on one: the same bytes in the database files, the
// same counts and the same tables for the fix-up.
//
// The rest of the file after the header is read into memory at once (in
// the reads the import always makes, Esc looked for after each) and cut at
// lines of the top level into one piece for each thread. A piece's records
// are built by the same builders as on one thread, in a state of its own
// that holds only what they use. The ids of the ADDR and MISC records a
// piece makes depend on how many the pieces before it make, so each piece
// is built twice: first into scratch memory to count its records, then,
// with its first ids known, straight into the file images, each piece into
// ids no other touches. What the pieces counted and marked is then put
// together in their order.
//
// Whatever the threads could do differently from one thread is left to
// one thread: two pieces that make the same person (the later one must
// win), new records that would reach a file's 32767 ids (where records
// start to be refused), a test's hook on the file operations (which counts
// them in their order), unprocessed lines to print, a file that is not a
// regular file.
#pragma once
#include "core/state.h"

namespace kx {

// Builds the records from the current line (the first after the header)
// to the end, as buildrecords does; false when they are left to one thread,
// with the current line as it was (the rest of the file may by then be held
// in memory). A failed read raises IoError, Esc ReadStopped, as on one
// thread.
bool buildinpieces(State& st);

}  // namespace kx

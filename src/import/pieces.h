// The records of a large transfer file built on several threads, with the
// result of building them on one: the same bytes in the database files, the
// same counts and the same tables for the fix-up.
//
// The rest of the file after the header is planned in pieces, up to a few
// for each thread, each beginning at a line of the top level and read by a
// reader of its own. A piece's records are built by the same builders as
// on one thread, in a state of its thread's own that holds only what they
// use. The ids of the ADDR and MISC records a piece makes depend on how
// many the pieces before it make, so each piece is built twice: first into
// scratch memory to count its records, then, with its first ids known,
// straight into the file images, each piece into ids no other touches.
// What the threads counted and marked is then put together in file order.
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
// with nothing written and the current line as it was. A failed read raises
// IoError, Esc ReadStopped, as on one thread.
bool buildinpieces(State& st);

}  // namespace kx

// What the fuzz targets share: a scratch folder each run works in, a
// program state on the test backend, the choices an input makes, and the
// checks that a run gave back every file descriptor and left no stray file.
//
// A finding is reported by abort(), so that libFuzzer keeps the input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "suite/dbbuilder.h"

namespace kxf {

// The current directory is the process's scratch folder while one lives
// (made on first use, on /dev/shm where there is one, so that the syncs of
// the program cost nothing); the folder the fuzzer was started in comes
// back after it, so that its corpus and artifact paths stay as given.
//
// Call endofrun at the end of every run, after the program's files are
// closed: a file descriptor the run did not give back, or a file in the
// scratch folder other than those named (a work or temporary file left
// behind), is a finding. Every file there is then removed.
class InScratch {
public:
    InScratch();
    ~InScratch();
    InScratch(const InScratch&) = delete;
    InScratch& operator=(const InScratch&) = delete;
    void endofrun(const std::vector<std::string>& expected);

private:
    int back_ = -1;
    // The lowest free descriptor at the start: the first one a run opens
    // gets it, so a run that keeps one open moves it up.
    int freefd_ = -1;
};

// The scratch folder's absolute path.
const std::string& scratchdir();

// A started program on the test backend (menu drawn, default settings),
// copied for each run: the settings file and the error log lie outside
// the scratch folder, and the printer ports write to /dev/null.
kx::State freshstate();

// Databases to work on. A small one with a record of every kind (two
// families of one man, a child, places, comments, an address with its own
// comment, education, work, military and medical records) in either ADDR
// layout; and the sample database of a new installation.
const kx::DbBuilder& smalldatabase(bool addrlong);
const kx::DbBuilder& sampledatabase();
// A random database of a few persons, the same for the same seed.
const kx::DbBuilder& randomdatabase(uint8_t seed, bool addrlong);
// The database files written as their images stand (an empty image as an
// empty file), and read back into a copy of like, with plain file calls: the program's file layer keeps room for each file at
// its largest, which under the sanitizers costs more than a whole run.
void writefiles(const kx::DbBuilder& db, const kx::Settings& set);
kx::DbBuilder readfiles(const kx::Settings& set, const kx::DbBuilder& like);
// The names the database files and the transfer file have in the scratch
// folder.
std::vector<std::string> databasenames(const kx::Settings& set);
std::string transfername(const kx::Settings& set);

// Runs one of the program's functions on the test backend to its end and
// closes its files. A function that waits for more keys than the script
// gives (its questions are known in advance) is a finding.
void runtoend(kx::State& st, void (*function)(kx::State&), const std::string& what);

// The bytes of an input as a string.
std::string text(const uint8_t* data, size_t size);
// The lines of a text file as a reader must see them: each up to a line
// feed, a carriage return before it taken as part of the line end, the
// last one up to the end of the file.
std::vector<std::string> readerlines(const std::string& file);
// A hash of the input: the choices an input makes that are not part of the
// file it stands for (a transfer option, a layout) come from it, so that
// every corpus file is a plain transfer file and a finding replays alike.
uint64_t hashof(std::string_view bytes);

// Where two byte strings part, with a few bytes of each from there, for a
// finding's message.
std::string firstdifference(const std::string& want, const std::string& got);

// A finding: prints what and aborts.
[[noreturn]] void finding(const std::string& what);
// The same when the list is not empty, with its lines.
void nofaults(const std::string& what, const std::vector<std::string>& faults);

}  // namespace kxf

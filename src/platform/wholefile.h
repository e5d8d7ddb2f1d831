// Whole files for the command-line converter: a file read into memory in
// one go, and a file written under a temporary name beside its final name
// and renamed into place only when every byte of it has been written, so
// that nothing half-written ever stands under the final name.
//
// Names are taken exactly as given: they come from a command line, not
// from the suite's settings, so neither trailing blanks nor the case-blind
// match of resolvename apply (a case-blind match could make an output
// replace a file the user did not name).
#pragma once
#include <string>
#include <string_view>

#include "platform/files.h"

namespace kx {

// A file's bytes in memory, for as long as the object lives: mapped when
// the file is a regular one (nothing is copied), else read.
class WholeFile {
public:
    WholeFile() = default;
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    std::string_view bytes() const { return {data_, size_}; }

private:
    friend void readwholefile(Fs& fs, const std::string& path, WholeFile& f);
    const char* data_ = nullptr;
    size_t size_ = 0;
    void* map_ = nullptr;
    std::string read_;
};

// IoError when the file cannot be opened or read, or is a directory.
void readwholefile(Fs& fs, const std::string& path, WholeFile& f);

// A file being written: its bytes go to a temporary file in the same
// directory, created when the writer is opened. They are handed to the
// system a megabyte at a time: one write of a whole large file is slower.
struct PendingFile {
    Fs* fs = nullptr;
    std::string path;  // the final name
    std::string temp;  // the temporary name; empty when nothing is pending
    int fd = -1;
};

// Creates the temporary file; IoError when the directory refuses it.
void pendingopen(Fs& fs, PendingFile& f, const std::string& path);
void pendingwrite(PendingFile& f, std::string_view bytes);
// The parts one after the other, in one write (the system may take it in
// more than one).
void pendingwrite(PendingFile& f, const std::string_view* parts, size_t count);
// Closes the temporary file and renames it over the final name (replacing
// a file of that name). IoError when a write, the close or the rename
// fails; the temporary file is then gone.
void pendingcommit(PendingFile& f);
// Removes the temporary file, if any; never throws.
void pendingdiscard(PendingFile& f);

// Removes the file of exactly that name; never throws.
void removeexact(const std::string& path);

// True when both names lead to one existing file, through links too.
bool samefileexact(const std::string& a, const std::string& b);
bool isdirectory(const std::string& path);

}  // namespace kx

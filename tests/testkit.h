// Shared helpers of the tests: a scratch directory, a program state on the
// test backend, and reading the screen.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/state.h"
#include "suite/dbbuilder.h"

namespace kxt {

// A fresh directory that is the current directory while the object lives.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string old_;
};

// A program state with the default settings of kelinit, on the test backend
// (scripted keys, fake clock), not yet started.
std::unique_ptr<kx::State> newstate();
// The same, after start-up: the menu screen is drawn.
std::unique_ptr<kx::State> startedstate();

// A small database with a record of most kinds: a married couple, the
// husband's address and a comment of the wife's.
kx::DbBuilder smalldatabase();

// Screen contents.
std::string rowtext(const kx::State& st, int row);
std::string textat(const kx::State& st, int row, int col, int len);
uint8_t attrat(const kx::State& st, int row, int col);
// True when every cell of the run has the attribute of the role.
bool inrole(const kx::State& st, int row, int col, int len, int role);

// Files.
std::string readfile(const std::string& path);
void writefile(const std::string& path, const std::string& bytes);
std::vector<std::string> crlflines(const std::string& bytes);
// The names in a directory but . and .., sorted.
std::vector<std::string> filesin(const std::string& dir);

// Processes. A program run to its end: its exit status (128 + n when
// signal n ended it, -1 when it had to be killed after the timeout) and
// what it wrote.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs the program in the current directory with stdin from /dev/null.
// Every KELDORA_* variable is removed first; env then adds "NAME=VALUE".
RunResult runprogram(const std::string& path, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}, int timeoutsec = 60);
// Writes an executable shell script (the body follows a #!/bin/sh line).
void writescript(const std::string& path, const std::string& body);

}  // namespace kxt

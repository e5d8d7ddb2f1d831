// What every file of the platform layer does with a descriptor: writes
// that go on until each byte is taken (a write may take fewer, or be
// interrupted), and the texts its failures are reported in. Shared by the
// record and text files and by kelged's whole files.
#pragma once
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <string>

namespace kx {

// "what path: the system's reason".
std::string errtext(const std::string& what, const std::string& path, int err);
// The folder a path names its file in; "." for a bare name.
std::string dirof(const std::string& path);
// All n bytes, at offset at when positioned, else where the file stands;
// IoError "cannot write PATH: ..." when the system refuses.
void writeall(int fd, const char* data, size_t n, off_t at, bool positioned, const std::string& path);
// The count parts in their order with as few calls as the system allows;
// the parts are changed as they are used. IoError as writeall.
void writevall(int fd, iovec* parts, size_t count, const std::string& path);

}  // namespace kx

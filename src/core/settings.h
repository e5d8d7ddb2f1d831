// The shared settings of the suite, as they travel between KELMENU,
// kelinit and this program: a text file of name=value lines.
//
//   tonefreq=800
//   framechars="\xC9\xCD\xBB\xBA\xBA\xC8\xCD\xBC"
//   fgcolor=7,7,15,14,14,12,15,0,1,0,8,11
//
// A value is an integer, a comma-separated list of integers, or a quoted
// byte string in which \\, \" and \xHH escape and every other byte from
// 0x20 to 0x7E stands for itself. Blank lines and lines starting with "#"
// are ignored. Names this program does not know are kept, in their place.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/files.h"

namespace kx {

constexpr int NUMROLES = 12;  // colour roles 0-11 that every file must give

// The entries of filenames. 5, 6 and 8 belong to other programs of the
// suite and are only kept.
enum FileSlot : int {
    FILE_PDEST = 0,  // the printer destination, 5 bytes
    FILE_SETUP = 1,  // the printer SETUP table file
    FILE_NAME = 2,
    FILE_ADDR = 3,
    FILE_MISC = 4,
    FILE_INDX = 7,
    FILE_SELECT = 9,  // the SELECT work file
    FILE_TRANSFER = 10,
};
constexpr int NUMFILENAMES = 11;

struct SettingsLine {
    std::string raw;   // the line as read, without its line end
    std::string name;  // empty for blank and comment lines
};

struct Settings {
    std::string path;
    std::vector<SettingsLine> lines;
    bool finalnewline = true;  // the file's last line had a line end
    int tonefreq = 0;
    int tonedur = 0;
    std::string framechars;
    std::vector<int> fgcolor;
    std::vector<int> bgcolor;
    std::array<std::string, 6> prtparms;
    std::array<std::string, NUMFILENAMES> filenames;
    // As read, to tell which entries were changed.
    std::array<std::string, 6> prtparmsread;
    std::array<std::string, NUMFILENAMES> filenamesread;
    std::array<bool, 6> prtparmspresent{};
    std::array<bool, NUMFILENAMES> filenamespresent{};
};

// The path of the settings file: KELDORA_SETTINGS, else ./KELDORA.SET.
std::string settingspath(const Env& env);

// True when name leads to the same file as an entry of filenames from 1 on
// (but not the entry `except`) or as the settings file itself: a file that
// an output or a work file must never replace.
bool namesownfile(const Settings& s, std::string_view name, int except = -1);

// Parses text as a settings file. On a fault returns false with the line
// number and what is wrong. Entries this program needs and that are missing
// are faults too, except when tonefreq is 0 (a file without settings).
bool parsesettings(const std::string& text, Settings& s, int& faultline, std::string& fault);
// Reads the file at s.path; false with a one-line message naming the file,
// the line and the fault. `missing` is set when there is no file at all.
bool loadsettings(Fs& fs, Settings& s, bool& missing, std::string& message);
// The file text with the current prtparms and filenames. Lines of entries
// that were not changed are written exactly as they were read.
std::string formatsettings(const Settings& s);
// Writes the file atomically: a temporary file in the same directory,
// flushed to disk, then renamed over the old one, and the directory flushed.
void savesettings(Fs& fs, const Settings& s);
// The hand-back's write: the file is read again and only the entries this
// run changed are written into it, so that what another program or another
// copy of this one wrote meanwhile stays. Atomic as savesettings.
void writebacksettings(Fs& fs, const Settings& s);

// A byte string as a quoted settings value.
std::string quotebytes(const std::string& bytes);

}  // namespace kx

/*
 * Turns settings text into a Settings struct and back, leaving alone what this run did not change.
 * Parsing keeps the raw lines beside the decoded values, and prtparms and filenames twice, as
 * current and as read; formatting compares the two copies to find the lines to rewrite. Text
 * passes from loadsettings through parsesettings, parsevalue and storevalue, and complete then
 * judges the result as a whole. Both ways of saving create the new version first and commit it
 * last; the write-back merges with a fresh read in between. s.path must be set before a load or a
 * save.
 */
#include "core/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace kx {

namespace {

// No settings file comes near this; a larger file is no settings file.
constexpr size_t MAXSETTINGS = 1 << 20;

// The form a value was written in, not the one its entry needs: a lone integer is Int even where a
// list is wanted.
enum class Kind { Int, List, Bytes };

// An Int has exactly one element in ints, which storevalue relies on when it takes ints[0]; bytes
// counts only for kind Bytes.
struct Value {
    Kind kind = Kind::Int;
    std::vector<long> ints;
    std::string bytes;
};

int hexdigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects v to begin with a quote, as parsevalue has checked. The closing quote must be the very
// last byte, so a blank or a comment after it is a fault.
bool parsebytes(const std::string& v, std::string& out, std::string& fault) {
    if (v.size() < 2 || v.back() != '"') {
        fault = "string without closing quote";
        return false;
    }
    out.clear();
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(v[i]);
        if (c == '\\') {
            // The last byte of v is the closing quote and cannot be escaped. In "a\" the backslash
            // is at 2 and the size is 4, so 2 + 2 >= 4 reports the fault instead of taking the
            // quote as content.
            if (i + 2 >= v.size()) {
                fault = "backslash at the end of a string";
                return false;
            }
            char e = v[++i];
            if (e == '\\' || e == '"') {
                out += e;
            } else if (e == 'x' && i + 2 < v.size() && hexdigit(v[i + 1]) >= 0 && hexdigit(v[i + 2]) >= 0) {
                // \xC9 gives 12 * 16 + 9 = 201. A short escape such as \xC before the closing
                // quote never gets here, because the quote is no hex digit.
                out += static_cast<char>(hexdigit(v[i + 1]) * 16 + hexdigit(v[i + 2]));
                i += 2;
            } else {
                fault = "unknown escape \\" + std::string(1, e) + " in a string";
                return false;
            }
        } else if (c == '"') {
            fault = "unescaped quote inside a string";
            return false;
        } else if (c < 0x20 || c > 0x7E) {
            fault = "byte " + std::to_string(c) + " in a string must be written as \\x escape";
            return false;
        } else {
            out += static_cast<char>(c);
        }
    }
    return true;
}

// Accepts spaces on both sides and a minus sign, but no tab and no plus sign. out may be set
// although the result is false, so the caller must look at the result first.
bool parseint(const std::string& t, long& out) {
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    size_t start = i;
    if (i < t.size() && t[i] == '-') ++i;
    size_t digits = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    // Six digits at most, leading zeros included, keep strtol far from overflow; the 16-bit range
    // is tested afterwards. 000012 passes, 0000012 does not.
    if (i == digits || i - digits > 6) return false;
    size_t end = i;
    while (i < t.size() && t[i] == ' ') ++i;
    if (i != t.size()) return false;
    out = std::strtol(t.substr(start, end - start).c_str(), nullptr, 10);
    return out >= -32768 && out <= 32767;
}

// The first byte decides the form, so a blank between the equals sign and the quote makes the
// value a faulty integer list.
bool parsevalue(const std::string& v, Value& out, std::string& fault) {
    if (!v.empty() && v[0] == '"') {
        out.kind = Kind::Bytes;
        return parsebytes(v, out.bytes, fault);
    }
    std::stringstream ss(v);
    std::string part;
    out.ints.clear();
    while (std::getline(ss, part, ',')) {
        long n = 0;
        if (!parseint(part, n)) {
            fault = "\"" + part + "\" is not a 16-bit integer";
            return false;
        }
        out.ints.push_back(n);
    }
    // getline yields no empty part after a trailing comma: "7,8," gives just 7 and 8, so that
    // comma needs its own test. An empty part in the middle, as in "7,,8", has already failed in
    // parseint.
    if (out.ints.empty() || (!v.empty() && v.back() == ',')) {
        fault = "value missing";
        return false;
    }
    out.kind = out.ints.size() == 1 && v.find(',') == std::string::npos ? Kind::Int : Kind::List;
    return true;
}

// Nothing is trimmed before this test, so an indented name or a blank before the equals sign is
// refused. The ranges are spelled out to keep the test independent of the locale.
bool validname(const std::string& n) {
    if (n.empty()) return false;
    for (char c : n)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The index in name after prefix, or -1.
int indexed(const std::string& name, const char* prefix, int count) {
    size_t n = std::strlen(prefix);
    // One or two digits must follow the prefix. The empty name of a blank or comment line fails
    // the comparison and gives -1 as well.
    if (name.compare(0, n, prefix) != 0 || name.size() == n || name.size() > n + 2) return -1;
    for (size_t i = n; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return -1;
    // One spelling per slot: if filenames01 were taken for filenames1, the two would pass the
    // duplicate check, which compares names as text, and fill the same slot.
    if (name.size() == n + 2 && name[n] == '0') return -1;
    int k = std::atoi(name.c_str() + n);
    // With a count of 11, filenames10 gives 10 and filenames11 gives -1, which storevalue then
    // treats like a name it does not know.
    return k < count ? k : -1;
}

// Stores a known entry; false with a fault when its type is wrong.
bool storevalue(Settings& s, const std::string& name, const Value& v, std::string& fault) {
    // Checks the written form against the needed one and words the fault. A single integer also
    // serves as a list of one.
    auto want = [&](Kind k) {
        if (v.kind == k || (k == Kind::List && v.kind == Kind::Int)) return true;
        fault = name + (k == Kind::Bytes ? " must be a quoted string"
                        : k == Kind::Int ? " must be an integer"
                                         : " must be a list of integers");
        return false;
    };
    if (name == "tonefreq" || name == "tonedur") {
        if (!want(Kind::Int)) return false;
        (name == "tonefreq" ? s.tonefreq : s.tonedur) = static_cast<int>(v.ints[0]);
        return true;
    }
    if (name == "framechars") {
        if (!want(Kind::Bytes)) return false;
        if (v.bytes.size() != 8) {
            fault = "framechars must hold 8 characters";
            return false;
        }
        s.framechars = v.bytes;
        return true;
    }
    if (name == "fgcolor" || name == "bgcolor") {
        if (!want(Kind::List)) return false;
        bool fg = name == "fgcolor";
        std::vector<int> list;
        for (long n : v.ints) {
            // Foregrounds run from 0 to 31, backgrounds from 0 to 7. The values gather in a local
            // list, so a bad one leaves the colours in s as they were.
            if (n < 0 || n > (fg ? 31 : 7)) {
                fault = name + " value " + std::to_string(n) + (fg ? " is not a colour 0-31" : " is not a colour 0-7");
                return false;
            }
            list.push_back(static_cast<int>(n));
        }
        (fg ? s.fgcolor : s.bgcolor) = list;
        return true;
    }
    if (int k = indexed(name, "prtparms", 6); k >= 0) {
        if (!want(Kind::Bytes)) return false;
        // Both copies get the value, so the entry counts as unchanged until the program alters
        // prtparms.
        s.prtparms[k] = s.prtparmsread[k] = v.bytes;
        s.prtparmspresent[k] = true;
        return true;
    }
    if (int k = indexed(name, "filenames", NUMFILENAMES); k >= 0) {
        if (!want(Kind::Bytes)) return false;
        s.filenames[k] = s.filenamesread[k] = v.bytes;
        s.filenamespresent[k] = true;
        return true;
    }
    return true;  // a setting of another program of the suite
}

// The line of an entry; past the last line when the file does not have it.
int lineof(const Settings& s, const std::string& name) {
    // Index + 1 is the line number only because parsesettings stores one element per line of the
    // file, blank and comment lines included.
    for (size_t i = 0; i < s.lines.size(); ++i)
        if (s.lines[i].name == name) return static_cast<int>(i) + 1;
    return static_cast<int>(s.lines.size()) + 1;
}

// The field editor knows a field, and the kind of field, by its colours
// alone: with two of these roles alike, fields of one kind would be taken
// for text or for another kind. The fault stands at whichever of the two
// lists comes later, since both together make the pair.
bool fieldcoloursdiffer(const Settings& s, int& faultline, std::string& fault) {
    // Indexes both lists up to 9, so complete must have checked their length first.
    const int roles[] = {1, 7, 8, 9};
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            const int a = roles[i], b = roles[j];
            // A clash needs both colours alike. In the example in settings.h roles 7 and 9 both
            // have foreground 0, so their backgrounds must differ.
            if (s.fgcolor[a] != s.fgcolor[b] || s.bgcolor[a] != s.bgcolor[b]) continue;
            faultline = std::max(lineof(s, "fgcolor"), lineof(s, "bgcolor"));
            fault = "fgcolor, bgcolor: roles " + std::to_string(a) + " and " + std::to_string(b) + " are both " +
                    std::to_string(s.fgcolor[a]) + " on " + std::to_string(s.bgcolor[a]) +
                    "; roles 1, 7, 8 and 9 must have four different colour pairs";
            return false;
        }
    }
    return true;
}

// Entries this program cannot run without. A fault is reported at the
// entry's own line, or past the end when it is missing.
bool complete(const Settings& s, int& faultline, std::string& fault) {
    auto fail = [&](const char* name, const char* what) {
        faultline = lineof(s, name);
        fault = what;
        return false;
    };
    // Empty can only mean missing here, since storevalue refuses any length but 8.
    if (s.framechars.empty()) return fail("framechars", "framechars missing");
    if (s.fgcolor.size() < NUMROLES) return fail("fgcolor", "fgcolor must give at least 12 colour roles");
    if (s.bgcolor.size() < NUMROLES) return fail("bgcolor", "bgcolor must give at least 12 colour roles");
    // The flag tells a missing entry from one that is there but too short, which gets its own
    // message below.
    if (!s.prtparmspresent[0]) return fail("prtparms0", "prtparms0 missing");
    if (s.prtparms[0].size() < 4) return fail("prtparms0", "prtparms0 must hold at least 4 bytes");
    return fieldcoloursdiffer(s, faultline, fault);
}

}  // namespace

std::string settingspath(const Env& env) {
    std::string p = envvalue(env, "KELDORA_SETTINGS");
    return !p.empty() ? p : "KELDORA.SET";
}

// Slot 0 is left out, being a printer destination. The default except of -1 matches no slot, so
// then all the others are compared. own holds views into s, not copies.
bool namesownfile(const Settings& s, std::string_view name, int except) {
    std::vector<std::string_view> own;
    for (int k = FILE_SETUP; k < NUMFILENAMES; ++k)
        if (k != except) own.push_back(s.filenames[static_cast<size_t>(k)]);
    own.push_back(s.path);
    return sameasany(name, own);
}

// The inverse of parsebytes. The loop takes unsigned bytes because a negative char would index HEX
// out of its range: 0xC9 gives 12 and 9, written as \xC9.
std::string quotebytes(const std::string& bytes) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Resets s except for its path before reading, so after a fault s holds just the entries stored up
// to then, not its former contents.
bool parsesettings(const std::string& text, Settings& s, int& faultline, std::string& fault) {
    std::string path = s.path;
    s = Settings{};
    s.path = path;
    // An entry the file lacks starts as blanks, 5 for the printer destination and 14 for the
    // others. Both copies are equal, so formatsettings adds no line for it unless the program
    // changes it.
    for (int k = 0; k < NUMFILENAMES; ++k)
        s.filenames[k] = s.filenamesread[k] = std::string(k == FILE_PDEST ? 5 : 14, ' ');
    bool sawtone = false;
    std::vector<std::string> seen;
    size_t pos = 0;
    int lineno = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // Stopping at text.size() means a final line end opens no extra empty line: "a=1\n" is one
        // line.
        pos = nl == std::string::npos ? text.size() : nl + 1;
        ++lineno;
        // Set before the line is examined, so each early return below already carries the right
        // number.
        faultline = lineno;
        std::string line = raw;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // raw keeps the CR that was cut from line, so that an unchanged line goes back byte for
        // byte and a rewritten one can take over its line end.
        SettingsLine sl{raw, ""};
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') {
            s.lines.push_back(sl);
            continue;
        }
        // The first equals sign splits the line; later ones belong to the value.
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            fault = "expected name=value";
            return false;
        }
        std::string name = line.substr(0, eq);
        if (!validname(name)) {
            fault = "\"" + name + "\" is not a setting name";
            return false;
        }
        // Names this program does not know are checked for duplicates too, since seen takes each
        // valid name.
        for (const auto& n : seen)
            if (n == name) {
                fault = name + " given twice";
                return false;
            }
        seen.push_back(name);
        Value v;
        if (!parsevalue(line.substr(eq + 1), v, fault) || !storevalue(s, name, v, fault)) {
            fault = name + ": " + fault;
            return false;
        }
        // 0 is both the default and a legal value, so s.tonefreq alone cannot show whether the
        // entry was given.
        if (name == "tonefreq") sawtone = true;
        sl.name = name;
        s.lines.push_back(sl);
    }
    s.finalnewline = text.empty() || text.back() == '\n';
    // Something missing has no line of its own and is reported one past the last; complete moves
    // this to the entry's line where there is one.
    faultline = lineno + 1;
    if (!sawtone) {
        fault = "tonefreq missing";
        return false;
    }
    // Such a file is accepted with framechars, colours and prtparms possibly empty, so a caller
    // must look at tonefreq before using them.
    if (s.tonefreq == 0) return true;
    return complete(s, faultline, fault);
}

bool loadsettings(Fs& fs, Settings& s, bool& missing, std::string& message) {
    missing = false;
    std::string text;
    try {
        text = readsmallfile(fs, s.path, MAXSETTINGS);
    } catch (const IoError& e) {
        // Tells a file that is not there from one that cannot be read; message is filled in both
        // cases.
        missing = e.err == ENOENT;
        message = e.err == EFBIG ? s.path + ": line 1: file too large for a settings file"
                                 : s.path + ": cannot read: " + std::strerror(e.err ? e.err : EIO);
        return false;
    }
    int line = 0;
    std::string fault;
    if (!parsesettings(text, s, line, fault)) {
        message = s.path + ": line " + std::to_string(line) + ": " + fault;
        return false;
    }
    return true;
}

// Works from the stored lines, so order, comments and unknown entries survive. Just prtparms and
// filenames can differ from what was read; a change to tones or colours in s is not written.
std::string formatsettings(const Settings& s) {
    std::string out;
    auto entry = [&](const std::string& name, const std::string& bytes) { return name + "=" + quotebytes(bytes); };
    for (const auto& l : s.lines) {
        std::string line = l.raw;
        // A rewritten line keeps the line end of the file (CR LF or LF).
        std::string cr = !line.empty() && line.back() == '\r' ? "\r" : "";
        int k;
        if ((k = indexed(l.name, "prtparms", 6)) >= 0 && s.prtparms[k] != s.prtparmsread[k])
            line = entry(l.name, s.prtparms[k]) + cr;
        else if ((k = indexed(l.name, "filenames", NUMFILENAMES)) >= 0 && s.filenames[k] != s.filenamesread[k])
            line = entry(l.name, s.filenames[k]) + cr;
        out += line;
        out += '\n';
    }
    // A last line without a line end is given back without one.
    if (!s.finalnewline && !out.empty()) out.pop_back();
    // Ends an unfinished last line first, or the new entry would run on in it.
    auto addline = [&](const std::string& line) {
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += line + "\n";
    };
    // Entries that had no line in the file are appended, and only when their value has changed
    // from the blank or empty default.
    for (int k = 0; k < 6; ++k)
        if (!s.prtparmspresent[k] && s.prtparms[k] != s.prtparmsread[k])
            addline(entry("prtparms" + std::to_string(k), s.prtparms[k]));
    for (int k = 0; k < NUMFILENAMES; ++k)
        if (!s.filenamespresent[k] && s.filenames[k] != s.filenamesread[k])
            addline(entry("filenames" + std::to_string(k), s.filenames[k]));
    return out;
}

namespace {

// A failure removes the new version, whose lock would otherwise keep the
// next try off it.
void writesettingsfile(TextWriter& w, const std::string& text) {
    try {
        textwrite(w, text);
    } catch (const IoError&) {
        textdiscard(w);
        throw;
    }
    // textcommit reports failure by its result; throwing here lets the caller meet a failed write
    // and a failed commit as the same exception type.
    if (!textcommit(w)) throw IoError(w.fault);
}

// The file as it is now, with the entries that this run changed put in:
// whatever another program (or another copy of this one) wrote since the
// file was read stays. A file that is gone or can no longer be read as
// settings gets this run's whole settings.
std::string mergedsettings(Fs& fs, const Settings& s) {
    Settings now;
    now.path = s.path;
    bool missing = false;
    std::string message;
    if (!loadsettings(fs, now, missing, message)) return formatsettings(s);
    // Changed means changed since this run's own read. If an entry was read as A, set to B here
    // and is C in the file by now, B wins; had this run left it at A, C would stay.
    for (size_t k = 0; k < s.prtparms.size(); ++k)
        if (s.prtparms[k] != s.prtparmsread[k]) now.prtparms[k] = s.prtparms[k];
    for (size_t k = 0; k < s.filenames.size(); ++k)
        if (s.filenames[k] != s.filenamesread[k]) now.filenames[k] = s.filenames[k];
    return formatsettings(now);
}

}  // namespace

// Writes from the lines s was read with, without looking at the present file, so entries others
// wrote since then are lost; writebacksettings is the one that keeps them.
void savesettings(Fs& fs, const Settings& s) {
    TextWriter w;
    textcreatenew(fs, w, s.path);
    writesettingsfile(w, formatsettings(s));
}

void writebacksettings(Fs& fs, const Settings& s) {
    TextWriter w;
    // The new version is held locked from before the file is read again to
    // its rename: a second write-back waits its turn (it is refused, and
    // tried again) and then reads what this one wrote.
    textcreatenew(fs, w, s.path);
    std::string text;
    try {
        text = mergedsettings(fs, s);
    } catch (...) {
        // Whatever the exception, not just an IoError, the new version must go, because its lock
        // would hold up the next try.
        textdiscard(w);
        throw;
    }
    // Stands outside the try because it discards the new version itself when writing fails.
    writesettingsfile(w, text);
}

}  // namespace kx

#include "gedcom/gedlines.h"

#include <algorithm>
#include <cstring>

namespace kx {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Appends the value with each "@@" as one "@".
void appendundoubled(std::string_view v, std::string& s) {
    for (size_t at; (at = v.find("@@")) != std::string_view::npos; v.remove_prefix(at + 2)) s.append(v.data(), at + 1);
    s.append(v);
}

size_t countof(std::string_view text, char c) {
    size_t n = 0;
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end; ++n) {
        p = static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
        if (!p) break;
        ++p;
    }
    return n;
}

// A line shown in a message: its start, control bytes (of a file that is no
// text at all) as "?".
std::string quoted(std::string_view s) {
    std::string q(s.substr(0, 60));
    for (char& c : q)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return "\"" + q + (s.size() > 60 ? "..." : "") + "\"";
}

}  // namespace

bool parsegedcom(std::string_view text, GedTree& t, InputError& err) {
    t.text = text;
    t.nodes.clear();
    t.records.clear();
    t.byxref.clear();
    // A node for each line: counted first, so that the nodes are never
    // moved (a large file has hundreds of thousands).
    size_t ends = countof(text, '\n');
    if (ends == 0) ends = countof(text, '\r');
    t.nodes.reserve(ends + 1);
    // The last node of each level, so that the next line of one level more
    // hangs under it.
    // Levels have two digits at most. Only the entries up to the current
    // level count: a line sets the entry of the level below it before any
    // line there reads it.
    constexpr size_t LEVELS = 100;
    int last[LEVELS];
    int lastchild[LEVELS + 1];
    int depth = 0;  // the levels in use: the last line's level and one
    int lineno = 0;
    size_t pos = 0;
    // What follows the trailer (a DOS end-of-file mark, say) is not part of
    // the file.
    bool trailer = false;
    t.byxref.reserve(ends / 16 + 16);
    const char* base = text.data();
    while (pos < text.size() && !trailer) {
        // The line ends at the next LF, or at a CR before it (CR LF, or a
        // CR alone).
        const void* lf = std::memchr(base + pos, '\n', text.size() - pos);
        size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - base) : text.size();
        const void* cr = std::memchr(base + pos, '\r', end - pos);
        if (cr) end = static_cast<size_t>(static_cast<const char*>(cr) - base);
        std::string_view line = text.substr(pos, end - pos);
        ++lineno;
        // CR LF is one line end; CR alone and LF alone are one each.
        pos = end + 1;
        if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;

        size_t i = 0;
        while (i < line.size() && blank(line[i])) ++i;
        if (i == line.size()) continue;
        GedNode n;
        n.line = lineno;
        int level = 0;
        std::string_view xref;
        size_t d = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
        if (i == d || i - d > 2 || i == line.size() || !blank(line[i])) {
            err = {lineno, "no level number at the start of the line: " + quoted(line.substr(d))};
            return false;
        }
        for (size_t k = d; k < i; ++k) level = level * 10 + (line[k] - '0');
        while (i < line.size() && blank(line[i])) ++i;
        if (i < line.size() && line[i] == '@') {
            size_t close = line.find('@', i + 1);
            if (close == std::string_view::npos || close == i + 1) {
                err = {lineno, "a cross-reference without its closing @: " + quoted(line)};
                return false;
            }
            xref = line.substr(i + 1, close - i - 1);
            i = close + 1;
            while (i < line.size() && blank(line[i])) ++i;
        }
        size_t tagstart = i;
        while (i < line.size() && !blank(line[i])) ++i;
        if (i == tagstart) {
            err = {lineno, "no tag on the line: " + quoted(line)};
            return false;
        }
        if (i - tagstart > 255 || line.size() - i > (1u << 24)) {
            err = {lineno, "a line too long for GEDCOM: " + quoted(line)};
            return false;
        }
        n.at = line.data() + tagstart;
        // The value starts after the one delimiter that follows the tag.
        n.lengths = static_cast<uint32_t>(i - tagstart) |
                    (i < line.size() ? static_cast<uint32_t>(line.size() - i - 1) << 8 : 0u);
        const std::string_view tag = n.tag();

        const int prev = depth - 1;
        if (t.nodes.empty() && (level != 0 || tag != "HEAD")) {
            err = {lineno, "not a GEDCOM file: it does not start with the header line 0 HEAD"};
            return false;
        }
        if (level > prev + 1) {
            err = {lineno, "level " + std::to_string(level) + " follows level " + std::to_string(prev) +
                               ": a level is missing"};
            return false;
        }
        const int index = static_cast<int>(t.nodes.size());
        depth = level + 1;
        last[static_cast<size_t>(level)] = index;
        lastchild[static_cast<size_t>(level) + 1] = -1;
        if (level == 0) {
            t.records.push_back(index);
            if (!xref.empty()) t.byxref.add(xref, index);
            if (is(tag, "TRLR")) trailer = true;
        } else {
            int parent = last[static_cast<size_t>(level) - 1];
            int& prevsib = lastchild[static_cast<size_t>(level)];
            if (prevsib >= 0)
                t.nodes[static_cast<size_t>(prevsib)].next = index;
            else
                t.nodes[static_cast<size_t>(parent)].first = index;
            prevsib = index;
        }
        t.nodes.push_back(n);
    }
    if (t.nodes.empty()) {
        err = {0, "is empty, not a GEDCOM file"};
        return false;
    }
    if (!trailer) {
        err = {lineno, "the trailer 0 TRLR is missing: the file is not complete"};
        return false;
    }
    return true;
}

void XrefIndex::clear() {
    slots_.clear();
    used_ = 0;
}

void XrefIndex::reserve(size_t n) {
    size_t size = 16;
    while (size < 2 * n) size *= 2;
    if (size > slots_.size()) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot{});
        used_ = 0;
        for (const Slot& s : old)
            if (s.node >= 0) add(s.key, s.node);
    }
}

uint64_t XrefIndex::hash(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

void XrefIndex::add(std::string_view xref, int node) {
    if (2 * (used_ + 1) > slots_.size()) reserve(slots_.size() + 1);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(xref) & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.node < 0) {
            s = {xref, node};
            ++used_;
            return;
        }
        if (s.key == xref) return;
    }
}

int XrefIndex::find(std::string_view xref) const {
    if (slots_.empty()) return -1;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(xref) & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.node < 0) return -1;
        if (s.key == xref) return s.node;
    }
}

int child(const GedTree& t, int node, std::string_view tag) {
    for (int c : children(t, node))
        if (t.nodes[static_cast<size_t>(c)].tag() == tag) return c;
    return -1;
}

std::string fulltext(const GedTree& t, int node) {
    const GedNode& n = t.nodes[static_cast<size_t>(node)];
    std::string s;
    appendundoubled(n.value(), s);
    for (int c : children(t, node)) {
        const GedNode& x = t.nodes[static_cast<size_t>(c)];
        if (is(x.tag(), "CONC")) {
            appendundoubled(x.value(), s);
        } else if (is(x.tag(), "CONT")) {
            s += '\n';
            appendundoubled(x.value(), s);
        }
    }
    return s;
}

bool ispointer(std::string_view v) {
    return v.size() >= 3 && v.front() == '@' && v.back() == '@' && v.find('@', 1) == v.size() - 1;
}

std::string_view xrefof(const GedTree& t, int node) {
    // The cross-reference stands between "@"s before the tag.
    const GedNode& n = t.nodes[static_cast<size_t>(node)];
    const char* begin = t.text.data();
    const char* p = n.at;
    while (p > begin && blank(p[-1])) --p;
    if (p == begin || p[-1] != '@') return {};
    const char* close = --p;
    while (p > begin && p[-1] != '@') --p;
    if (p == begin) return {};
    return std::string_view(p, static_cast<size_t>(close - p));
}

int pointed(const GedTree& t, std::string_view value) {
    if (!ispointer(value)) return -1;
    return t.byxref.find(value.substr(1, value.size() - 2));
}

void textlines(const GedTree& t, int node, std::vector<std::string_view>& lines, std::string& scratch) {
    lines.clear();
    const GedNode& n = t.nodes[static_cast<size_t>(node)];
    bool plain = n.value().find("@@") == std::string_view::npos;
    lines.push_back(n.value());
    for (int c = n.first; plain && c >= 0; c = t.nodes[static_cast<size_t>(c)].next) {
        const GedNode& x = t.nodes[static_cast<size_t>(c)];
        if (is(x.tag(), "CONC")) plain = false;
        if (is(x.tag(), "CONT")) {
            plain = x.value().find("@@") == std::string_view::npos;
            lines.push_back(x.value());
        }
    }
    if (plain) return;
    lines.clear();
    scratch = fulltext(t, node);
    const std::string_view s = scratch;
    for (size_t pos = 0;;) {
        const size_t nl = s.find('\n', pos);
        lines.push_back(s.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
}

std::string_view textof(const GedTree& t, int node, std::string& scratch) {
    const GedNode& n = t.nodes[static_cast<size_t>(node)];
    bool plain = n.value().find("@@") == std::string_view::npos;
    for (int c = n.first; plain && c >= 0; c = t.nodes[static_cast<size_t>(c)].next) {
        std::string_view tag = t.nodes[static_cast<size_t>(c)].tag();
        plain = !is(tag, "CONC") && !is(tag, "CONT");
    }
    if (plain) return n.value();
    scratch = fulltext(t, node);
    return scratch;
}

}  // namespace kx

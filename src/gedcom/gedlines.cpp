#include "gedcom/gedlines.h"

namespace kx {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string undoubled(std::string_view v) {
    std::string s;
    s.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        s += v[i];
        if (v[i] == '@' && i + 1 < v.size() && v[i + 1] == '@') ++i;
    }
    return s;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s.substr(0, 60)) + (s.size() > 60 ? "..." : "") + "\""; }

}  // namespace

bool parsegedcom(std::string_view text, GedTree& t, InputError& err) {
    t.nodes.clear();
    t.records.clear();
    t.byxref.clear();
    t.nodes.reserve(text.size() / 16 + 1);
    // The last node of each level, so that the next line of one level more
    // hangs under it.
    std::vector<int> last;
    std::vector<int> lastchild;
    int lineno = 0;
    size_t pos = 0;
    // What follows the trailer (a DOS end-of-file mark, say) is not part of
    // the file.
    bool trailer = false;
    while (pos < text.size() && !trailer) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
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
        size_t d = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
        if (i == d || i - d > 2 || i == line.size() || !blank(line[i])) {
            err = {lineno, "no level number at the start of the line: " + quoted(line.substr(d))};
            return false;
        }
        for (size_t k = d; k < i; ++k) n.level = n.level * 10 + (line[k] - '0');
        while (i < line.size() && blank(line[i])) ++i;
        if (i < line.size() && line[i] == '@') {
            size_t close = line.find('@', i + 1);
            if (close == std::string_view::npos || close == i + 1) {
                err = {lineno, "a cross-reference without its closing @: " + quoted(line)};
                return false;
            }
            n.xref = line.substr(i + 1, close - i - 1);
            i = close + 1;
            while (i < line.size() && blank(line[i])) ++i;
        }
        size_t tagstart = i;
        while (i < line.size() && !blank(line[i])) ++i;
        if (i == tagstart) {
            err = {lineno, "no tag on the line: " + quoted(line)};
            return false;
        }
        n.tag = line.substr(tagstart, i - tagstart);
        // The value starts after the one delimiter that follows the tag.
        if (i < line.size()) n.value = line.substr(i + 1);

        const int prev = last.empty() ? -1 : static_cast<int>(last.size()) - 1;
        if (t.nodes.empty() && (n.level != 0 || n.tag != "HEAD")) {
            err = {lineno, "not a GEDCOM file: it does not start with the header line 0 HEAD"};
            return false;
        }
        if (n.level > prev + 1) {
            err = {lineno, "level " + std::to_string(n.level) + " follows level " + std::to_string(prev) +
                               ": a level is missing"};
            return false;
        }
        const int index = static_cast<int>(t.nodes.size());
        last.resize(static_cast<size_t>(n.level) + 1);
        lastchild.resize(static_cast<size_t>(n.level) + 2, -1);
        last[static_cast<size_t>(n.level)] = index;
        lastchild[static_cast<size_t>(n.level) + 1] = -1;
        if (n.level == 0) {
            t.records.push_back(index);
            if (!n.xref.empty()) t.byxref.emplace(n.xref, index);
            if (n.tag == "TRLR") trailer = true;
        } else {
            int parent = last[static_cast<size_t>(n.level) - 1];
            int& prevsib = lastchild[static_cast<size_t>(n.level)];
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

int child(const GedTree& t, int node, std::string_view tag) {
    for (int c : children(t, node))
        if (t.nodes[static_cast<size_t>(c)].tag == tag) return c;
    return -1;
}

std::string fulltext(const GedTree& t, int node) {
    const GedNode& n = t.nodes[static_cast<size_t>(node)];
    std::string s = undoubled(n.value);
    for (int c : children(t, node)) {
        const GedNode& x = t.nodes[static_cast<size_t>(c)];
        if (x.tag == "CONC")
            s += undoubled(x.value);
        else if (x.tag == "CONT")
            s += "\n" + undoubled(x.value);
    }
    return s;
}

bool ispointer(std::string_view v) {
    return v.size() >= 3 && v.front() == '@' && v.back() == '@' && v.find('@', 1) == v.size() - 1;
}

int pointed(const GedTree& t, std::string_view value) {
    if (!ispointer(value)) return -1;
    auto it = t.byxref.find(value.substr(1, value.size() - 2));
    return it == t.byxref.end() ? -1 : it->second;
}

}  // namespace kx

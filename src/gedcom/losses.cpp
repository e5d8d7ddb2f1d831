/*
 * Collects losses in the order they are reported and turns them into two texts. The summary groups
 * them by way and then by kind, while the report sorts them by input line; neither changes the
 * collected list.
 */
#include "gedcom/losses.h"

#include <algorithm>
#include <map>

namespace kx {

namespace {

const char* wayname(LossWay w) {
    switch (w) {
    case LossWay::Cut: return "cut to width";
    case LossWay::Changed: return "changed";
    case LossWay::Kept: return "kept in comments";
    case LossWay::LeftOut: return "left out";
    }
    return "";
}

// Sets the order of the summary's lines; a way missing here would be left out of the summary
// without notice.
constexpr LossWay WAYS[] = {LossWay::Cut, LossWay::Changed, LossWay::Kept, LossWay::LeftOut};

}  // namespace

void Losses::add(int line, LossWay way, std::string_view what, std::string detail) {
    items.push_back(Loss{line, way, std::string(what), std::move(detail)});
}

void Losses::append(Losses& more) {
    // The strings are moved, not copied. more must be another object, since adding to the vector
    // being walked would invalidate the loop.
    for (Loss& l : more.items) items.push_back(std::move(l));
    more.items.clear();
}

size_t Losses::count(LossWay way) const {
    return static_cast<size_t>(std::count_if(items.begin(), items.end(), [&](const Loss& l) { return l.way == way; }));
}

std::vector<std::string> summarylines(const Losses& l) {
    std::vector<std::string> out;
    for (LossWay w : WAYS) {
        // Kinds in the order first met, so related kinds stay together.
        std::vector<std::string> kinds;
        std::map<std::string, size_t> counts;
        size_t total = 0;
        for (const Loss& x : l.items) {
            if (x.way != w) continue;
            // A kind not yet in the map starts at 0, so only its first loss adds it to kinds; the
            // map itself would give the kinds alphabetically.
            if (counts[x.what]++ == 0) kinds.push_back(x.what);
            ++total;
        }
        if (total == 0) continue;
        std::string line = std::string(wayname(w)) + ": " + std::to_string(total) + " (";
        for (size_t i = 0; i < kinds.size(); ++i) {
            if (i > 0) line += ", ";
            line += std::to_string(counts[kinds[i]]) + " " + kinds[i];
        }
        out.push_back(line + ")");
    }
    return out;
}

std::string reporttext(const Losses& l, const std::string& input) {
    std::vector<const Loss*> sorted;
    sorted.reserve(l.items.size());
    for (const Loss& x : l.items) sorted.push_back(&x);
    // Stable, so losses of the same input line stay in the order they were added. Sorting pointers
    // leaves the collected losses in place.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Loss* a, const Loss* b) { return a->line < b->line; });
    std::string out = "What " + input + " held that was not carried as it was, by input line:\n";
    for (const Loss* x : sorted) {
        out += "line " + std::to_string(x->line) + ": " + wayname(x->way) + ": " + x->what;
        if (!x->detail.empty()) out += ": " + x->detail;
        out += '\n';
    }
    if (sorted.empty()) out += "nothing: every line was carried.\n";
    return out;
}

}  // namespace kx

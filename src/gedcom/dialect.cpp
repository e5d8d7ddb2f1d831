/*
 * Turns counts, address and event kinds, lists of texts and times into the text put in a GEDCOM
 * file, and reads all but the kinds back. The functions keep no state and work in pairs over the
 * same constants, so a change to a separator or a sentence must suit both directions. Text that
 * does not fit gives -1 or an empty string, not an error.
 */
#include "gedcom/dialect.h"

namespace kx {

namespace {

constexpr std::string_view SLOTSEPARATOR = " / ";

}  // namespace

namespace {

constexpr std::string_view COUNTBEFORE = "The sending export counted ";
constexpr std::string_view COUNTAFTER = " persons.";

}  // namespace

std::string countline(long persons) {
    return std::string(COUNTBEFORE) + std::to_string(persons) + std::string(COUNTAFTER);
}

long countofline(std::string_view line) {
    // The size test comes first so that the subtractions below cannot wrap, and it leaves at least
    // one character for the number.
    if (line.size() <= COUNTBEFORE.size() + COUNTAFTER.size() || line.substr(0, COUNTBEFORE.size()) != COUNTBEFORE ||
        line.substr(line.size() - COUNTAFTER.size()) != COUNTAFTER)
        return -1;
    std::string_view n = line.substr(COUNTBEFORE.size(), line.size() - COUNTBEFORE.size() - COUNTAFTER.size());
    long v = 0;
    for (char c : n) {
        // Tested before the multiplication: v is at most 100000000 here, so the result stays below
        // 1000000010 and fits a 32-bit long. A minus sign is refused too.
        if (c < '0' || c > '9' || v > 100000000) return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

const char* addresstype(DetailKind k) {
    switch (k) {
    case DetailKind::Education: return "Education address";
    case DetailKind::Work: return "Work address";
    case DetailKind::Military: return "Military address";
    case DetailKind::Medical: return "Medical address";
    }
    return "";
}

const char* detailtag(DetailKind k) {
    switch (k) {
    case DetailKind::Education: return "EDUC";
    case DetailKind::Work: return "OCCU";
    // Both share one tag, so the tag alone does not tell them apart.
    case DetailKind::Military:
    case DetailKind::Medical: return "EVEN";
    }
    return "";
}

std::string joinslots(const std::vector<std::string>& slots) {
    size_t n = slots.size();
    while (n > 0 && slots[n - 1].empty()) --n;
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) s += SLOTSEPARATOR;
        s += slots[i];
    }
    return s;
}

std::vector<std::string> splitslots(std::string_view value, size_t count) {
    std::vector<std::string> slots;
    size_t pos = 0;
    // Stops one short of count, so the last place takes the rest, separators included: "A / B / C"
    // with a count of 2 gives "A" and "B / C".
    while (slots.size() + 1 < count) {
        size_t sep = value.find(SLOTSEPARATOR, pos);
        if (sep == std::string_view::npos) break;
        slots.emplace_back(value.substr(pos, sep - pos));
        pos = sep + SLOTSEPARATOR.size();
    }
    if (pos < value.size() || !slots.empty()) slots.emplace_back(value.substr(pos));
    // A separator at the end leaves an empty last place; trailing blanks
    // of a place are not part of it.
    for (std::string& s : slots) {
        size_t e = s.find_last_not_of(' ');
        s.resize(e == std::string::npos ? 0 : e + 1);
    }
    // Puts back the empty places joinslots dropped at the end.
    slots.resize(count);
    return slots;
}

std::string timeform(std::string_view digits) {
    if (digits.size() != 4) return std::string(digits);
    return std::string(digits.substr(0, 2)) + ":" + std::string(digits.substr(2, 2));
}

std::string timedigits(std::string_view t) {
    size_t colon = t.find(':');
    std::string_view h = colon == std::string_view::npos ? t : t.substr(0, colon);
    std::string_view rest = colon == std::string_view::npos ? std::string_view{} : t.substr(colon + 1);
    // Seconds are cut off here unchecked: "09:30:15" leaves "30".
    std::string_view m = rest.substr(0, rest.find(':'));
    auto digitsonly = [](std::string_view s) {
        if (s.empty() || s.size() > 2) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return true;
    };
    if (colon == std::string_view::npos) {
        // Four digits as the transfer file writes them.
        if (t.size() == 4 && digitsonly(t.substr(0, 2)) && digitsonly(t.substr(2))) return std::string(t);
        return {};
    }
    if (!digitsonly(h) || !digitsonly(m)) return {};
    // One digit gets a leading zero: "9:5" becomes "0905".
    std::string out = (h.size() == 1 ? "0" : "") + std::string(h) + (m.size() == 1 ? "0" : "") + std::string(m);
    return out;
}

}  // namespace kx

// What a conversion could not carry as it was: every value cut to its
// width or changed, everything kept only in a comment or left out, each
// with the input line it comes from. The summary counts them by kind; the
// report lists them one by one.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

enum class LossWay : uint8_t {
    Cut,      // a value cut to the width of its field
    Changed,  // a value carried in a nearby form (letters, a date, a code)
    Kept,     // no field for it: kept in its owner's comment
    LeftOut,  // not carried at all
};

struct Loss {
    int line = 0;
    LossWay way = LossWay::LeftOut;
    std::string what;    // the kind, short: "surname", "BURI", "source record"
    std::string detail;  // what exactly, for the report
};

struct Losses {
    std::vector<Loss> items;
    void add(int line, LossWay way, std::string_view what, std::string detail = {});
    // The losses of more after these; more is left empty.
    void append(Losses& more);
    size_t count(LossWay way) const;
};

// "cut to width: 3 (2 surname, 1 place)" and so on, one line for each way
// that has anything; nothing when all was carried.
std::vector<std::string> summarylines(const Losses& l);
// One line for each loss, in the order of the input lines:
// "line 12: cut to width: place: Gainesville, Llano, TX, USA".
std::string reporttext(const Losses& l, const std::string& input);

}  // namespace kx

#include "gedcom/model.h"

namespace kx {

Text TextStore::keep(std::string_view s) { return keep(std::string(s)); }

Text TextStore::keep(std::string&& s) {
    if (s.empty()) return {};
    held_.push_back(std::move(s));
    return held_.back();
}

int fieldcount(DetailKind k) {
    switch (k) {
    case DetailKind::Education: return 4;
    case DetailKind::Work: return 1;
    case DetailKind::Military:
    case DetailKind::Medical: return 2;
    }
    return 0;
}

}  // namespace kx

#include "gedcom/model.h"

#include <deque>
#include <mutex>

namespace kx {

const std::string_view* Text::keptaside(std::string_view s) {
    // Never destroyed: records of any conversion may point here to the end.
    static std::mutex* mutex = new std::mutex;
    static std::deque<std::string_view>* views = new std::deque<std::string_view>;
    std::lock_guard<std::mutex> lock(*mutex);
    views->push_back(s);
    return &views->back();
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

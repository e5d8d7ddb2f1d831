#include "gedcom/model.h"

namespace kx {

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

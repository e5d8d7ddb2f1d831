#include "gedcom/kinship.h"

#include <deque>

namespace kx {

namespace {

// Lists of indices, one for each of n owners, in two flat arrays: owner i's
// list is items[start[i]] to items[start[i + 1]]. A large file has one or
// two entries for most owners, and a vector of its own for each would cost
// more than the work on them.
struct Lists {
    std::vector<int> start, items;
    const int* begin(size_t i) const { return items.data() + start[i]; }
    const int* end(size_t i) const { return items.data() + start[i + 1]; }
    size_t size(size_t i) const { return static_cast<size_t>(start[i + 1] - start[i]); }
};

// Builds the lists from (owner, item) pairs in the order given; an item
// already in its owner's list is not added twice.
Lists makelists(size_t owners, const std::vector<std::pair<int, int>>& pairs) {
    Lists l;
    std::vector<int> count(owners + 1, 0);
    for (const auto& p : pairs) ++count[static_cast<size_t>(p.first) + 1];
    for (size_t i = 1; i <= owners; ++i) count[i] += count[i - 1];
    l.start = count;
    l.items.assign(pairs.size(), -1);
    std::vector<int> fill(count.begin(), count.end() - 1);
    for (const auto& p : pairs) {
        const size_t o = static_cast<size_t>(p.first);
        bool listed = false;
        for (int k = l.start[o]; k < fill[o]; ++k) listed = listed || l.items[static_cast<size_t>(k)] == p.second;
        if (!listed) l.items[static_cast<size_t>(fill[o]++)] = p.second;
    }
    // Close the gaps the doubles left.
    std::vector<int> packed;
    packed.reserve(l.items.size());
    std::vector<int> start(owners + 1, 0);
    for (size_t o = 0; o < owners; ++o) {
        start[o] = static_cast<int>(packed.size());
        for (int k = l.start[o]; k < fill[o]; ++k) packed.push_back(l.items[static_cast<size_t>(k)]);
    }
    start[owners] = static_cast<int>(packed.size());
    l.start = std::move(start);
    l.items = std::move(packed);
    return l;
}

}  // namespace

DerivedLinks derivelinks(const Kinship& k) {
    const size_t np = k.persons.size(), nf = k.families.size();
    DerivedLinks d;
    d.fa.assign(np, -1);
    d.mo.assign(np, -1);
    d.fy.assign(np, -1);
    d.my.assign(np, -1);
    d.oc.assign(np, -1);
    d.of.assign(np, -1);
    d.ho.assign(nf, -1);
    d.wo.assign(nf, -1);

    auto valid = [&](int i, size_t n) { return i >= 0 && static_cast<size_t>(i) < n; };
    for (size_t c = 0; c < np; ++c) {
        int f = k.persons[c].famc;
        if (!valid(f, nf)) continue;
        d.fa[c] = k.families[static_cast<size_t>(f)].husb;
        d.mo[c] = k.families[static_cast<size_t>(f)].wife;
    }

    // Each family's children: its CHIL lines, then any child that names it
    // as birth family without being listed.
    std::vector<std::pair<int, int>> pairs;
    for (size_t f = 0; f < nf; ++f)
        for (int c : k.families[f].chil)
            if (valid(c, np)) pairs.emplace_back(static_cast<int>(f), c);
    for (size_t c = 0; c < np; ++c)
        if (valid(k.persons[c].famc, nf)) pairs.emplace_back(k.persons[c].famc, static_cast<int>(c));
    const Lists famchildren = makelists(nf, pairs);

    // Each person's families as a partner: FAMS first, then any family
    // that names the person as partner without being listed.
    pairs.clear();
    for (size_t p = 0; p < np; ++p)
        for (int f : k.persons[p].fams) {
            if (!valid(f, nf)) continue;
            const KinFamily& fam = k.families[static_cast<size_t>(f)];
            if (fam.husb == static_cast<int>(p) || fam.wife == static_cast<int>(p))
                pairs.emplace_back(static_cast<int>(p), f);
        }
    for (size_t f = 0; f < nf; ++f)
        for (int p : {k.families[f].husb, k.families[f].wife})
            if (valid(p, np)) pairs.emplace_back(p, static_cast<int>(f));
    const Lists partnerof = makelists(np, pairs);

    std::vector<unsigned> seen(np, 0);
    std::vector<int> list, chain;
    for (size_t p = 0; p < np; ++p) {
        const int pi = static_cast<int>(p);
        const unsigned stamp = static_cast<unsigned>(p) + 1;
        auto first = [&](int c) {
            if (seen[static_cast<size_t>(c)] == stamp) return false;
            seen[static_cast<size_t>(c)] = stamp;
            return true;
        };
        list.clear();
        if (k.persons[p].ordered) {
            for (int c : k.persons[p].children)
                if (valid(c, np) && first(c)) list.push_back(c);
        } else {
            for (const int* f = partnerof.begin(p); f != partnerof.end(p); ++f)
                for (const int* c = famchildren.begin(static_cast<size_t>(*f));
                     c != famchildren.end(static_cast<size_t>(*f)); ++c)
                    if ((d.fa[static_cast<size_t>(*c)] == pi || d.mo[static_cast<size_t>(*c)] == pi) && first(*c))
                        list.push_back(*c);
        }
        if (!list.empty()) d.oc[p] = list[0];
        for (size_t j = 0; j + 1 < list.size(); ++j) {
            const size_t c = static_cast<size_t>(list[j]);
            if (d.fa[c] == pi) d.fy[c] = list[j + 1];
            if (d.mo[c] == pi) d.my[c] = list[j + 1];
        }
        chain.clear();
        for (const int* f = partnerof.begin(p); f != partnerof.end(p); ++f)
            if (k.families[static_cast<size_t>(*f)].couple) chain.push_back(*f);
        if (!chain.empty()) d.of[p] = chain[0];
        for (size_t j = 0; j + 1 < chain.size(); ++j) {
            const size_t f = static_cast<size_t>(chain[j]);
            if (k.families[f].husb == pi) d.ho[f] = chain[j + 1];
            if (k.families[f].wife == pi) d.wo[f] = chain[j + 1];
        }
    }
    return d;
}

void orderrecords(const Kinship& k, const DerivedLinks& d, std::vector<RecordPlace>& order, std::vector<int>& number) {
    const size_t nf = k.families.size();
    number.assign(nf, 0);
    order.clear();
    order.reserve(k.persons.size() + nf);
    std::deque<int> due;
    int named = 0;
    auto name = [&](int f) {
        if (f < 0 || static_cast<size_t>(f) >= nf || number[static_cast<size_t>(f)] > 0) return;
        number[static_cast<size_t>(f)] = ++named;
        due.push_back(f);
    };
    for (size_t p = 0; p < k.persons.size(); ++p) {
        name(d.of[p]);
        order.push_back({false, static_cast<int>(p)});
        while (!due.empty()) {
            const int f = due.front();
            due.pop_front();
            order.push_back({true, f});
            const KinFamily& fam = k.families[static_cast<size_t>(f)];
            if (fam.husb >= 0) name(d.ho[static_cast<size_t>(f)]);
            if (fam.wife >= 0) name(d.wo[static_cast<size_t>(f)]);
        }
    }
}

}  // namespace kx

/*
 * Turns the family links read from GEDCOM into the links and record order of the transfer file.
 * derivelinks sets each child's parents, groups (owner, item) pairs with makelists into children
 * by family and families by partner, and hands each person's lists to linkperson. The parents must
 * be complete before that step, because the threads read them to decide which sibling links a
 * person may set. orderrecords then walks the finished links to number the families and place them
 * among the persons.
 */
#include "gedcom/kinship.h"

#include <algorithm>
#include <deque>

namespace kx {

void Lists::append(const Lists& more) {
    const int base = static_cast<int>(items.size());
    items.insert(items.end(), more.items.begin(), more.items.end());
    // The first start of more is skipped, as the last start here already marks that place: {0, 2}
    // with two items, followed by {0, 1, 3}, gives {0, 2, 3, 5}.
    for (size_t i = 1; i < more.start.size(); ++i) start.push_back(base + more.start[i]);
}

// A counting sort: pairs are counted per owner, the counts summed into starts, and the items put
// in place in pair order. Each first must lie in 0 ... owners - 1, as it is used as an index
// unchecked. With 2 owners, once set and pairs (1,7), (0,4), (1,7), the starts are {0, 1, 3} and
// the items {4, 7, -1}; closing the gap leaves {0, 1, 2} and {4, 7}.
Lists makelists(size_t owners, const BigVector<std::pair<int, int>>& pairs, bool once) {
    Lists l;
    BigVector<int> count(owners + 1, 0);
    for (const auto& p : pairs) ++count[static_cast<size_t>(p.first) + 1];
    for (size_t i = 1; i <= owners; ++i) count[i] += count[i - 1];
    l.start = count;
    l.items.assign(pairs.size(), -1);
    BigVector<int> fill(count.begin(), count.end() - 1);
    for (const auto& p : pairs) {
        const size_t o = static_cast<size_t>(p.first);
        bool listed = false;
        for (int k = l.start[o]; once && k < fill[o]; ++k)
            listed = listed || l.items[static_cast<size_t>(k)] == p.second;
        if (!listed) l.items[static_cast<size_t>(fill[o]++)] = p.second;
    }
    if (!once) return l;
    // Close the gaps the doubles left.
    size_t to = 0;
    int from = 0;
    for (size_t o = 0; o < owners; ++o) {
        const int end = fill[o];
        // Read now because the next round overwrites this start with the new one; from carries the
        // old one on. to never passes from, so no item still to be moved is overwritten.
        const int next = l.start[o + 1];
        l.start[o] = static_cast<int>(to);
        for (int k = from; k < end; ++k) l.items[to++] = l.items[static_cast<size_t>(k)];
        from = next;
    }
    l.start[owners] = static_cast<int>(to);
    l.items.resize(to);
    return l;
}

// Counting and filling go through the same filter, so the places reserved match the items written.
// The other arrays must be at least as long as the first, which sets the number of items. With 3
// owners and arrays {0, 2} and {1, 2}, the starts are {0, 1, 2, 3} and the items {0, 0, 1}.
Lists groupby(size_t owners, std::initializer_list<const BigVector<int>*> ownerof) {
    const size_t n = ownerof.size() > 0 ? (*ownerof.begin())->size() : 0;
    // Each owner an item is given once, by the first array that gives it.
    auto each = [&](size_t i, auto&& take) {
        for (auto a = ownerof.begin(); a != ownerof.end(); ++a) {
            const int o = (**a)[i];
            bool before = false;
            for (auto b = ownerof.begin(); b != a; ++b) before = before || (**b)[i] == o;
            if (o >= 0 && !before) take(static_cast<size_t>(o));
        }
    };
    Lists l;
    l.start.assign(owners + 1, 0);
    for (size_t i = 0; i < n; ++i) each(i, [&](size_t o) { ++l.start[o + 1]; });
    for (size_t o = 1; o <= owners; ++o) l.start[o] += l.start[o - 1];
    l.items.resize(static_cast<size_t>(l.start[owners]));
    BigVector<int> fill(l.start.begin(), l.start.end() - 1);
    for (size_t i = 0; i < n; ++i)
        each(i, [&](size_t o) { l.items[static_cast<size_t>(fill[o]++)] = static_cast<int>(i); });
    return l;
}

void linkperson(const Kinship& k, const BigVector<int>& fa, const BigVector<int>& mo, int p, const int* children,
                size_t nchildren, const int* fams, const int* famsend, DerivedLinks& d) {
    const size_t pi = static_cast<size_t>(p);
    if (nchildren > 0) d.oc[pi] = children[0];
    for (size_t j = 0; j + 1 < nchildren; ++j) {
        const size_t c = static_cast<size_t>(children[j]);
        // A child listed by this person may have other parents, whose runs set its links. For a
        // father's children 5, 8, 9 this gives fy[5] = 8 and fy[8] = 9, while fy[9] stays -1.
        if (fa[c] == p) d.fy[c] = children[j + 1];
        if (mo[c] == p) d.my[c] = children[j + 1];
    }
    int last = -1;
    for (const int* f = fams; f != famsend; ++f) {
        // Skipping leaves last alone, so the chain runs past the family: for a husband's families
        // 3, 4, 6 with 4 not a couple, of is 3 and ho[3] is 6.
        if (!k.couple[static_cast<size_t>(*f)]) continue;
        if (last < 0) {
            d.of[pi] = *f;
        } else {
            const size_t li = static_cast<size_t>(last);
            if (k.husb[li] == p) d.ho[li] = *f;
            if (k.wife[li] == p) d.wo[li] = *f;
        }
        last = *f;
    }
}

DerivedLinks derivelinks(const Kinship& k, Workers& workers) {
    const size_t np = k.persons(), nf = k.families();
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
        int f = k.famc[c];
        if (!valid(f, nf)) continue;
        d.fa[c] = k.husb[static_cast<size_t>(f)];
        d.mo[c] = k.wife[static_cast<size_t>(f)];
    }

    // Each family's children: its CHIL lines, then any child that names it
    // as birth family without being listed.
    BigVector<std::pair<int, int>> pairs;
    pairs.reserve(k.chil.items.size() + np);
    for (size_t f = 0; f < nf; ++f)
        for (const int* c = k.chil.begin(f); c != k.chil.end(f); ++c)
            if (valid(*c, np)) pairs.emplace_back(static_cast<int>(f), *c);
    // This repeats the pair of a child already listed; makelists keeps the first, so CHIL decides
    // the order.
    for (size_t c = 0; c < np; ++c)
        if (valid(k.famc[c], nf)) pairs.emplace_back(k.famc[c], static_cast<int>(c));
    const Lists famchildren = makelists(nf, pairs, true);

    // Each person's families as a partner: FAMS first, then any family that
    // names the person as partner without being listed.
    pairs.clear();
    for (size_t p = 0; p < np; ++p)
        for (const int* f = k.fams.begin(p); f != k.fams.end(p); ++f) {
            if (!valid(*f, nf)) continue;
            const size_t fi = static_cast<size_t>(*f);
            if (k.husb[fi] == static_cast<int>(p) || k.wife[fi] == static_cast<int>(p))
                pairs.emplace_back(static_cast<int>(p), *f);
        }
    for (size_t f = 0; f < nf; ++f)
        for (int p : {k.husb[f], k.wife[f]})
            if (valid(p, np)) pairs.emplace_back(p, static_cast<int>(f));
    const Lists partnerof = makelists(np, pairs, true);

    // Each person's children and families, in runs side by side: a person
    // sets the links of its own children and families only. A child listed
    // twice counts once: most persons have a few children, looked through;
    // only a longer list takes a table of the persons (one for each
    // thread), whose memory would otherwise be cleared on every thread for
    // nothing.
    constexpr size_t SHORTLIST = 16;
    std::vector<BigVector<unsigned>> seens(static_cast<size_t>(workers.threads()));
    inruns(workers, np, [&](size_t, size_t from, size_t to, int thread) {
        BigVector<unsigned>& seen = seens[static_cast<size_t>(thread)];
        BigVector<int> list;
        for (size_t p = from; p < to; ++p) {
            const int pi = static_cast<int>(p);
            // Never 0, the value of a fresh table, and different for each person, so the table
            // needs no clearing between persons.
            const unsigned stamp = static_cast<unsigned>(p) + 1;
            auto first = [&](int c) {
                if (list.size() < SHORTLIST) return std::find(list.begin(), list.end(), c) == list.end();
                if (seen.empty()) seen.assign(np, 0);
                // The first 16 children were only looked through, so they must be entered before
                // the table can answer for them.
                if (list.size() == SHORTLIST)
                    for (int x : list) seen[static_cast<size_t>(x)] = stamp;
                if (seen[static_cast<size_t>(c)] == stamp) return false;
                seen[static_cast<size_t>(c)] = stamp;
                return true;
            };
            list.clear();
            if (k.ordered[p]) {
                for (const int* c = k.children.begin(p); c != k.children.end(p); ++c)
                    if (valid(*c, np) && first(*c)) list.push_back(*c);
            } else {
                for (const int* f = partnerof.begin(p); f != partnerof.end(p); ++f)
                    for (const int* c = famchildren.begin(static_cast<size_t>(*f));
                         c != famchildren.end(static_cast<size_t>(*f)); ++c)
                        if ((d.fa[static_cast<size_t>(*c)] == pi || d.mo[static_cast<size_t>(*c)] == pi) && first(*c))
                            list.push_back(*c);
            }
            linkperson(k, d.fa, d.mo, pi, list.data(), list.size(), partnerof.begin(p), partnerof.end(p), d);
        }
    });
    return d;
}

void orderrecords(const Kinship& k, const DerivedLinks& d, BigVector<RecordPlace>& order, BigVector<int>& number) {
    const size_t nf = k.families();
    number.assign(nf, 0);
    order.clear();
    order.reserve(k.persons() + nf);
    std::deque<int> due;
    int named = 0;
    auto name = [&](int f) {
        // A number above 0 also marks a family as already queued, so the loop ends even if the
        // next-family links form a ring.
        if (f < 0 || static_cast<size_t>(f) >= nf || number[static_cast<size_t>(f)] > 0) return;
        number[static_cast<size_t>(f)] = ++named;
        due.push_back(f);
    };
    for (size_t p = 0; p < k.persons(); ++p) {
        name(d.of[p]);
        order.push_back({false, static_cast<int>(p)});
        // Emptied before the next person is placed. If person 0 has of = 2, with ho[2] = 5, wo[2]
        // = 1 and no further links, the order is person 0, then families 2, 5, 1, numbered 1, 2,
        // 3.
        while (!due.empty()) {
            const int f = due.front();
            due.pop_front();
            order.push_back({true, f});
            if (k.husb[static_cast<size_t>(f)] >= 0) name(d.ho[static_cast<size_t>(f)]);
            if (k.wife[static_cast<size_t>(f)] >= 0) name(d.wo[static_cast<size_t>(f)]);
        }
    }
}

}  // namespace kx

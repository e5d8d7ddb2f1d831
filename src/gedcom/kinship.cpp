#include "gedcom/kinship.h"

#include <deque>

namespace kx {

namespace {

// Marks for "met already" that need no clearing between uses.
struct Marks {
    std::vector<unsigned> seen;
    unsigned stamp = 0;
    explicit Marks(size_t n) : seen(n, 0) {}
    void next() { ++stamp; }
    // True the first time i is met since next().
    bool first(int i) {
        if (i < 0 || static_cast<size_t>(i) >= seen.size() || seen[static_cast<size_t>(i)] == stamp) return false;
        seen[static_cast<size_t>(i)] = stamp;
        return true;
    }
};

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
    d.children.assign(np, {});
    d.chain.assign(np, {});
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
    std::vector<std::vector<int>> famchildren(nf);
    Marks m(np);
    for (size_t f = 0; f < nf; ++f) {
        m.next();
        for (int c : k.families[f].chil)
            if (valid(c, np) && m.first(c)) famchildren[f].push_back(c);
    }
    for (size_t c = 0; c < np; ++c) {
        int f = k.persons[c].famc;
        if (!valid(f, nf)) continue;
        std::vector<int>& list = famchildren[static_cast<size_t>(f)];
        bool listed = false;
        for (int x : list) listed = listed || x == static_cast<int>(c);
        if (!listed) list.push_back(static_cast<int>(c));
    }

    // Each person's families as a partner: FAMS first, then any family
    // that names the person as partner without being listed.
    std::vector<std::vector<int>> partnerof(np);
    Marks fm(nf);
    for (size_t p = 0; p < np; ++p) {
        fm.next();
        for (int f : k.persons[p].fams) {
            if (!valid(f, nf)) continue;
            const KinFamily& fam = k.families[static_cast<size_t>(f)];
            if ((fam.husb == static_cast<int>(p) || fam.wife == static_cast<int>(p)) && fm.first(f))
                partnerof[p].push_back(f);
        }
    }
    for (size_t f = 0; f < nf; ++f) {
        for (int p : {k.families[f].husb, k.families[f].wife}) {
            if (!valid(p, np)) continue;
            std::vector<int>& list = partnerof[static_cast<size_t>(p)];
            bool listed = false;
            for (int x : list) listed = listed || x == static_cast<int>(f);
            if (!listed) list.push_back(static_cast<int>(f));
        }
    }

    for (size_t p = 0; p < np; ++p) {
        const int pi = static_cast<int>(p);
        std::vector<int>& list = d.children[p];
        m.next();
        if (k.persons[p].ordered) {
            for (int c : k.persons[p].children)
                if (valid(c, np) && m.first(c)) list.push_back(c);
        } else {
            for (int f : partnerof[p])
                for (int c : famchildren[static_cast<size_t>(f)])
                    if ((d.fa[static_cast<size_t>(c)] == pi || d.mo[static_cast<size_t>(c)] == pi) && m.first(c))
                        list.push_back(c);
        }
        if (!list.empty()) d.oc[p] = list[0];
        for (size_t j = 0; j + 1 < list.size(); ++j) {
            const size_t c = static_cast<size_t>(list[j]);
            if (d.fa[c] == pi) d.fy[c] = list[j + 1];
            if (d.mo[c] == pi) d.my[c] = list[j + 1];
        }
        for (int f : partnerof[p])
            if (k.families[static_cast<size_t>(f)].couple) d.chain[p].push_back(f);
        if (!d.chain[p].empty()) d.of[p] = d.chain[p][0];
    }

    for (size_t p = 0; p < np; ++p) {
        const std::vector<int>& ch = d.chain[p];
        for (size_t j = 0; j + 1 < ch.size(); ++j) {
            const size_t f = static_cast<size_t>(ch[j]);
            if (k.families[f].husb == static_cast<int>(p)) d.ho[f] = ch[j + 1];
            if (k.families[f].wife == static_cast<int>(p)) d.wo[f] = ch[j + 1];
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

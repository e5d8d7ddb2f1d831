// Random databases for round-trip tests: the same seed gives the same
// database on every machine. Each holds persons with parents, sibling and
// child chains, remarriages, couples married twice and families with one
// partner; places; comment chains with runs of blanks, pieces ending in
// blanks and pieces without any; every detail kind with addresses and
// comments of its own; every combination of qualifier bits, the US flag,
// partial dates, times and texts in the upper half of code page 437. The
// INDX file lists the persons in a shuffled order and the SELECT work file
// marks some of them.
#pragma once
#include <cstdint>

#include "suite/dbbuilder.h"

namespace kx {

struct RandomDbOptions {
    bool addrlong = false;  // Long (152-byte) ADDR layout
    int persons = 40;       // about this many persons
    // Couples of any sexes. Otherwise one partner of every couple is a man:
    // where the sexes do not tell husband from wife, a transfer file can
    // give the two roles the other way round on its way back.
    bool anysexcouples = false;
};

// A random but consistent database (checkdatabase finds no fault), the same
// for the same seed.
DbBuilder randomdatabase(uint32_t seed, const RandomDbOptions& opt = {});

}  // namespace kx

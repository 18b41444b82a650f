// A small pseudo-random generator (SplitMix64).  The standard library's
// distributions differ between implementations; this one gives the same
// project for the same seed whichever compiler built the program.
#ifndef MKPROJECT_RANDOM_H
#define MKPROJECT_RANDOM_H

#include <cstdint>

namespace mkproject {

class Random {
public:
    explicit Random(uint64_t seed) : _state(seed) {}

    // A generator for one part of the project (a view, a cell), so that the
    // contents of a cell do not depend on the order cells are written in.
    Random(uint64_t seed, uint64_t stream, uint64_t index)
        : _state(seed ^ (stream * 0xd1b54a32d192ed03ULL) ^ (index * 0x9e3779b97f4a7c15ULL))
    {
        next();
    }

    uint64_t next()
    {
        uint64_t z = (_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // A number from low to high, both included (low <= high).  The modulo
    // bias is far below anything a sample project could show.
    int64_t between(int64_t low, int64_t high)
    {
        return low + static_cast<int64_t>(next() % static_cast<uint64_t>(high - low + 1));
    }

    // True once in n draws on average.
    bool oneIn(uint64_t n) { return next() % n == 0; }

private:
    uint64_t _state;
};

}  // namespace mkproject

#endif

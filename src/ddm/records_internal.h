// Helpers shared by the record formats of the three views.
#ifndef DDM_RECORDS_INTERNAL_H
#define DDM_RECORDS_INTERNAL_H

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "ddm_internal.h"
#include "fixed_width.h"
#include "packed_fields.h"

namespace ddm::records {

// Nets and trees nest; a stream claiming deeper nesting is damaged, and
// following it would only exhaust the stack.
constexpr int maxNesting = 500;

// The buffer through which every "A" text is read.
constexpr size_t textBufferSize = 256;

enum class View { layout, circuit, floorplan };

// Error 15 (reading) or 14 (writing) reported as "geo_fmt = 7" and the
// like; both return -1.
int readFailure(View view, int format);
int writeFailure(View view, int format);

// Error 16 for a format that does not exist in its view; returns -1.
int unknownFormat(bool reading);

// The text of a fixed-width name field, which a caller may have filled to
// the last byte without a terminator.
template <size_t N>
std::string_view fieldText(const char (&field)[N])
{
    return std::string_view(field, strnlen(field, N));
}

inline std::string_view textOf(const char *text)
{
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// The length of the text in a field of at least 16 bytes.  A text
// shorter than that, as most are, is measured in its first two words,
// without a call and without a branch on its length.
template <size_t N>
[[gnu::always_inline]] inline size_t textLength(const char (&text)[N])
{
    static_assert(N >= 2 * sizeof(uint64_t));
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t low;
        uint64_t high;
        std::memcpy(&low, text, sizeof low);
        std::memcpy(&high, text + sizeof low, sizeof high);
        // The top bit of each byte that is zero, and of none before it
        // (a borrow only marks bytes above a zero one).
        const auto zeros = [](uint64_t word) {
            constexpr uint64_t ones = 0x0101010101010101u;
            return (word - ones) & ~word & (ones << 7);
        };
        const uint64_t inLow = zeros(low);
        const uint64_t inHigh = zeros(high);
        if (inLow != 0) return static_cast<size_t>(__builtin_ctzll(inLow)) / 8;
        if (inHigh != 0) return sizeof low + static_cast<size_t>(__builtin_ctzll(inHigh)) / 8;
    }
    return std::strlen(text);
}

// Copies the text in from, terminator included, into to; the bytes of to
// after the terminator stay as they were.  A text shorter than 16 bytes
// is merged into the first two words of to, without a call.
template <size_t N>
[[gnu::always_inline]] inline void copyTextInto(char (&to)[N], const char (&from)[N])
{
    const size_t length = textLength(from);
    if constexpr (std::endian::native == std::endian::little) {
        if (length < 2 * sizeof(uint64_t)) {
            // The bytes of each word taken from from: the low ones, up to
            // and including the terminator.
            const auto lowBytes = [](size_t count) {
                return ((uint64_t{1} << (4 * count)) << (4 * count)) - 1;  // all of them when count is 8
            };
            const size_t taken = length + 1;
            const uint64_t lowTaken = lowBytes(std::min<size_t>(taken, 8));
            const uint64_t highTaken = lowBytes(taken - std::min<size_t>(taken, 8));
            uint64_t words[2];
            uint64_t kept[2];
            std::memcpy(words, from, sizeof words);
            std::memcpy(kept, to, sizeof kept);
            words[0] = (words[0] & lowTaken) | (kept[0] & ~lowTaken);
            words[1] = (words[1] & highTaken) | (kept[1] & ~highTaken);
            std::memcpy(to, words, sizeof words);
            return;
        }
    }
    std::memcpy(to, from, length + 1);
}

// A copy of a text read into an "A" buffer, whose every byte the copy
// may read; running out of memory ends the process through dmFatal with
// "<routine>: cannot allocate enough memory for reading <what>".
char *copyText(const char (&text)[textBufferSize], const char *routine, const char *what);

[[noreturn]] void outOfMemory(const char *routine, const char *what);

// The storage of what a read allocates: texts, lists and arrays of nested
// records.  Each is a malloc'ed block of its own, which a caller that
// keeps it may free.  A block released through releaseBlock (what
// dmFreeRecordData does) is kept, up to a bound, for the reads after it,
// so that a program that reads, uses and releases record after record
// reads without a malloc and a free for every part.
//
// Kept blocks are sorted by their usable size in steps of 16 bytes; a
// request takes a block from the step at or above it, and a block is
// allocated with the whole of its step, so that it goes back to it.
// Blocks are kept only where the C library tells the usable size of any
// malloc'ed block, which covers blocks a caller made as well.  The store
// has no destructor: a release during another object's destruction at
// exit finds it whole.
struct KeptBlocks {
#if defined(__GLIBC__)
    static constexpr bool active = true;
#else
    static constexpr bool active = false;
#endif
    static constexpr size_t step = 16;
    static constexpr size_t steps = 128;  // blocks of up to 2 KiB
    static constexpr size_t perStep = 16;
    static constexpr size_t mostBytes = 64 * 1024;

    void *blocks[steps + 1][perStep];
    unsigned char counts[steps + 1];
    size_t bytes;
};
inline KeptBlocks keptBlocks;

// At least bytes of storage; null when memory runs out.
inline void *recordBlock(size_t bytes)
{
    KeptBlocks &kept = keptBlocks;
    const size_t step = std::max<size_t>((bytes + KeptBlocks::step - 1) / KeptBlocks::step, 1);
    if (!KeptBlocks::active || step > KeptBlocks::steps) return std::malloc(bytes);
    if (unsigned char &count = kept.counts[step]; count > 0) {
        kept.bytes -= step * KeptBlocks::step;
        return kept.blocks[step][--count];
    }
    return std::malloc(step * KeptBlocks::step);
}

// Frees block or keeps it for recordBlock; null is ignored.
inline void releaseBlock(void *block)
{
    if (block == nullptr) return;
#if defined(__GLIBC__)
    KeptBlocks &kept = keptBlocks;
    const size_t step = malloc_usable_size(block) / KeptBlocks::step;
    if (step >= 1 && step <= KeptBlocks::steps && kept.counts[step] < KeptBlocks::perStep &&
        kept.bytes + step * KeptBlocks::step <= KeptBlocks::mostBytes) {
        kept.blocks[step][kept.counts[step]++] = block;
        kept.bytes += step * KeptBlocks::step;
        return;
    }
#endif
    std::free(block);
}

// Integer arithmetic on values read from a file, which may be anything:
// it wraps instead of overflowing.
inline int64_t wrapAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t wrapSub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t wrapMul(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// The extent of a repeated figure: x1..x2 by y1..y2 widened on the side
// the repetition goes to.
template <typename Record>
void deriveExtent(Record &r)
{
    r.bx1 = r.x1;
    r.bx2 = r.x2;
    r.by1 = r.y1;
    r.by2 = r.y2;
    if (r.xCount != 0) {
        int64_t e = wrapMul(r.xCount, r.xStep);
        if (e < 0) r.bx1 = wrapAdd(r.bx1, e);
        else r.bx2 = wrapAdd(r.bx2, e);
    }
    if (r.yCount != 0) {
        int64_t e = wrapMul(r.yCount, r.yStep);
        if (e < 0) r.by1 = wrapAdd(r.by1, e);
        else r.by2 = wrapAdd(r.by2, e);
    }
}

// A step without repetitions means nothing; it is stored as 0.  (By a
// mask: whether a placement repeats follows no pattern.)
template <typename Record>
void normaliseRepetition(Record &r)
{
    r.xStep &= -static_cast<decltype(r.xStep)>(r.xCount != 0);
    r.yStep &= -static_cast<decltype(r.yStep)>(r.yCount != 0);
}

// An array in malloc'ed storage that grows as elements are actually read,
// so that a count claimed by a damaged file costs nothing until the
// elements are there.  Drop, when given, releases what an element owns;
// it runs for the elements still held when the array goes away.
template <typename T, void (*Drop)(T &) = nullptr>
class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrowingArray() = default;
    GrowingArray(const GrowingArray &) = delete;
    GrowingArray &operator=(const GrowingArray &) = delete;
    ~GrowingArray()
    {
        if constexpr (Drop != nullptr)
            for (size_t k = 0; k < _size; ++k) Drop(_data[k]);
        if (_data != nullptr) std::free(_data);
    }

    // Room for the number of elements a record claims, up to a bound, so
    // that a list read whole is neither grown nor fitted afterwards; a
    // larger claim, which a damaged file may make, grows as its elements
    // arrive.  False when memory runs out.
    static constexpr size_t mostReservedBytes = 16 * 1024;
    bool reserve(int64_t claimed)
    {
        if (claimed <= 0 || _capacity != 0) return true;
        const size_t capacity =
            std::min(static_cast<size_t>(claimed), std::max<size_t>(mostReservedBytes / sizeof(T), 1));
        auto *data = static_cast<T *>(recordBlock(capacity * sizeof(T)));
        if (data == nullptr) return false;
        _data = data;
        _capacity = capacity;
        return true;
    }

    // False when memory runs out.
    bool push(const T &value)
    {
        if (_size == _capacity && !grow()) return false;
        _data[_size++] = value;
        return true;
    }

    // A new element of all zero bytes at the end, to be filled in place;
    // null when memory runs out.  Drop must accept it as it is left.
    T *emplace()
    {
        // The C library's memset clears a large record several times
        // faster than the member-wise stores T{} compiles to.
        return emplaceWith([](T &element) { std::memset(static_cast<void *>(&element), 0, sizeof(T)); });
    }

    // A new element at the end made ready by prepare, for a record most
    // of whose bytes the read overwrites anyway; null when memory runs
    // out.  Drop must accept the element as prepare leaves it.
    template <typename Prepare>
    T *emplaceWith(Prepare prepare)
    {
        if (_size == _capacity && !grow()) return nullptr;
        T *element = _data + _size++;
        prepare(*element);
        return element;
    }

    size_t size() const { return _size; }

    // Hands the elements over in a block of exactly their number; null
    // when there are none.
    T *release()
    {
        T *data = _data;
        if (_size == 0) {
            std::free(data);
            data = nullptr;
        } else if (_size < _capacity) {
            if (auto *fitted = static_cast<T *>(std::realloc(data, _size * sizeof(T)))) data = fitted;
        }
        _data = nullptr;
        _size = _capacity = 0;
        return data;
    }

private:
    bool grow()
    {
        size_t capacity = _capacity == 0 ? 8 : _capacity * 2;
        auto *data = static_cast<T *>(std::realloc(_data, capacity * sizeof(T)));
        if (data == nullptr) return false;
        _data = data;
        _capacity = capacity;
        return true;
    }

    T *_data = nullptr;
    size_t _size = 0;
    size_t _capacity = 0;
};

// Reads count records of two integers into two new lists (null for a
// count of 0).  False, with the lists untouched, when a record is missing
// or the count is negative.
bool readPairList(FILE *file, int64_t count, int64_t *&first, int64_t *&second, const char *routine,
                  const char *what);
// Most lists of a record are empty; those cost no call.
inline bool readPairs(FILE *file, int64_t count, int64_t *&first, int64_t *&second, const char *routine,
                      const char *what)
{
    if (count == 0) {
        first = second = nullptr;
        return true;
    }
    return readPairList(file, count, first, second, routine, what);
}

// Writes count records of two integers; false when one fails or the
// count is negative (such a record could not be read back).
bool writePairList(FILE *file, int64_t count, const int64_t *first, const int64_t *second);
inline bool writePairs(FILE *file, int64_t count, const int64_t *first, const int64_t *second)
{
    return count == 0 || writePairList(file, count, first, second);
}

// Layout format 0, cell information, the commonest record: written
// straight from dmPutDesignData as well.
int putCellInfo(FILE *file);

// Layout format 2, which floorplan format 200 shares: the number of
// fields read or 0 at the end of the stream; whether the write succeeded.
int readPlacement(FILE *file, DmGeoRecord2 &g);
bool writePlacement(FILE *file, DmGeoRecord2 &g);

// Layout format 22, the one text format.
int getLayoutText(FILE *file);
int putLayoutText(FILE *file);

// Release what a read left in the buffers of the circuit and floorplan
// formats.
void freeCircuitData(int format);
void freeFloorplanData(int format);

}  // namespace ddm::records

#endif

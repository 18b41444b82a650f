// Design data records: the stream entry points, which choose the view's
// reader or writer by the format's hundreds, and the helpers the formats
// share.
#include "records_internal.h"

namespace ddm::records {

namespace {

const char *formatLabel(View view)
{
    switch (view) {
    case View::layout: return "geo_fmt = %d";
    case View::circuit: return "cir_fmt = %d";
    case View::floorplan: return "flp_fmt = %d";
    }
    return "fmt = %d";
}

int formatFailure(int32_t error, View view, int format)
{
    char text[64];
    _dmSprintf(text, sizeof text, formatLabel(view), format);
    report(error, text);
    return -1;
}

}  // namespace

int readFailure(View view, int format) { return formatFailure(15, view, format); }

int writeFailure(View view, int format) { return formatFailure(14, view, format); }

int unknownFormat(bool reading)
{
    report(16, reading ? "dmGetDesignData" : "dmPutDesignData");
    return -1;
}

void outOfMemory(const char *routine, const char *what)
{
    dmFatal("%s: cannot allocate enough memory for reading %s", routine, what);
}

char *copyText(const char (&text)[textBufferSize], const char *routine, const char *what)
{
    const size_t bytes = textLength(text) + 1;
    // Most texts are short or empty.  Their copy is one fixed move of a
    // whole short block, whatever their length, where a copy of their
    // exact length branches on it; the bytes after the terminator are
    // whatever the text buffer held there.
    constexpr size_t shortText = 16;
    static_assert(shortText <= textBufferSize);
    char *copy;
    if (bytes <= shortText) {
        copy = static_cast<char *>(recordBlock(shortText));
        if (copy == nullptr) outOfMemory(routine, what);
        std::memcpy(copy, text, shortText);
    } else {
        copy = static_cast<char *>(recordBlock(bytes));
        if (copy == nullptr) outOfMemory(routine, what);
        std::memcpy(copy, text, bytes);
    }
    return copy;
}


namespace {

using nibbles::wordBytes;
using nibbles::wordCodes;

// Lists of pairs in the file's buffer.  Their records are short: nearly
// all of them lie, end mark included, within the word of sixteen codes
// from their first byte, and are decoded or encoded in that one word,
// record after record, with one look at the buffer for the whole list.
// A record that does not fit a word (a long number, a value the writer
// refuses) or comes near the end of the buffer ends the run, and the
// rest of the list goes record by record through readRecord or
// writeRecord, which start where the run stopped and decide every case
// as before.

// The pair record at the top of codes (the first code a lookahead):
// both numbers and at, the number of codes up to the lookahead after the
// record (the code in whose byte the record ends).  False when the
// record does not end within the word.  No test here branches on the
// values: a first number is digits, after a minus sign or none; the
// second follows a minus sign or a separator, unless the record ends
// first.  An absent number counts no digits (the end mark, 15, is not
// one) and is 0, as the general reader reads it.
[[gnu::always_inline]] inline bool decodePair(uint64_t codes, unsigned &at, int64_t &x, int64_t &y)
{
    // The marks of the codes that are not digits; the digits from code
    // start on run up to the first mark (bit 0, never a mark, stands for
    // one just past the word, so the count has no zero case).
    const uint64_t ends = nibbles::nonDigits(codes);
    const auto digitCount = [ends](unsigned start) {
        return static_cast<unsigned>(__builtin_clzll(ends << (4 * start) | 1) + 1) / 4;
    };
    const unsigned minusX = codes >> 60 == 13 ? 1 : 0;
    const unsigned countX = digitCount(minusX);
    unsigned next = minusX + countX;  // below 16 unless the word is all digits
    const auto look = static_cast<unsigned>(codes << (4 * (next & 15)) >> 60);
    const unsigned minusY = look == 13 ? 1 : 0;
    next += look != 15 ? 1 : 0;
    const unsigned countY = digitCount(next & 15);
    // Each run must stop at a code within the word.
    if (minusX + countX >= nibbles::wordCodes || next + countY >= nibbles::wordCodes) return false;
    const uint64_t digitsX = codes << (4 * minusX);
    const uint64_t digitsY = codes << (4 * next);
    const uint64_t magnitudeX = nibbles::leadingValue(digitsX, countX);
    // A list's second numbers are mostly of one digit, or absent.
    const uint64_t magnitudeY = countY <= 1 ? (digitsY >> 60) * countY : nibbles::leadingValue(digitsY, countY);
    // Negated when the minus is 1, without a branch.
    x = static_cast<int64_t>((magnitudeX ^ (0 - uint64_t{minusX})) + minusX);
    y = static_cast<int64_t>((magnitudeY ^ (0 - uint64_t{minusY})) + minusY);
    at = next + countY;
    return true;
}

// Reads pair records from the buffer into first and second while they
// fit, at most count; the number read.
size_t readPairsInBuffer(FILE *file, size_t count, int64_t *first, int64_t *second)
{
    const auto bytes = FileBuffer::input(file);
    if (bytes.size() < wordBytes || ferror_unlocked(file)) return 0;
    const unsigned char *next = bytes.data();
    const unsigned char *const last = bytes.data() + bytes.size() - wordBytes;
    size_t k = 0;
    for (; k < count && next <= last; ++k) {
        unsigned at;
        int64_t x;
        int64_t y;
        if (!decodePair(nibbles::loadBigEndian(next), at, x, y)) break;
        first[k] = x;
        second[k] = y;
        // The record ends with the byte of the lookahead.
        next += at / 2 + 1;
    }
    FileBuffer::readUpTo(file, next);
    return k;
}

// The codes of a pair record, end mark included, at the top of word; the
// number of bytes, or 0 when a value is out of range or the record does
// not fit the word.  The codes are those BufferEncoder writes.  They are
// chosen by masks, not branches: zeros, signs and the record's length
// follow no pattern.
[[gnu::always_inline]] inline unsigned encodePair(int64_t x, int64_t y, uint64_t &word)
{
    // Within -2147483647 to 2147483647: one comparison each.
    constexpr uint64_t largest = 2147483647;
    if (static_cast<uint64_t>(x) + largest > 2 * largest || static_cast<uint64_t>(y) + largest > 2 * largest)
        return 0;
    const auto mask = [](bool b) { return uint64_t{0} - static_cast<uint64_t>(b); };
    const bool xMinus = x < 0;
    const bool yMinus = y < 0;
    // The first field needs no separator; a minus sign stands alone.  The
    // first numbers of pairs (instances) run into the thousands, on
    // either side of nineDigits' shortcut.
    unsigned xCount;
    uint64_t xCodes = nibbles::writtenOfNine(
        nibbles::nineDigitsByDivision(static_cast<uint32_t>(xMinus ? -x : x)), xCount);
    xCodes |= uint64_t{13} << (4 * xCount) & mask(xMinus);
    xCount += static_cast<unsigned>(xMinus);
    unsigned yCount;
    uint64_t yCodes = nibbles::writtenDigits(static_cast<uint32_t>(yMinus ? -y : y), yCount);
    yCodes |= (14 - static_cast<uint64_t>(yMinus)) << (4 * yCount);
    ++yCount;
    // A zero y is not written; a zero x is written, as the digit 0, only
    // in front of a y that is.
    const bool yKept = y != 0;
    const bool xKept = x != 0 || yKept;
    yCodes &= mask(yKept);
    yCount &= static_cast<unsigned>(mask(yKept));
    xCodes &= mask(xKept);
    xCount &= static_cast<unsigned>(mask(xKept));
    // The end mark in the low half of the last byte, after a separator
    // when the codes end on a byte boundary.
    unsigned count = xCount + yCount;
    const unsigned odd = count & 1;
    uint64_t codes = (xCodes << (4 * yCount) | yCodes) << (4 * (2 - odd)) | (uint64_t{0xEF} & uint64_t{0xFF} >> (4 * odd));
    count += 2 - odd;
    if (count > wordCodes) return 0;
    word = codes << (64 - 4 * count);
    return count / 2;
}

// Writes pair records into the buffer while they fit, at most count; the
// number written.
size_t writePairsInBuffer(FILE *file, size_t count, const int64_t *first, const int64_t *second)
{
    const auto room = FileBuffer::output(file);
    if (room.size() < wordBytes || ferror_unlocked(file)) return 0;
    unsigned char *next = room.data();
    unsigned char *const last = room.data() + room.size() - wordBytes;
    size_t k = 0;
    for (; k < count && next <= last; ++k) {
        uint64_t word;
        const unsigned length = encodePair(first[k], second[k], word);
        if (length == 0) break;
        nibbles::storeBigEndian(word, next);
        next += length;
    }
    FileBuffer::writtenUpTo(file, next);
    return k;
}

}  // namespace

namespace {

// readRecord(file, x, y), inline: lists are long and their records short.
// The number of fields, or -1 at the end of the file or on error.
[[gnu::always_inline]] inline int readPair(FILE *file, int64_t &x, int64_t &y)
{
    x = y = 0;
    return readRecordWith<false>(
        file, 2,
        [&](auto &decoder) __attribute__((always_inline)) { return decoder.integer(x) && decoder.integer(y); },
        [&](PackReader &reader) {
            reader.D(x);
            reader.D(y);
        });
}

// The longest list given room for at once, as GrowingArray::reserve does.
constexpr int64_t wholeListCount = GrowingArray<int64_t>::mostReservedBytes / sizeof(int64_t);

}  // namespace

bool readPairList(FILE *file, int64_t count, int64_t *&first, int64_t *&second, const char *routine,
                  const char *what)
{
    if (count < 0) return false;
    if (count <= wholeListCount) {
        // Both lists in blocks of their final size, filled in place.
        const auto n = static_cast<size_t>(count);
        auto *a = static_cast<int64_t *>(recordBlock(n * sizeof(int64_t)));
        auto *b = static_cast<int64_t *>(recordBlock(n * sizeof(int64_t)));
        if (a == nullptr || b == nullptr) outOfMemory(routine, what);
        size_t k = 0;
        if constexpr (bulkFileBuffer) k = readPairsInBuffer(file, n, a, b);
        for (; k < n; ++k) {
            if (readPair(file, a[k], b[k]) < 0) {
                releaseBlock(a);
                releaseBlock(b);
                return false;
            }
        }
        first = a;
        second = b;
        return true;
    }
    // A larger claim, which a damaged file may make, costs memory only as
    // its records arrive.
    GrowingArray<int64_t> a;
    GrowingArray<int64_t> b;
    if (!a.reserve(count) || !b.reserve(count)) outOfMemory(routine, what);
    for (int64_t k = 0; k < count; ++k) {
        int64_t x;
        int64_t y;
        if (readPair(file, x, y) < 0) return false;
        if (!a.push(x) || !b.push(y)) outOfMemory(routine, what);
    }
    first = a.release();
    second = b.release();
    return true;
}

bool writePairList(FILE *file, int64_t count, const int64_t *first, const int64_t *second)
{
    if (count < 0) return false;
    int64_t k = 0;
    if constexpr (bulkFileBuffer) k = static_cast<int64_t>(writePairsInBuffer(file, static_cast<size_t>(count), first, second));
    for (; k < count; ++k) {
        const int64_t x = first[k];
        const int64_t y = second[k];
        // writeRecord(file, x, y), inline as in readPairs.
        if (writeRecordWith<false>(
                file,
                [&](auto &encoder) __attribute__((always_inline)) {
                    return encoder.integer(x) && encoder.integer(y);
                },
                [&](PackWriter &writer) {
                    writer.D(x);
                    writer.D(y);
                }) < 0)
            return false;
    }
    return true;
}

}  // namespace ddm::records

namespace {

using ddm::records::View;

[[gnu::cold, gnu::noinline]] void reportUnknownFormat(int format, const char *routine)
{
    char text[64];
    _dmSprintf(text, sizeof text, "%s: %d", routine, format);
    ddm::report(16, text);
}

// The view of a format by its hundreds; false (error 16 reported) for a
// format outside all three.  The report is out of line: the routines that
// dispatch every record then need no stack frame of their own.
bool viewOf(int format, View &view, const char *routine)
{
    if (format < 0 || format >= 300) [[unlikely]] {
        reportUnknownFormat(format, routine);
        return false;
    }
    view = format < 100 ? View::layout : format < 200 ? View::circuit : View::floorplan;
    return true;
}

}  // namespace

extern "C" {

int dmGetDesignData(DmStreamKey *stream, int format)
{
    ddm::applyRelease(stream->cellKey != nullptr ? stream->cellKey->project : nullptr);
    View view;
    if (!viewOf(format, view, "dmGetDesignData")) return -1;
    switch (view) {
    case View::layout: return dmGetGeoRecord(stream->file, format);
    case View::circuit: return dmGetCirRecord(stream->file, format);
    case View::floorplan: return dmGetFlpRecord(stream->file, format);
    }
    return -1;
}

int dmPutDesignData(DmStreamKey *stream, int format)
{
    ddm::applyRelease(stream->cellKey != nullptr ? stream->cellKey->project : nullptr);
    // Cell information, the commonest record, without the dispatch by view.
    if (format == 0) return ddm::records::putCellInfo(stream->file);
    View view;
    if (!viewOf(format, view, "dmPutDesignData")) return -1;
    switch (view) {
    case View::layout: return dmPutGeoRecord(stream->file, format);
    case View::circuit: return dmPutCirRecord(stream->file, format);
    case View::floorplan: return dmPutFlpRecord(stream->file, format);
    }
    return -1;
}

void dmFreeRecordData(int format)
{
    if (format >= 100 && format < 200) ddm::records::freeCircuitData(format);
    else if (format >= 200 && format < 300) ddm::records::freeFloorplanData(format);
}

}  // extern "C"

// The packed layout formats 0-15 and 19-21 (format 22, a text line, lives
// in records_text.cpp).
#include "records_internal.h"

extern "C" {
// One global per format. Formats 6 and 15 share the DmGeoRecord6 type, and 7 and 8 share
// DmGeoRecord7. geoRecord22 is used through getLayoutText and putLayoutText.
DmGeoRecord0 geoRecord0;
DmGeoRecord1 geoRecord1;
DmGeoRecord2 geoRecord2;
DmGeoRecord3 geoRecord3;
DmGeoRecord4 geoRecord4;
DmGeoRecord5 geoRecord5;
DmGeoRecord6 geoRecord6;
DmGeoRecord7 geoRecord7;
DmGeoRecord8 geoRecord8;
DmGeoRecord9 geoRecord9;
DmGeoRecord10 geoRecord10;
DmGeoRecord11 geoRecord11;
DmGeoRecord12 geoRecord12;
DmGeoRecord13 geoRecord13;
DmGeoRecord14 geoRecord14;
DmGeoRecord15 geoRecord15;
DmGeoRecord19 geoRecord19;
DmGeoRecord20 geoRecord20;
DmGeoRecord21 geoRecord21;
DmGeoRecord22 geoRecord22;
}

namespace {

using ddm::Name;
using ddm::readFixedWidth;
using ddm::readRecord;
using ddm::text;
using ddm::writeFixedWidth;
using ddm::writeRecord;
using namespace ddm::records;

// The result of reading a format's first (or only) packed record: the
// number of fields, or 0 when the stream has ended.
int first(int count) { return count < 0 ? 0 : count; }

// A second packed record that is missing makes the whole record broken.
int second(int count, int format, int total) { return count < 0 ? readFailure(View::layout, format) : total; }

// Maps a negative write result to writeFailure, which returns -1, and any other result to 0.
int written(int result, int format) { return result < 0 ? writeFailure(View::layout, format) : 0; }

// The extent is derived only when a record was actually read; at the end of the stream the bx and
// by fields keep their old values.
int getBox(FILE *file)
{
    DmGeoRecord1 &g = geoRecord1;
    int count = first(readRecord(file, g.i1, g.x1, g.x2, g.y1, g.y2, g.xStep, g.xCount, g.yStep, g.yCount));
    if (count > 0) deriveExtent(g);
    return count;
}

int putBox(FILE *file)
{
    DmGeoRecord1 &g = geoRecord1;
    // Steps are normalised in geoRecord1 itself, before the write.
    normaliseRepetition(g);
    return written(writeRecord(file, g.i1, g.x1, g.x2, g.y1, g.y2, g.xStep, g.xCount, g.yStep, g.yCount), 1);
}

int getTerminal(FILE *file)
{
    DmGeoRecord4 &g = geoRecord4;
    int count = first(
        readRecord(file, text(g.name), g.i1, g.x1, g.x2, g.y1, g.y2, g.xStep, g.xCount, g.yStep, g.yCount));
    if (count > 0) deriveExtent(g);
    return count;
}

int putTerminal(FILE *file)
{
    DmGeoRecord4 &g = geoRecord4;
    // As for the box, a step without repetitions is cleared in geoRecord4 before the write.
    normaliseRepetition(g);
    return written(writeRecord(file, Name{fieldText(g.name)}, g.i1, g.x1, g.x2, g.y1, g.y2, g.xStep, g.xCount,
                               g.yStep, g.yCount),
                   4);
}

// Two packed records: 7 fields and then 8, so a complete read returns 15. A stream that ends
// before the first record gives 0. A missing second record gives -1, and by then the i fields have
// already been overwritten.
int getTwoPart5(FILE *file)
{
    DmGeoRecord5 &g = geoRecord5;
    if (readRecord(file, g.i1, g.i2, g.i3, g.i4, g.i5, g.i6, g.i7) < 0) return 0;
    return second(readRecord(file, g.j1, g.j2, g.j3, g.j4, g.r1, g.j5, g.r2, g.j6), 5, 15);
}

int putTwoPart5(FILE *file)
{
    DmGeoRecord5 &g = geoRecord5;
    // When the first part fails, the second is never attempted.
    if (written(writeRecord(file, g.i1, g.i2, g.i3, g.i4, g.i5, g.i6, g.i7), 5) < 0) return -1;
    return written(writeRecord(file, g.j1, g.j2, g.j3, g.j4, g.r1, g.j5, g.r2, g.j6), 5);
}

// kind decides how the second record looks. -1 means two names and two integers, for 1+4=5 fields;
// any other value means one name and two integers, for 1+3=4 fields.
int getTwoPart11(FILE *file)
{
    DmGeoRecord11 &g = geoRecord11;
    if (readRecord(file, g.kind) < 0) return 0;
    if (g.kind == -1) return second(readRecord(file, text(g.name1), text(g.name2), g.i1, g.i2), 11, 5);
    return second(readRecord(file, text(g.name3), g.i3, g.i4), 11, 4);
}

int putTwoPart11(FILE *file)
{
    DmGeoRecord11 &g = geoRecord11;
    if (written(writeRecord(file, g.kind), 11) < 0) return -1;
    if (g.kind == -1)
        return written(writeRecord(file, Name{fieldText(g.name1)}, Name{fieldText(g.name2)}, g.i1, g.i2), 11);
    return written(writeRecord(file, Name{fieldText(g.name3)}, g.i3, g.i4), 11);
}

[[gnu::noinline]] int getTwoPart14(FILE *file)
{
    DmGeoRecord14 &g = geoRecord14;
    // A nonzero result from readTwoParts is returned as it is. On 0, the record is read part by
    // part below.
    if (const int count = ddm::readTwoParts(file, std::tie(g.kind, g.i1), [&] { return g.kind == 3; },
                                            std::tie(g.r1, g.r2, g.r3, g.r4, g.r5, g.r6)))
        return count;
    if (readRecord(file, g.kind, g.i1) < 0) return 0;
    // Only kind 3 has a second record of six values; any other kind is complete after its 2
    // fields.
    if (g.kind != 3) return 2;
    return second(readRecord(file, g.r1, g.r2, g.r3, g.r4, g.r5, g.r6), 14, 8);
}

int putTwoPart14(FILE *file)
{
    DmGeoRecord14 &g = geoRecord14;
    // When writeTwoParts reports success the record is done; otherwise it is written part by part,
    // the six values only for kind 3.
    if (ddm::writeTwoParts(file, std::tie(g.kind, g.i1), g.kind == 3, std::tie(g.r1, g.r2, g.r3, g.r4, g.r5, g.r6)))
        return 0;
    if (written(writeRecord(file, g.kind, g.i1), 14) < 0) return -1;
    if (g.kind != 3) return 0;
    return written(writeRecord(file, g.r1, g.r2, g.r3, g.r4, g.r5, g.r6), 14);
}

int getPacked(FILE *file, int format)
{
    switch (format) {
    case 0: {
        DmGeoRecord0 &g = geoRecord0;
        return first(readFixedWidth(file, std::array{&g.i1, &g.i2, &g.i3, &g.i4}));
    }
    case 1: return getBox(file);
    case 2: return readPlacement(file, geoRecord2);
    case 3: return first(readRecord(file, text(geoRecord3.name), geoRecord3.i1));
    case 4: return getTerminal(file);
    case 5: return getTwoPart5(file);
    case 6:
    case 15: {
        // Both formats use one struct type, so only the global differs between them.
        DmGeoRecord6 &g = format == 6 ? geoRecord6 : geoRecord15;
        return first(readRecord(file, g.r1, g.r2));
    }
    case 7:
    case 8: {
        DmGeoRecord7 &g = format == 7 ? geoRecord7 : geoRecord8;
        return first(readRecord(file, g.i1, g.i2, g.i3, g.i4, g.i5));
    }
    case 9: {
        DmGeoRecord9 &g = geoRecord9;
        return first(readRecord(file, g.i1, g.c1, g.i2, g.i3, g.c2, g.i4, g.i5));
    }
    case 10: return first(readRecord(file, geoRecord10.i1, geoRecord10.i2));
    case 11: return getTwoPart11(file);
    case 12: {
        DmGeoRecord12 &g = geoRecord12;
        return first(readFixedWidth(file, std::array{&g.i1, &g.i2}));
    }
    case 13: {
        DmGeoRecord13 &g = geoRecord13;
        return first(readFixedWidth(file, std::array{&g.i1, &g.i2, &g.i3, &g.i4, &g.i5}));
    }
    case 14: return getTwoPart14(file);
    case 19: {
        DmGeoRecord19 &g = geoRecord19;
        return first(readRecord(file, text(g.name), g.i1, g.i2, g.i3, g.i4, text(g.name2)));
    }
    case 20: {
        DmGeoRecord20 &g = geoRecord20;
        // u1 and u2 are read as 64-bit values and keep only their low 32 bits; 4294967297, for
        // example, is stored as 1. They are assigned only when a record was read.
        int64_t u1 = 0;
        int64_t u2 = 0;
        int count = first(readRecord(file, u1, u2, g.i1, g.i2, g.i3, g.i4, g.i5));
        if (count > 0) {
            g.u1 = static_cast<uint32_t>(u1);
            g.u2 = static_cast<uint32_t>(u2);
        }
        return count;
    }
    case 21: {
        DmGeoRecord21 &g = geoRecord21;
        int64_t width = 0;
        int64_t height = 0;
        // The file stores a corner with a width and a height, while memory holds both corners. For
        // example, x1=5 with a width of 10 gives x2=15.
        int count = first(readRecord(file, g.x1, g.y1, width, height));
        if (count > 0) {
            g.x2 = wrapAdd(g.x1, width);
            g.y2 = wrapAdd(g.y1, height);
        }
        return count;
    }
    default: return unknownFormat(true);
    }
}

// The packed formats but cell information (format 0), which
// dmPutGeoRecord writes itself.  Out of line: some formats need a stack
// frame, which cell information, the commonest record, does without.
[[gnu::noinline]] int putPacked(FILE *file, int format)
{
    // dmPutGeoRecord handles formats 0 and 22 before calling this, so either one arriving here is
    // reported as unknown.
    switch (format) {
    case 1: return putBox(file);
    // writePlacement returns a bool, which is mapped here to 0 or -1.
    case 2: return writePlacement(file, geoRecord2) ? 0 : writeFailure(View::layout, 2);
    case 3: return written(writeRecord(file, Name{fieldText(geoRecord3.name)}, geoRecord3.i1), 3);
    case 4: return putTerminal(file);
    case 5: return putTwoPart5(file);
    case 6:
    case 15: {
        const DmGeoRecord6 &g = format == 6 ? geoRecord6 : geoRecord15;
        return written(writeRecord(file, g.r1, g.r2), format);
    }
    case 7:
    case 8: {
        const DmGeoRecord7 &g = format == 7 ? geoRecord7 : geoRecord8;
        return written(writeRecord(file, g.i1, g.i2, g.i3, g.i4, g.i5), format);
    }
    case 9: {
        const DmGeoRecord9 &g = geoRecord9;
        return written(writeRecord(file, g.i1, g.c1, g.i2, g.i3, g.c2, g.i4, g.i5), 9);
    }
    case 10: return written(writeRecord(file, geoRecord10.i1, geoRecord10.i2), 10);
    case 11: return putTwoPart11(file);
    case 12: {
        const DmGeoRecord12 &g = geoRecord12;
        return written(writeFixedWidth(file, std::array{g.i1, g.i2}), 12);
    }
    case 13: {
        const DmGeoRecord13 &g = geoRecord13;
        return written(writeFixedWidth(file, std::array{g.i1, g.i2, g.i3, g.i4, g.i5}), 13);
    }
    case 14: return putTwoPart14(file);
    case 19: {
        const DmGeoRecord19 &g = geoRecord19;
        return written(
            writeRecord(file, Name{fieldText(g.name)}, g.i1, g.i2, g.i3, g.i4, Name{fieldText(g.name2)}), 19);
    }
    case 20: {
        const DmGeoRecord20 &g = geoRecord20;
        // The unsigned 32-bit fields are widened to int64_t, so they are always written as
        // non-negative values.
        return written(writeRecord(file, int64_t{g.u1}, int64_t{g.u2}, g.i1, g.i2, g.i3, g.i4, g.i5), 20);
    }
    case 21: {
        const DmGeoRecord21 &g = geoRecord21;
        // Wrapping subtraction reverses the wrapping addition in getPacked, so a record that is
        // read and then written gives back the width and height that were read, even when x1+width
        // wrapped.
        return written(writeRecord(file, g.x1, g.y1, wrapSub(g.x2, g.x1), wrapSub(g.y2, g.y1)), 21);
    }
    default: return unknownFormat(false);
    }
}

}  // namespace

namespace ddm::records {

// Also called directly by dmPutGeoRecord, so cell information skips the switch in putPacked.
int putCellInfo(FILE *file)
{
    const DmGeoRecord0 &g = geoRecord0;
    return written(writeFixedWidth(file, g.i1, g.i2, g.i3, g.i4), 0);
}

// Shared by layout format 2 and floorplan format 200, each passing its own global; 0 means the
// stream has ended.
int readPlacement(FILE *file, DmGeoRecord2 &g)
{
    return first(readRecord(file, text(g.name), g.j1, g.j2, g.j3, g.j4, text(g.cellName), g.i1, g.i2, g.i3, g.i4,
                            g.i5, g.i6, g.i7, g.xStep, g.xCount, g.yStep, g.yCount));
}

// g is not const because the steps are normalised in the caller's record. Success here is a result
// of exactly 0.
bool writePlacement(FILE *file, DmGeoRecord2 &g)
{
    normaliseRepetition(g);
    return writeRecord(file, Name{fieldText(g.name)}, g.j1, g.j2, g.j3, g.j4, Name{fieldText(g.cellName)}, g.i1,
                       g.i2, g.i3, g.i4, g.i5, g.i6, g.i7, g.xStep, g.xCount, g.yStep, g.yCount) == 0;
}

}  // namespace ddm::records

extern "C" {

int dmGetGeoRecord(FILE *file, int format)
{
    // Format 22 is a text line and goes to the text reader; every other format goes through the
    // packed switch.
    return format == 22 ? getLayoutText(file) : getPacked(file, format);
}

int dmPutGeoRecord(FILE *file, int format)
{
    // Cell information, the commonest record, is checked first and written without going through
    // putPacked.
    if (format == 0) return putCellInfo(file);
    return format == 22 ? putLayoutText(file) : putPacked(file, format);
}

}  // extern "C"

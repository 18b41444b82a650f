// The packed layout formats 0-15 and 19-21 (format 22, a text line, lives
// in records_text.cpp).
#include "records_internal.h"

extern "C" {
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

using ddm::PackReader;
using ddm::PackWriter;
using ddm::readFixedWidth;
using ddm::writeFixedWidth;
using namespace ddm::records;

// The result of reading a format's first (or only) packed record: the
// number of fields, or 0 when the stream has ended.
int first(int count) { return count < 0 ? 0 : count; }

int first(PackReader &reader) { return first(reader.finish()); }

// A second packed record that is missing makes the whole record broken.
int second(PackReader &reader, int format, int total)
{
    return reader.finish() < 0 ? readFailure(View::layout, format) : total;
}

int written(int result, int format) { return result < 0 ? writeFailure(View::layout, format) : 0; }

int written(PackWriter &writer, int format) { return written(writer.finish(), format); }

template <size_t N>
void readName(PackReader &reader, char (&field)[N])
{
    reader.text(field, N);
}

int getBox(FILE *file)
{
    DmGeoRecord1 &g = geoRecord1;
    PackReader r(file);
    r.D(g.i1); r.D(g.x1); r.D(g.x2); r.D(g.y1); r.D(g.y2);
    r.D(g.xStep); r.D(g.xCount); r.D(g.yStep); r.D(g.yCount);
    int count = first(r);
    if (count > 0) deriveExtent(g);
    return count;
}

int putBox(FILE *file)
{
    DmGeoRecord1 &g = geoRecord1;
    normaliseRepetition(g);
    PackWriter w(file);
    w.D(g.i1); w.D(g.x1); w.D(g.x2); w.D(g.y1); w.D(g.y2);
    w.D(g.xStep); w.D(g.xCount); w.D(g.yStep); w.D(g.yCount);
    return written(w, 1);
}

int getTerminal(FILE *file)
{
    DmGeoRecord4 &g = geoRecord4;
    PackReader r(file);
    readName(r, g.name);
    r.D(g.i1); r.D(g.x1); r.D(g.x2); r.D(g.y1); r.D(g.y2);
    r.D(g.xStep); r.D(g.xCount); r.D(g.yStep); r.D(g.yCount);
    int count = first(r);
    if (count > 0) deriveExtent(g);
    return count;
}

int putTerminal(FILE *file)
{
    DmGeoRecord4 &g = geoRecord4;
    normaliseRepetition(g);
    PackWriter w(file);
    w.S(fieldText(g.name));
    w.D(g.i1); w.D(g.x1); w.D(g.x2); w.D(g.y1); w.D(g.y2);
    w.D(g.xStep); w.D(g.xCount); w.D(g.yStep); w.D(g.yCount);
    return written(w, 4);
}

int getTwoPart5(FILE *file)
{
    DmGeoRecord5 &g = geoRecord5;
    {
        PackReader r(file);
        r.D(g.i1); r.D(g.i2); r.D(g.i3); r.D(g.i4); r.D(g.i5); r.D(g.i6); r.D(g.i7);
        if (r.finish() < 0) return 0;
    }
    PackReader r(file);
    r.D(g.j1); r.D(g.j2); r.D(g.j3); r.D(g.j4); r.F(g.r1); r.D(g.j5); r.F(g.r2); r.D(g.j6);
    return second(r, 5, 15);
}

int putTwoPart5(FILE *file)
{
    DmGeoRecord5 &g = geoRecord5;
    {
        PackWriter w(file);
        w.D(g.i1); w.D(g.i2); w.D(g.i3); w.D(g.i4); w.D(g.i5); w.D(g.i6); w.D(g.i7);
        if (written(w, 5) < 0) return -1;
    }
    PackWriter w(file);
    w.D(g.j1); w.D(g.j2); w.D(g.j3); w.D(g.j4); w.F(g.r1); w.D(g.j5); w.F(g.r2); w.D(g.j6);
    return written(w, 5);
}

int getTwoPart11(FILE *file)
{
    DmGeoRecord11 &g = geoRecord11;
    {
        PackReader r(file);
        r.D(g.kind);
        if (r.finish() < 0) return 0;
    }
    PackReader r(file);
    if (g.kind == -1) {
        readName(r, g.name1); readName(r, g.name2); r.D(g.i1); r.D(g.i2);
        return second(r, 11, 5);
    }
    readName(r, g.name3); r.D(g.i3); r.D(g.i4);
    return second(r, 11, 4);
}

int putTwoPart11(FILE *file)
{
    DmGeoRecord11 &g = geoRecord11;
    {
        PackWriter w(file);
        w.D(g.kind);
        if (written(w, 11) < 0) return -1;
    }
    PackWriter w(file);
    if (g.kind == -1) {
        w.S(fieldText(g.name1)); w.S(fieldText(g.name2)); w.D(g.i1); w.D(g.i2);
    } else {
        w.S(fieldText(g.name3)); w.D(g.i3); w.D(g.i4);
    }
    return written(w, 11);
}

int getTwoPart14(FILE *file)
{
    DmGeoRecord14 &g = geoRecord14;
    {
        PackReader r(file);
        r.D(g.kind); r.D(g.i1);
        if (r.finish() < 0) return 0;
    }
    if (g.kind != 3) return 2;
    PackReader r(file);
    r.F(g.r1); r.F(g.r2); r.F(g.r3); r.F(g.r4); r.F(g.r5); r.F(g.r6);
    return second(r, 14, 8);
}

int putTwoPart14(FILE *file)
{
    DmGeoRecord14 &g = geoRecord14;
    {
        PackWriter w(file);
        w.D(g.kind); w.D(g.i1);
        if (written(w, 14) < 0) return -1;
    }
    if (g.kind != 3) return 0;
    PackWriter w(file);
    w.F(g.r1); w.F(g.r2); w.F(g.r3); w.F(g.r4); w.F(g.r5); w.F(g.r6);
    return written(w, 14);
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
    case 3: {
        PackReader r(file);
        readName(r, geoRecord3.name);
        r.D(geoRecord3.i1);
        return first(r);
    }
    case 4: return getTerminal(file);
    case 5: return getTwoPart5(file);
    case 6:
    case 15: {
        DmGeoRecord6 &g = format == 6 ? geoRecord6 : geoRecord15;
        PackReader r(file);
        r.F(g.r1); r.F(g.r2);
        return first(r);
    }
    case 7:
    case 8: {
        DmGeoRecord7 &g = format == 7 ? geoRecord7 : geoRecord8;
        PackReader r(file);
        r.D(g.i1); r.D(g.i2); r.D(g.i3); r.D(g.i4); r.D(g.i5);
        return first(r);
    }
    case 9: {
        DmGeoRecord9 &g = geoRecord9;
        PackReader r(file);
        r.D(g.i1); r.C(g.c1); r.D(g.i2); r.D(g.i3); r.C(g.c2); r.D(g.i4); r.D(g.i5);
        return first(r);
    }
    case 10: {
        PackReader r(file);
        r.D(geoRecord10.i1); r.D(geoRecord10.i2);
        return first(r);
    }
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
        PackReader r(file);
        readName(r, g.name);
        r.D(g.i1); r.D(g.i2); r.D(g.i3); r.D(g.i4);
        readName(r, g.name2);
        return first(r);
    }
    case 20: {
        DmGeoRecord20 &g = geoRecord20;
        int64_t u1 = 0;
        int64_t u2 = 0;
        PackReader r(file);
        r.D(u1); r.D(u2); r.D(g.i1); r.D(g.i2); r.D(g.i3); r.D(g.i4); r.D(g.i5);
        int count = first(r);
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
        PackReader r(file);
        r.D(g.x1); r.D(g.y1); r.D(width); r.D(height);
        int count = first(r);
        if (count > 0) {
            g.x2 = wrapAdd(g.x1, width);
            g.y2 = wrapAdd(g.y1, height);
        }
        return count;
    }
    default: return unknownFormat(true);
    }
}

int putPacked(FILE *file, int format)
{
    switch (format) {
    case 0: {
        const DmGeoRecord0 &g = geoRecord0;
        return written(writeFixedWidth(file, std::array{g.i1, g.i2, g.i3, g.i4}), 0);
    }
    case 1: return putBox(file);
    case 2: return writePlacement(file, geoRecord2) ? 0 : writeFailure(View::layout, 2);
    case 3: {
        PackWriter w(file);
        w.S(fieldText(geoRecord3.name));
        w.D(geoRecord3.i1);
        return written(w, 3);
    }
    case 4: return putTerminal(file);
    case 5: return putTwoPart5(file);
    case 6:
    case 15: {
        DmGeoRecord6 &g = format == 6 ? geoRecord6 : geoRecord15;
        PackWriter w(file);
        w.F(g.r1); w.F(g.r2);
        return written(w, format);
    }
    case 7:
    case 8: {
        DmGeoRecord7 &g = format == 7 ? geoRecord7 : geoRecord8;
        PackWriter w(file);
        w.D(g.i1); w.D(g.i2); w.D(g.i3); w.D(g.i4); w.D(g.i5);
        return written(w, format);
    }
    case 9: {
        DmGeoRecord9 &g = geoRecord9;
        PackWriter w(file);
        w.D(g.i1); w.C(g.c1); w.D(g.i2); w.D(g.i3); w.C(g.c2); w.D(g.i4); w.D(g.i5);
        return written(w, 9);
    }
    case 10: {
        PackWriter w(file);
        w.D(geoRecord10.i1); w.D(geoRecord10.i2);
        return written(w, 10);
    }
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
        DmGeoRecord19 &g = geoRecord19;
        PackWriter w(file);
        w.S(fieldText(g.name));
        w.D(g.i1); w.D(g.i2); w.D(g.i3); w.D(g.i4);
        w.S(fieldText(g.name2));
        return written(w, 19);
    }
    case 20: {
        DmGeoRecord20 &g = geoRecord20;
        PackWriter w(file);
        w.D(g.u1); w.D(g.u2); w.D(g.i1); w.D(g.i2); w.D(g.i3); w.D(g.i4); w.D(g.i5);
        return written(w, 20);
    }
    case 21: {
        DmGeoRecord21 &g = geoRecord21;
        PackWriter w(file);
        w.D(g.x1); w.D(g.y1); w.D(wrapSub(g.x2, g.x1)); w.D(wrapSub(g.y2, g.y1));
        return written(w, 21);
    }
    default: return unknownFormat(false);
    }
}

}  // namespace

namespace ddm::records {

int readPlacement(FILE *file, DmGeoRecord2 &g)
{
    PackReader r(file);
    readName(r, g.name);
    r.D(g.j1); r.D(g.j2); r.D(g.j3); r.D(g.j4);
    readName(r, g.cellName);
    r.D(g.i1); r.D(g.i2); r.D(g.i3); r.D(g.i4); r.D(g.i5); r.D(g.i6); r.D(g.i7);
    r.D(g.xStep); r.D(g.xCount); r.D(g.yStep); r.D(g.yCount);
    return first(r);
}

bool writePlacement(FILE *file, DmGeoRecord2 &g)
{
    normaliseRepetition(g);
    PackWriter w(file);
    w.S(fieldText(g.name));
    w.D(g.j1); w.D(g.j2); w.D(g.j3); w.D(g.j4);
    w.S(fieldText(g.cellName));
    w.D(g.i1); w.D(g.i2); w.D(g.i3); w.D(g.i4); w.D(g.i5); w.D(g.i6); w.D(g.i7);
    w.D(g.xStep); w.D(g.xCount); w.D(g.yStep); w.D(g.yCount);
    return w.finish() == 0;
}

}  // namespace ddm::records

extern "C" {

int dmGetGeoRecord(FILE *file, int format)
{
    return format == 22 ? getLayoutText(file) : getPacked(file, format);
}

int dmPutGeoRecord(FILE *file, int format)
{
    return format == 22 ? putLayoutText(file) : putPacked(file, format);
}

}  // extern "C"

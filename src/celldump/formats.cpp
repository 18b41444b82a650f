// The field tables of the record formats, built on the layout of the DDM's
// record buffers (ddm.h).
#include "formats.h"

#include <cctype>
#include <cstddef>
#include <string_view>

#include "ddm.h"

namespace celldump {

namespace {

// Each macro builds a Field from the member's name as text, a kind and the member's byte offset in
// T; INTEGER(G0, i1) gives Field{"i1", Kind::integer, offsetof(DmGeoRecord0, i1)}.
#define INTEGER(T, f) Field{#f, Kind::integer, offsetof(T, f)}
#define INT32(T, f) Field{#f, Kind::int32, offsetof(T, f)}
#define INT16(T, f) Field{#f, Kind::int16, offsetof(T, f)}
#define UINT32(T, f) Field{#f, Kind::uint32, offsetof(T, f)}
#define BYTE(T, f) Field{#f, Kind::byte, offsetof(T, f)}
#define REAL(T, f) Field{#f, Kind::real, offsetof(T, f)}
// NAME also stores the size of the member's array, so a reader of the table knows the fixed width
// of the name; TEXT leaves that value at its default.
#define NAME(T, f) Field{#f, Kind::name, offsetof(T, f), sizeof(T::f)}
#define TEXT(T, f) Field{#f, Kind::text, offsetof(T, f)}
// LIST and RECORDS put 0 where NAME puts a size and store the offset of the count member next, so
// the number of elements is read from the same buffer; RECORDS adds the schema of each nested
// record.
#define LIST(T, f, count) Field{#f, Kind::list, offsetof(T, f), 0, offsetof(T, count)}
#define RECORDS(T, f, count, schema) Field{#f, Kind::records, offsetof(T, f), 0, offsetof(T, count), &schema}
// Expands to four integer fields in this fixed order; it is used by geo1, geo2, geo4 and flp202.
#define REPETITION(T) INTEGER(T, xStep), INTEGER(T, xCount), INTEGER(T, yStep), INTEGER(T, yCount)

// ---------------------------------------------------------------- layout

using G0 = DmGeoRecord0;
const Field geo0[] = {INTEGER(G0, i1), INTEGER(G0, i2), INTEGER(G0, i3), INTEGER(G0, i4)};

using G1 = DmGeoRecord1;
const Field geo1[] = {INTEGER(G1, i1), INTEGER(G1, x1), INTEGER(G1, x2), INTEGER(G1, y1), INTEGER(G1, y2),
                      REPETITION(G1)};

using G2 = DmGeoRecord2;
const Field geo2[] = {NAME(G2, name),  NAME(G2, cellName), INTEGER(G2, i1), INTEGER(G2, i2), INTEGER(G2, i3),
                      INTEGER(G2, i4), INTEGER(G2, i5),    INTEGER(G2, i6), INTEGER(G2, i7), INTEGER(G2, j1),
                      INTEGER(G2, j2), INTEGER(G2, j3),    INTEGER(G2, j4), REPETITION(G2)};

using G3 = DmGeoRecord3;
const Field geo3[] = {NAME(G3, name), INTEGER(G3, i1)};

using G4 = DmGeoRecord4;
const Field geo4[] = {NAME(G4, name),    INTEGER(G4, i1), INTEGER(G4, x1), INTEGER(G4, x2),
                      INTEGER(G4, y1),   INTEGER(G4, y2), REPETITION(G4)};

using G5 = DmGeoRecord5;
const Field geo5[] = {INTEGER(G5, i1), INTEGER(G5, i2), INTEGER(G5, i3), INTEGER(G5, i4), INTEGER(G5, i5),
                      INTEGER(G5, i6), INTEGER(G5, i7), INTEGER(G5, j1), INTEGER(G5, j2), INTEGER(G5, j3),
                      INTEGER(G5, j4), INTEGER(G5, j5), INTEGER(G5, j6), REAL(G5, r1),    REAL(G5, r2)};

using G6 = DmGeoRecord6;
const Field geo6[] = {REAL(G6, r1), REAL(G6, r2)};

using G7 = DmGeoRecord7;
const Field geo7[] = {INTEGER(G7, i1), INTEGER(G7, i2), INTEGER(G7, i3), INTEGER(G7, i4), INTEGER(G7, i5)};

using G9 = DmGeoRecord9;
const Field geo9[] = {INTEGER(G9, i1), INTEGER(G9, i2), INTEGER(G9, i3), BYTE(G9, c1),
                      BYTE(G9, c2),    INTEGER(G9, i4), INTEGER(G9, i5)};

using G10 = DmGeoRecord10;
const Field geo10[] = {INTEGER(G10, i1), INTEGER(G10, i2)};

using G11 = DmGeoRecord11;
// Only the kind is fixed; the fields after it come from geo11ForKind, chosen by the kind already
// in the buffer.
const Field geo11[] = {INTEGER(G11, kind)};
const Field geo11Pair[] = {NAME(G11, name1), NAME(G11, name2), INTEGER(G11, i1), INTEGER(G11, i2)};
const Field geo11Single[] = {NAME(G11, name3), INTEGER(G11, i3), INTEGER(G11, i4)};

std::span<const Field> geo11ForKind(const void *buffer)
{
    // A kind of -1 selects the form with two names and two integers; every other value, including
    // 0, selects the single-name form.
    if (static_cast<const G11 *>(buffer)->kind == -1) return geo11Pair;
    return geo11Single;
}

using G12 = DmGeoRecord12;
const Field geo12[] = {INTEGER(G12, i1), INTEGER(G12, i2)};

using G13 = DmGeoRecord13;
const Field geo13[] = {INTEGER(G13, i1), INTEGER(G13, i2), INTEGER(G13, i3), INTEGER(G13, i4), INTEGER(G13, i5)};

using G14 = DmGeoRecord14;
const Field geo14[] = {INTEGER(G14, kind), INTEGER(G14, i1)};
const Field geo14Reals[] = {REAL(G14, r1), REAL(G14, r2), REAL(G14, r3), REAL(G14, r4), REAL(G14, r5), REAL(G14, r6)};

std::span<const Field> geo14ForKind(const void *buffer)
{
    // Only kind 3 has extra fields, six reals; for any other kind the record ends after geo14's
    // two integers.
    if (static_cast<const G14 *>(buffer)->kind == 3) return geo14Reals;
    return {};
}

using G19 = DmGeoRecord19;
const Field geo19[] = {NAME(G19, name), INTEGER(G19, i1), INTEGER(G19, i2),
                       INTEGER(G19, i3), INTEGER(G19, i4), NAME(G19, name2)};

using G20 = DmGeoRecord20;
const Field geo20[] = {UINT32(G20, u1),  UINT32(G20, u2),  INTEGER(G20, i1), INTEGER(G20, i2),
                       INTEGER(G20, i3), INTEGER(G20, i4), INTEGER(G20, i5)};

using G21 = DmGeoRecord21;
const Field geo21[] = {INTEGER(G21, x1), INTEGER(G21, x2), INTEGER(G21, y1), INTEGER(G21, y2)};

using G22 = DmGeoRecord22;
// The kind is read as an INT32 here, unlike the INTEGER kinds of geo11 and geo14.
const Field geo22[] = {INT32(G22, kind)};
const Field geo22Numbers[] = {INTEGER(G22, a), INTEGER(G22, b)};
const Field geo22Reals[] = {REAL(G22, r1), REAL(G22, r2), REAL(G22, r3), REAL(G22, r4), INT32(G22, n)};
const Field geo22Text[] = {REAL(G22, r1), REAL(G22, r2), REAL(G22, r5), REAL(G22, r6), NAME(G22, text)};
const Field geo22Names[] = {NAME(G22, t1), NAME(G22, t2), INT32(G22, n),  REAL(G22, r1),
                            REAL(G22, r2), REAL(G22, r3), REAL(G22, r4), NAME(G22, t3)};

std::span<const Field> geo22ForKind(const void *buffer)
{
    // Kinds 0 to 3 each have their own tail; geo22Reals, geo22Text and geo22Names share r1 and r2,
    // and geo22Reals and geo22Names also share r3, r4 and n. Any other kind yields no further
    // fields.
    switch (static_cast<const G22 *>(buffer)->kind) {
    case 0: return geo22Numbers;
    case 1: return geo22Reals;
    case 2: return geo22Text;
    case 3: return geo22Names;
    default: return {};
    }
}

// ---------------------------------------------------------------- circuit

using C100 = DmCirRecord100;
const Field cir100[] = {NAME(C100, cellName),    NAME(C100, name2),         INTEGER(C100, i1), TEXT(C100, text),
                        INTEGER(C100, count), LIST(C100, list1, count), LIST(C100, list2, count)};

using C101 = DmCirRecord101;
const Field cir101[] = {NAME(C101, name), TEXT(C101, text), INTEGER(C101, count), LIST(C101, list1, count),
                        LIST(C101, list2, count)};

using C102 = DmCirRecord102;
// The fields shared by 102 and 108; each count comes before the two lists it sizes, and subCount
// ends the list.
#define NET_FIELDS                                                                                        \
    NAME(C102, name), TEXT(C102, text), INTEGER(C102, count1), LIST(C102, list1a, count1),                \
        LIST(C102, list1b, count1), NAME(C102, name2), INTEGER(C102, count2), LIST(C102, list2a, count2), \
        LIST(C102, list2b, count2), INTEGER(C102, count3), LIST(C102, list3a, count3),                    \
        LIST(C102, list3b, count3), INTEGER(C102, subCount)
// Declared ahead because cir102 takes its address before it is defined; nested nets are read with
// the same table as the outer net, to any depth.
extern const Schema netSchema;
const Field cir102[] = {NET_FIELDS, RECORDS(C102, subs, subCount, netSchema)};
// A schema pairs the byte size of one nested record with its field table.
const Schema netSchema{sizeof(C102), cir102};
// 108 stores the net's count of nested nets, not the nets.
const Field cir108[] = {NET_FIELDS};

using C103 = DmCirRecord103;
// data is a bytes field whose length comes from the length member at the stored offset; formats
// 105 and 106 reuse this table.
const Field cir103[] = {INTEGER(C103, length),
                        Field{"data", Kind::bytes, offsetof(C103, data), 0, offsetof(C103, length)}};

using C104 = DmCirRecord104;
const Field cir104[] = {INTEGER(C104, i1), INTEGER(C104, i2), INTEGER(C104, i3), INTEGER(C104, i4)};

using C107 = DmCirRecord107;
// The same forward declaration as netSchema, so nested records of 107 use cir107 itself.
extern const Schema treeSchema;
const Field cir107[] = {INTEGER(C107, i1),
                        NAME(C107, name),
                        TEXT(C107, text),
                        NAME(C107, name2),
                        INTEGER(C107, count1),
                        LIST(C107, list1a, count1),
                        LIST(C107, list1b, count1),
                        INTEGER(C107, count2),
                        LIST(C107, list2a, count2),
                        LIST(C107, list2b, count2),
                        INTEGER(C107, subCount),
                        RECORDS(C107, subs, subCount, treeSchema)};
const Schema treeSchema{sizeof(C107), cir107};

using C109 = DmCirRecord109;
// The fields have mixed widths: integers, one INT32 and two INT16 values.
const Field cir109[] = {INTEGER(C109, i1), INTEGER(C109, i2), INTEGER(C109, i3), INTEGER(C109, i4), INTEGER(C109, i5),
                        INTEGER(C109, l1), INT32(C109, s1),   INT16(C109, h1),   INT16(C109, h2)};

// ---------------------------------------------------------------- floorplan

using F201 = DmFlpRecord201;
const Field flp201[] = {INTEGER(F201, i1), INTEGER(F201, i2), INTEGER(F201, i3), INTEGER(F201, i4)};

using F202 = DmFlpRecord202;
const Field flp202[] = {NAME(F202, name),  TEXT(F202, text),    INTEGER(F202, i1), INTEGER(F202, x1),
                        INTEGER(F202, x2), INTEGER(F202, y1),   INTEGER(F202, y2), REPETITION(F202)};

using S203 = DmFlpSubItem203;
const Field flpSubItem[] = {NAME(S203, name), INTEGER(S203, i1), NAME(S203, name2), INTEGER(S203, i2),
                            INTEGER(S203, i3)};
// Defined before flpItem uses it, so no forward declaration is needed; likewise itemSchema before
// flp203.
const Schema subItemSchema{sizeof(S203), flpSubItem};

using I203 = DmFlpItem203;
const Field flpItem[] = {NAME(I203, name), TEXT(I203, text), INTEGER(I203, subCount),
                         RECORDS(I203, subItems, subCount, subItemSchema)};
const Schema itemSchema{sizeof(I203), flpItem};

using F203 = DmFlpRecord203;
const Field flp203[] = {NAME(F203, name),  INTEGER(F203, i1), INTEGER(F203, i2),    INTEGER(F203, i3),
                        INTEGER(F203, i4), INTEGER(F203, i5), INTEGER(F203, i6),    INTEGER(F203, count),
                        RECORDS(F203, items, count, itemSchema)};

// Each entry gives the format number, the address and size of its record buffer, the base fields,
// and optionally a function that picks the extra fields by kind, plus a flag set only for 103, 105
// and 106. Formats 8, 15 and 200 reuse geo7, geo6 and geo2.
const Format formats[] = {
    {0, &geoRecord0, sizeof geoRecord0, geo0},
    {1, &geoRecord1, sizeof geoRecord1, geo1},
    {2, &geoRecord2, sizeof geoRecord2, geo2},
    {3, &geoRecord3, sizeof geoRecord3, geo3},
    {4, &geoRecord4, sizeof geoRecord4, geo4},
    {5, &geoRecord5, sizeof geoRecord5, geo5},
    {6, &geoRecord6, sizeof geoRecord6, geo6},
    {7, &geoRecord7, sizeof geoRecord7, geo7},
    {8, &geoRecord8, sizeof geoRecord8, geo7},
    {9, &geoRecord9, sizeof geoRecord9, geo9},
    {10, &geoRecord10, sizeof geoRecord10, geo10},
    {11, &geoRecord11, sizeof geoRecord11, geo11, geo11ForKind},
    {12, &geoRecord12, sizeof geoRecord12, geo12},
    {13, &geoRecord13, sizeof geoRecord13, geo13},
    {14, &geoRecord14, sizeof geoRecord14, geo14, geo14ForKind},
    {15, &geoRecord15, sizeof geoRecord15, geo6},
    {19, &geoRecord19, sizeof geoRecord19, geo19},
    {20, &geoRecord20, sizeof geoRecord20, geo20},
    {21, &geoRecord21, sizeof geoRecord21, geo21},
    {22, &geoRecord22, sizeof geoRecord22, geo22, geo22ForKind},
    {100, &cirRecord100, sizeof cirRecord100, cir100},
    {101, &cirRecord101, sizeof cirRecord101, cir101},
    {102, &cirRecord102, sizeof cirRecord102, cir102},
    {103, &cirRecord103, sizeof cirRecord103, cir103, nullptr, true},
    {104, &cirRecord104, sizeof cirRecord104, cir104},
    {105, &cirRecord105, sizeof cirRecord105, cir103, nullptr, true},
    {106, &cirRecord106, sizeof cirRecord106, cir103, nullptr, true},
    {107, &cirRecord107, sizeof cirRecord107, cir107},
    {108, &cirRecord108, sizeof cirRecord108, cir108},
    {109, &cirRecord109, sizeof cirRecord109, cir109},
    {200, &flpRecord200, sizeof flpRecord200, geo2},
    {201, &flpRecord201, sizeof flpRecord201, flp201},
    {202, &flpRecord202, sizeof flpRecord202, flp202},
    {203, &flpRecord203, sizeof flpRecord203, flp203},
};

}  // namespace

// A linear search in table order; a number without an entry, such as 16, gives nullptr.
const Format *findFormat(int number)
{
    for (const Format &format : formats)
        if (format.number == number) return &format;
    return nullptr;
}

namespace {

// A word of a kind-3 text record: read with "%s", and "~" stands for an
// empty one.
bool isWord(std::string_view text)
{
    // An empty text passes, since it neither starts with '~' nor holds a blank.
    if (text.starts_with('~')) return false;
    for (char c : text)
        if (std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

// Checks the current contents of the global geoRecord22 and returns a message naming the first
// field that would not read back, or nullptr; every format other than 22 gives nullptr.
const char *unreadable(const Format &format)
{
    if (format.number != 22) return nullptr;
    const DmGeoRecord22 &g = geoRecord22;
    if (g.kind == 2) {
        const std::string_view text(g.text);
        // Only kind 2 checks text; kinds 0 and 1 have no field that is rejected here.
        if (text.empty()) return "text: an empty text does not read back";
        if (text.find('~') != std::string_view::npos) return "text: a text holding `~' does not read back";
    } else if (g.kind == 3) {
        // Blanks and control characters in t1 are written as '_'.
        if (std::string_view(g.t1).starts_with('~')) return "t1: a text beginning with `~' reads back as an empty one";
        // Unlike t1, t2 and t3 may hold no blank or control character at all.
        if (!isWord(g.t2)) return "t2: a text with blanks, or beginning with `~', does not read back";
        if (!isWord(g.t3)) return "t3: a text with blanks, or beginning with `~', does not read back";
    }
    return nullptr;
}

// Maps a view, a stream name and a record index within the stream to a format number, or -1 when
// the view or stream is unknown. For layout info, index 3 gives 13 and indices 0 to 2 give 0; a
// circuit info stream gives 104 at every index.
int knownFormat(std::string_view view, std::string_view stream, size_t index)
{
    if (view == "layout") {
        // info: the three cell records, then its info2 and info3 parts.
        if (stream == "info") return index == 3 ? 13 : 0;
        if (stream == "info2") return index == 0 ? 13 : 0;
        if (stream == "info3") return 0;
        // The mc stream of each view has one format at every index: 2, 100 or 200.
        if (stream == "mc") return 2;
    } else if (view == "circuit") {
        if (stream == "info") return 104;
        if (stream == "mc") return 100;
    } else if (view == "floorplan") {
        if (stream == "info") return 201;
        if (stream == "mc") return 200;
    }
    return -1;
}

}  // namespace celldump

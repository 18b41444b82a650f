// The floorplan formats 200-203.
#include "records_internal.h"

extern "C" {
// Each global holds the one record of its format that the last dmGetFlpRecord call filled in, or
// that the next dmPutFlpRecord call writes out. Formats 202 and 203 replace their whole global
// only after a complete read, so a stream that ends early leaves the previous contents in place.
DmFlpRecord200 flpRecord200;
DmFlpRecord201 flpRecord201;
DmFlpRecord202 flpRecord202;
DmFlpRecord203 flpRecord203;
}

namespace {

using ddm::Name;
using ddm::readRecord;
using ddm::text;
using ddm::Text;
using ddm::writeRecord;
using namespace ddm::records;

// Reports a failed write of the floorplan format and returns -1, which the put routines pass
// straight on to their caller.
int writeError(int format) { return writeFailure(View::floorplan, format); }

// The result of reading a format's first packed record: the number of
// fields, or 0 when the stream has ended.
int firstResult(int fields) { return fields < 0 ? 0 : fields; }

// 200: a placement, stored as layout format 2.
int getPlacement(FILE *file) { return readPlacement(file, flpRecord200); }

// writePlacement also normalises the steps of flpRecord200 in place, so after a write a step whose
// count is 0 reads as 0 in the global.
int putPlacement(FILE *file) { return writePlacement(file, flpRecord200) ? 0 : writeError(200); }

int get201(FILE *file)
{
    DmFlpRecord201 &r = flpRecord201;
    // Reads four fixed-width integers straight into the global; when the stream has ended, the
    // negative result becomes 0.
    return firstResult(ddm::readFixedWidth(file, std::array{&r.i1, &r.i2, &r.i3, &r.i4}));
}

int put201(FILE *file)
{
    const DmFlpRecord201 &r = flpRecord201;
    // A negative result from writeFixedWidth is a failed write, and any other result counts as
    // success.
    return ddm::writeFixedWidth(file, r.i1, r.i2, r.i3, r.i4) < 0 ? writeError(201) : 0;
}

// 202: a named, repeated box with a text.
void freeArea(DmFlpRecord202 &r)
{
    // releaseBlock may keep the block for a later read rather than free it. Clearing the pointer
    // makes a second call harmless.
    releaseBlock(r.text);
    r.text = nullptr;
}

int getArea(FILE *file)
{
    // The read works on a copy, so a stream that ends before this record leaves flpRecord202, text
    // pointer included, as it was.
    DmFlpRecord202 r = flpRecord202;
    // The "A" text is read into a 256-byte buffer; copyText may read every byte of it.
    char read[textBufferSize];
    int fields = readRecord(file, text(r.name), r.i1, text(read), r.x1, r.x2, r.y1, r.y2, r.xStep, r.xCount,
                            r.yStep, r.yCount);
    if (fields < 0) return 0;
    // copyText ends the process when memory runs out, so r.text is set whenever a record was read.
    r.text = copyText(read, "_dmDoget_area", "texts");
    // For example, x1=0, x2=10, xStep=-20 and xCount=3 give e=-60, so bx1 becomes -60 and bx2
    // stays 10.
    deriveExtent(r);
    flpRecord202 = r;
    return fields;
}

int putArea(FILE *file)
{
    DmFlpRecord202 &r = flpRecord202;
    // This changes the global itself: an xStep of 5 with an xCount of 0 is written, and left, as
    // 0.
    normaliseRepetition(r);
    // A null text is written as an empty text.
    return writeRecord(file, Name{fieldText(r.name)}, r.i1, Text{textOf(r.text)}, r.x1, r.x2, r.y1, r.y2, r.xStep,
                       r.xCount, r.yStep, r.yCount) < 0
               ? writeError(202)
               : 0;
}

// 203: a record followed by its items, each followed by its sub-items.
constexpr const char *itemRoutine = "_dmDoget_items";

// Releases the text and the sub-item array, then resets the pointers and the count so that a
// second call does nothing.
void freeItem(DmFlpItem203 &item)
{
    releaseBlock(item.text);
    item.text = nullptr;
    releaseBlock(item.subItems);
    item.subItems = nullptr;
    item.subCount = 0;
}

void freeItems(DmFlpRecord203 &r)
{
    // The loop is skipped when there is no array, whatever count says.
    if (r.items != nullptr)
        for (int64_t k = 0; k < r.count; ++k) freeItem(r.items[k]);
    releaseBlock(r.items);
    r.items = nullptr;
    r.count = 0;
}

bool readSubItem(FILE *file, DmFlpSubItem203 &sub)
{
    return readRecord(file, text(sub.name), sub.i1, text(sub.name2), sub.i2, sub.i3) >= 0;
}

bool readItem(FILE *file, DmFlpItem203 &item)
{
    // The item is built in a local copy and handed to the caller only once everything has been
    // read, so on failure the caller's item stays untouched. Sub-items own nothing, so when subs
    // goes out of scope it simply frees its array.
    DmFlpItem203 read{};
    char readText[textBufferSize];
    // A negative sub-item count marks the record as broken, just as a missing record does.
    if (readRecord(file, text(read.name), text(readText), read.subCount) < 0 || read.subCount < 0) return false;
    GrowingArray<DmFlpSubItem203> subs;
    if (!subs.reserve(read.subCount)) outOfMemory(itemRoutine, "items");
    for (int64_t k = 0; k < read.subCount; ++k) {
        DmFlpSubItem203 sub{};
        if (!readSubItem(file, sub)) return false;
        if (!subs.push(sub)) outOfMemory(itemRoutine, "items");
    }
    // Null when the item has no sub-items.
    read.subItems = subs.release();
    // The text is copied only after the sub-items have been read, so a failed read allocates no
    // text.
    read.text = copyText(readText, itemRoutine, "items");
    item = read;
    return true;
}

int getItems(FILE *file)
{
    DmFlpRecord203 r = flpRecord203;
    // Fields are read in the order i1, i3, i2 and so on; putItems writes them in the same order,
    // so the two calls must change together.
    const int fields = readRecord(file, text(r.name), r.i1, r.i3, r.i2, r.i4, r.i5, r.i6, r.count);
    if (fields < 0) return 0;
    // A broken item ends the stream, as a missing first record does.
    if (r.count < 0) return 0;
    // With freeItem as Drop, the items already pushed are freed when an early return abandons the
    // array.
    GrowingArray<DmFlpItem203, freeItem> items;
    if (!items.reserve(r.count)) outOfMemory(itemRoutine, "items");
    for (int64_t k = 0; k < r.count; ++k) {
        DmFlpItem203 item;
        if (!readItem(file, item)) return 0;
        if (!items.push(item)) {
            // An item that could not be pushed is not owned by the array yet, so it is freed here
            // before outOfMemory ends the process.
            freeItem(item);
            outOfMemory(itemRoutine, "items");
        }
    }
    r.items = items.release();
    // On success the fields count of the first record is returned (8), not the number of items.
    flpRecord203 = r;
    return fields;
}

bool writeItem(FILE *file, const DmFlpItem203 &item)
{
    // getItems cannot read back a negative count, so none is written.
    if (item.subCount < 0) return false;
    if (writeRecord(file, Name{fieldText(item.name)}, Text{textOf(item.text)}, item.subCount) < 0) return false;
    for (int64_t k = 0; k < item.subCount; ++k) {
        const DmFlpSubItem203 &sub = item.subItems[k];
        if (writeRecord(file, Name{fieldText(sub.name)}, sub.i1, Name{fieldText(sub.name2)}, sub.i2, sub.i3) < 0)
            return false;
    }
    return true;
}

int putItems(FILE *file)
{
    const DmFlpRecord203 &r = flpRecord203;
    if (r.count < 0) return writeError(203);
    if (writeRecord(file, Name{fieldText(r.name)}, r.i1, r.i3, r.i2, r.i4, r.i5, r.i6, r.count) < 0)
        return writeError(203);
    // A failure partway through leaves a partial record in the file.
    for (int64_t k = 0; k < r.count; ++k)
        if (!writeItem(file, r.items[k])) return writeError(203);
    return 0;
}

}  // namespace

namespace ddm::records {

// Only formats 202 and 203 own allocated storage; any other format releases nothing.
void freeFloorplanData(int format)
{
    if (format == 202) freeArea(flpRecord202);
    else if (format == 203) freeItems(flpRecord203);
}

}  // namespace ddm::records

extern "C" {

// Returns the number of fields read, 0 at the end of the stream, or -1 from unknownFormat.
int dmGetFlpRecord(FILE *file, int format)
{
    switch (format) {
    case 200: return getPlacement(file);
    case 201: return get201(file);
    case 202: return getArea(file);
    case 203: return getItems(file);
    default: return ddm::records::unknownFormat(true);
    }
}

// Returns 0 on success and -1 when a write fails or the format is unknown.
int dmPutFlpRecord(FILE *file, int format)
{
    switch (format) {
    case 200: return putPlacement(file);
    case 201: return put201(file);
    case 202: return putArea(file);
    case 203: return putItems(file);
    default: return ddm::records::unknownFormat(false);
    }
}

}  // extern "C"

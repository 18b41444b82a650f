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

char *copyText(const char *text, const char *routine, const char *what)
{
    char *copy = dmStrDup(text);
    if (copy == nullptr) outOfMemory(routine, what);
    return copy;
}

bool readPairs(FILE *file, int64_t count, int64_t *&first, int64_t *&second, const char *routine,
               const char *what)
{
    if (count < 0) return false;
    GrowingArray<int64_t> a;
    GrowingArray<int64_t> b;
    if (!a.reserve(count) || !b.reserve(count)) outOfMemory(routine, what);
    for (int64_t k = 0; k < count; ++k) {
        int64_t x = 0;
        int64_t y = 0;
        // readRecord(file, x, y), inline: lists are long and their records short.
        if (readRecordWith(
                file, 2,
                [&](BufferDecoder &decoder) __attribute__((always_inline)) {
                    return decoder.integer(x) && decoder.integer(y);
                },
                [&](PackReader &reader) {
                    reader.D(x);
                    reader.D(y);
                }) < 0)
            return false;
        if (!a.push(x) || !b.push(y)) outOfMemory(routine, what);
    }
    first = a.release();
    second = b.release();
    return true;
}

bool writePairs(FILE *file, int64_t count, const int64_t *first, const int64_t *second)
{
    if (count < 0) return false;
    for (int64_t k = 0; k < count; ++k) {
        const int64_t x = first[k];
        const int64_t y = second[k];
        // writeRecord(file, x, y), inline as in readPairs.
        if (writeRecordWith(
                file,
                [&](BufferEncoder &encoder) __attribute__((always_inline)) {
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

// The view of a format by its hundreds; false (error 16 reported) for a
// format outside all three.
bool viewOf(int format, View &view, const char *routine)
{
    if (format < 0 || format >= 300) {
        char text[64];
        _dmSprintf(text, sizeof text, "%s: %d", routine, format);
        ddm::report(16, text);
        return false;
    }
    view = format < 100 ? View::layout : format < 200 ? View::circuit : View::floorplan;
    return true;
}

}  // namespace

extern "C" {

int dmGetDesignData(DmStreamKey *stream, int format)
{
    dmApplyRelease(stream->cellKey != nullptr ? stream->cellKey->project : nullptr);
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
    dmApplyRelease(stream->cellKey != nullptr ? stream->cellKey->project : nullptr);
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

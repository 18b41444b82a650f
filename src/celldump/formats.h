// The record formats as celldump sees them: for each format of the DDM,
// its record buffer and the fields of that buffer that the stream stores,
// named as the buffer names them, in the order the buffer declares them.
// The extent (bx1 ... by2) is left out: the DDM derives it on reading.
#ifndef CELLDUMP_FORMATS_H
#define CELLDUMP_FORMATS_H

#include <cstddef>
#include <span>
#include <string_view>

namespace celldump {

enum class Kind {
    integer,  // int64_t
    int32,    // int32_t
    int16,    // int16_t
    uint32,   // uint32_t
    byte,     // unsigned char
    real,     // double
    name,     // char array of `capacity` bytes, holding a text
    text,     // char *, allocated
    list,     // int64_t *, allocated, with as many numbers as the count field says
    records,  // array of `element` records, allocated, count field as for lists
    bytes,    // char *, the data of a raw block, length in the count field
};

struct Schema;

struct Field {
    const char *name;
    Kind kind;
    size_t offset;
    size_t capacity = 0;              // name: the size of the array
    size_t countOffset = 0;           // list, records, bytes: the int64_t count
    const Schema *element = nullptr;  // records: the fields of an element
};

struct Schema {
    size_t size;  // of one element, for arrays of records
    std::span<const Field> fields;
};

struct Format {
    int number;
    void *buffer;  // the DDM's record buffer of the format
    size_t size;   // of the buffer
    std::span<const Field> fields;
    // For the formats whose stored fields depend on the kind (the first
    // field): the fields that follow it, for the kind in the buffer.
    std::span<const Field> (*fieldsForKind)(const void *buffer) = nullptr;
    bool raw = false;  // a raw block, read in chunks of the caller's size
};

// The format of that number; null when the DDM has none.
const Format *findFormat(int number);

// Why the record in format's buffer would not read back as it is written,
// or null when it would.  Only the text format (22) has records that
// write without an error and read back as something else.
const char *unreadable(const Format &format);

// The format of the record at index (counted from 0) of a stream that the
// view gives a fixed layout (info and mc, and layout's info2 and info3);
// -1 for any other stream.
int knownFormat(std::string_view view, std::string_view stream, size_t index);

}  // namespace celldump

#endif

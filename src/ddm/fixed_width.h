// Records made only of W fields, written and read a whole record at a
// time.
//
// A W field always takes 32 codes, so in a record of W fields alone every
// field is 16 bytes that start on a byte boundary, and the record ends
// with the byte 0xEF.  Such records (the cell information of the info
// stream and a few other formats) can be encoded and decoded as bytes
// rather than code by code.  Both routines here give exactly what the
// general writer and reader give; whatever they do not handle themselves
// (values out of range, bytes the writer would not have made, a record
// not wholly in the file's buffer) goes to the general path.
#ifndef DDM_FIXED_WIDTH_H
#define DDM_FIXED_WIDTH_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace ddm {

// The longest record the byte routines handle.  The record formats have
// at most five W fields; longer ones (only a _dmPack or _dmUnpack format
// can ask for them) take the general path.
constexpr size_t maxFixedWidthFields = 8;

// Writes a record of one W field per value.  0, or -1 after a reported
// overflow (the fields before the bad one are written, as by the general
// writer) or when the file is in error.
int writeFixedWidth(FILE *file, std::span<const int64_t> values);

// The same for a record of four fields, the commonest, with the values
// passed as they are rather than through memory.
int writeFixedWidth(FILE *file, int64_t first, int64_t second, int64_t third, int64_t fourth);

// Reads a record of one W field per place: the number of fields, or -1 at
// the end of the file or on error, with the reports of the general reader.
int readFixedWidth(FILE *file, std::span<int64_t *const> places);

// The fast half of readFixedWidth: decodes the record straight from the
// file's buffer when the buffer holds all of it exactly as the writer
// makes it.  False, with the file and the places untouched, otherwise.
bool readFixedWidthBuffered(FILE *file, std::span<int64_t *const> places);

// The number of fields of a format made only of W letters (no blanks),
// at most maxFixedWidthFields of them; 0 for any other format.
size_t fixedWidthFields(const char *format);

}  // namespace ddm

#endif

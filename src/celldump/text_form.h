// The text form of a record: its format number, then each stored field as
// name=value, on one line:
//
//   2 name="I1" cellName="inv" i1=0 ... xStep=0 xCount=0 yStep=0 yCount=0
//
// Integers in decimal; reals in the shortest form that reads back as the
// same double; names and texts in double quotes, with \" and \\, and every
// byte outside the printable ASCII characters as a backslash and three
// octal digits; lists as [1,2,3]; nested records as [{...},{...}], each
// with its fields as on a line; raw bytes as hexadecimal digits.
#ifndef CELLDUMP_TEXT_FORM_H
#define CELLDUMP_TEXT_FORM_H

#include <stdexcept>
#include <string>
#include <string_view>

#include "formats.h"

namespace celldump {

// Appends the line (with its newline) of the record in format's buffer.
void printRecord(std::string &out, const Format &format);

// A line that is not the text form of a record; what() tells why.
class TextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The format number a line begins with.
int lineFormat(std::string_view line);

// Fills format's buffer from line, allocating (with malloc) the texts,
// lists, nested records and raw bytes that the buffer points to; release
// them with releaseRecord.  Whatever was allocated stays reachable from
// the buffer, also when a TextError is thrown.
void parseRecord(std::string_view line, const Format &format);

// Releases what the format's buffer points to and clears it.
void releaseRecord(const Format &format);

}  // namespace celldump

#endif

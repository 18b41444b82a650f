// The two ends of the compact form: save() appends to a value writer, and
// load() reads from a value reader.  How a child is written and read (its
// class and its own form) is up to the concrete writer and reader.
#ifndef LIBVAL_VALVALUEIO_H
#define LIBVAL_VALVALUEIO_H

#include <string>

#include "libval/VALForward.h"

namespace libval {

class VALValueWriter {
public:
    virtual ~VALValueWriter();
    // Appends the form of the child held in the slot, which may be null.
    virtual void write_child(VALAllocator *const *slot, const VALAllocator *child) = 0;

    std::string text;  // what save() has written so far
};

class VALValueReader {
public:
    explicit VALValueReader(const char *&position) : position(position) {}
    virtual ~VALValueReader();
    // Reads one child at the position into the slot (null allowed); false
    // when no child could be read.
    virtual bool read_child(VALAllocator **slot) = 0;

    const char *&position;  // in a zero-terminated text; load() advances it
};

// Decodes the escape whose backslash lies just before `p` and leaves `p`
// after it: \" \\ \n \t, a \0 followed by any number of octal digits (the
// byte is their value modulo 256), or a backslash before any other
// character, which stands for that character.  `p` must not be at the end.
char decode_escape(const char *&p);

// Reads the quoted literal of a string's compact form at `position` into
// new_rep, which must be empty: the escapes above, and any other byte (a
// line feed included) as it is.  On success `position` is left after the
// closing quote; without an opening quote, or at the end of the text before
// the closing one, the answer is false.
bool read_compact_string(const char *&position, std::string &new_rep);

}  // namespace libval

#endif

// A writer and a reader of the compact form of whole values, children of
// every class included.
//
// A child is written in a form that tells its class: a string as its quoted
// literal, an integer as its decimal form, a null child as "#NULL", and a
// list or a mapping as the name its class is registered under (the name of
// its type information, letters, digits and "_") directly followed by its
// own compact form, which begins with "{".  So a generic list holding 1 and
// "a" is written N6libval7VALListINS_20VALAllocatorTemplateImEES2_EE{1,"a"}.
#ifndef LIBVAL_VALCOMPACTFORM_H
#define LIBVAL_VALCOMPACTFORM_H

#include <string>

#include "libval/VALRef.h"
#include "libval/VALValueIO.h"

namespace libval {

class VALCompactWriter : public VALValueWriter {
public:
    void write_child(VALAllocator *const *slot, const VALAllocator *child) override;
};

class VALCompactReader : public VALValueReader {
public:
    using VALValueReader::VALValueReader;
    // False at anything that does not begin a child: the end of the text, an
    // unknown class name, or the name of a class without a compact form.
    // A child that begins well and then fails throws its class's error.
    bool read_child(VALAllocator **slot) override;
};

// The compact form of a value (null allowed) as a child.
std::string save_value(const VALAllocator *value);

// Reads a value written by save_value() at the position and leaves the
// position after it.  Throws the error of the class that failed, or
// "Invalid value." when no value begins at the position.
VALRef<VALAllocator> load_value(const char *&position);

}  // namespace libval

#endif

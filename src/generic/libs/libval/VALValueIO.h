// The two ends of the compact form: save() appends to a value writer, and
// load() reads from a value reader.  How a child is written and read (its
// class and its own form) is up to the concrete writer and reader.
#ifndef LIBVAL_VALVALUEIO_H
#define LIBVAL_VALVALUEIO_H

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "libval/VALForward.h"

namespace libval {

// The deepest nesting of containers that the reader of the notation
// accepts.  It reads without recursing, so the limit only bounds the work
// a text can ask for.
inline constexpr size_t max_nesting_depth = 10000;

// The deepest nesting of containers that save() writes and load() reads.
// The compact form is written and read one call inside another, through
// the writer's and the reader's children, so this limit keeps the call
// stack those calls take well below the size of a thread's stack, even in
// builds whose frames are large.
inline constexpr size_t max_compact_nesting_depth = 1000;

// The containers on the way from the root of a value being written to the
// one being written now.  A container met again on that way is a value
// that contains itself, which would be written for ever: enter() refuses it
// with an STDException.  Short ways are not searched: a value that
// contains itself makes its way long soon enough.
class VALOpenContainers {
public:
    void enter(const VALAllocator *container);
    void leave();
    size_t depth() const { return _path.size(); }

private:
    static constexpr size_t watched_depth = 64;

    std::vector<const VALAllocator *> _path;
    std::unordered_set<const VALAllocator *> _on_path;  // the whole path, once it has been long
    bool _watching = false;
};

class VALValueWriter {
public:
    virtual ~VALValueWriter();
    // Appends the form of the child held in the slot, which may be null.
    virtual void write_child(VALAllocator *const *slot, const VALAllocator *child) = 0;

    // Held by save() of a container while it writes its children: refuses
    // a container that contains itself, or one nested too deep.
    class Nesting {
    public:
        Nesting(VALValueWriter &writer, const VALAllocator *container);
        ~Nesting() { _writer.open.leave(); }
        Nesting(const Nesting &) = delete;
        Nesting &operator=(const Nesting &) = delete;

    private:
        VALValueWriter &_writer;
    };

    std::string text;  // what save() has written so far
    VALOpenContainers open;
};

class VALValueReader {
public:
    explicit VALValueReader(const char *&position) : position(position) {}
    virtual ~VALValueReader();
    // Reads one child at the position into the slot (null allowed); false
    // when no child could be read.
    virtual bool read_child(VALAllocator **slot) = 0;

    // Held by load() of a container while it reads its children: refuses a
    // container nested too deep.
    class Nesting {
    public:
        explicit Nesting(VALValueReader &reader);
        ~Nesting() { --_reader.depth; }
        Nesting(const Nesting &) = delete;
        Nesting &operator=(const Nesting &) = delete;

    private:
        VALValueReader &_reader;
    };

    const char *&position;  // in a zero-terminated text; load() advances it
    size_t depth = 0;       // containers being loaded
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

// Cells and streams written through the DDM, closed by their destructors
// when an exception leaves a cell half written.
#ifndef MKPROJECT_DDM_IO_H
#define MKPROJECT_DDM_IO_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ddm.h"

namespace mkproject {

// A write that failed without a DDM report (the library reports its own
// failures through dmOnError, which ends the program).
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A cell created in a view.  commit() checks it in, which registers it in
// the view's celllist; a cell never committed is abandoned and its
// directory removed.
class NewCell {
public:
    NewCell(DmProjectKey *project, const std::string &name, const char *view);
    ~NewCell();
    NewCell(const NewCell &) = delete;
    NewCell &operator=(const NewCell &) = delete;

    void commit();
    DmCellKey *key() const { return _key; }
    const char *name() const { return _key->cell; }

private:
    DmCellKey *_key;
};

// A stream of a new cell, opened for writing.
class Stream {
public:
    Stream(const NewCell &cell, const char *name);
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // Writes the record buffer of format as the next record.
    void put(int format);
    void print(const std::string &text);
    void close();

private:
    DmStreamKey *_key;
    std::string _name;
};

// Copies text into a name field of a record buffer, cut to fit.
template <size_t N>
void setName(char (&field)[N], std::string_view text)
{
    const size_t length = text.size() < N ? text.size() : N - 1;
    text.copy(field, length);
    field[length] = '\0';
}

// A stream holding nothing, such as a flag file.
void emptyStream(const NewCell &cell, const char *name);

}  // namespace mkproject

#endif

// Strings and files: whole-file input and output, reading descriptors and
// streams, scanning tokens at a character cursor, and string transformations.
// Strings are byte strings; nothing here converts character sets.
#ifndef LIBSTD_STDSTRING_H
#define LIBSTD_STDSTRING_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace libstd {

// The position of a reader of a zero-terminated text held in memory.
// Readers count every line feed they pass over in `line`, so that errors
// can name the place they were found.
struct STDTextIterator {
    const char *position;     // the next character to read
    const char *source_name;  // file the text came from; may be null
    uint64_t line;            // current line, normally starting at 1

    bool at_end() const { return *position == '\0'; }
};

// Steps over blanks (space, tab, carriage return, line feed), counting
// the line feeds in the iterator's line.
void skip_blanks(STDTextIterator &it);

// Throws an STDException "<source>:line <n>: <message>", or
// "line <n>: <message>" when the iterator has no source name.
[[noreturn]] void raise_text_error(const STDTextIterator &it, const std::string &message);

// Files and descriptors.
std::string read_file(const std::string &path);
void write_file(std::string_view text, const std::string &path);
std::string read_available(int fd);
// The next line without its line end; at the end of the stream an empty
// string with the stream failed, so callers can tell it from an empty line.
std::string read_line(std::istream &in);
// Consumes `literal` from the stream; on the first mismatch the stream is
// left failed and the characters already taken stay taken.
bool expect_literal(std::istream &in, std::string_view literal);

// Scanners.  Each advances the cursor past what it accepted.
bool read_identifier(const char *&cursor, std::string &identifier);
bool read_unsigned(const char *&cursor, uint64_t &value);
bool read_integer(const char *&cursor, int64_t &value);
// An optionally signed decimal number after blanks; raises "Read error."
int32_t read_number(STDTextIterator &it);

// Transformations; each returns a new string.
std::string trim_right(std::string_view s);
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);
std::string repeat_string(std::string_view s, int32_t count);
std::string pad_right(std::string_view s, std::size_t width, char fill);
std::string indent_lines(std::string_view text, std::size_t spaces);
void split_lines(std::string_view text, std::vector<std::string> &lines);
std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement);
std::string to_hex(const void *bytes, std::size_t length);
uint64_t string_hash(const char *s);

// printf-style formatting into a shared 2048-byte buffer; a result that
// does not fit is an internal error.
std::string format_string(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace libstd

#endif

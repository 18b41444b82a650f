/*
 * Implements the byte-string helpers declared in the header: whole-file reads and writes that
 * report failure as STDException or STDSystemException, descriptor reads and printf-style
 * formatting, scanners and pure transformations. Descriptor reads and formatting go through two
 * process-wide scratch buffers, each used only while GlobalLockGuard holds the global lock. The
 * scanners move a caller's cursor past what they accept. The STDTextIterator readers count line
 * feeds so that raise_text_error can name the line.
 */
#include "libstd/STDString.h"

#include "libstd/STDException.h"
#include "libstd/threads.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace libstd {

namespace {

// The two scratch buffers below are shared by the whole process; whoever
// uses one holds the global lock for the whole time.
class GlobalLockGuard {
public:
    // The lock is taken for the guard's whole scope and released on every exit, including
    // exception unwinding.
    GlobalLockGuard() { global_lock(); }
    ~GlobalLockGuard() { global_unlock(); }
    GlobalLockGuard(const GlobalLockGuard &) = delete;
    GlobalLockGuard &operator=(const GlobalLockGuard &) = delete;
};

char format_buffer[2048];
char read_buffer[1024];

// Lets unique_ptr close the file on every path, throws included; the result of fclose is dropped
// here, so write_file closes the file itself to check it.
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Only ASCII letters and digits count: identifiers and numbers must scan
// the same whatever the locale.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void skip_blanks(STDTextIterator &it)
{
    // A terminating '\0' is not blank, so the loop always stops at the end of the text.
    for (; is_blank(*it.position); ++it.position)
        if (*it.position == '\n') ++it.line;
}

void raise_text_error(const STDTextIterator &it, const std::string &message)
{
    std::string place = it.source_name != nullptr ? std::string(it.source_name) + ":line "
                                                  : std::string("line ");
    throw STDException(place + std::to_string(it.line) + ": " + message);
}

std::string read_file(const std::string &path)
{
    const std::string cannot_open = "Unable to open file `" + path + "'.";
    struct stat status;
    // stat supplies the size to allocate; its failure gives the same message as a failed fopen.
    if (::stat(path.c_str(), &status) != 0) throw STDException(cannot_open);
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) throw STDException(cannot_open);

    std::string content;
    try {
        content.resize(static_cast<std::size_t>(status.st_size));
    } catch (const std::bad_alloc &) {
        STD_OUT_OF_MEMORY();
    } catch (const std::length_error &) {
        STD_OUT_OF_MEMORY();
    }
    // The file may have shrunk since stat; keep only what was really read
    // rather than hand back unread bytes.
    content.resize(std::fread(content.data(), 1, content.size(), file.get()));
    return content;
}

void write_file(std::string_view text, const std::string &path)
{
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) throw STDException("Unable to open file `" + path + "' for writing.");
    // A full disk must not pass for a written file: check the write and the
    // final flush, whose failure only shows at close.
    const std::string context = "While writing file `" + path + "'";
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
        throw STDSystemException(context);
    // release() hands the FILE over so it is closed exactly once; buffered data that cannot be
    // written only shows up as a failing fclose.
    if (std::fclose(file.release()) != 0) throw STDSystemException(context);
}

std::string read_available(int fd)
{
    GlobalLockGuard guard;
    std::string result;
    for (;;) {
        // Reads until a short read: with 2500 bytes waiting, the reads return 1024, 1024 and 452,
        // and the 452 ends the loop. A result of 0 or -1 also ends it, and only a completely full
        // read goes round again.
        const ssize_t got = ::read(fd, read_buffer, sizeof read_buffer);
        if (got > 0) result.append(read_buffer, static_cast<std::size_t>(got));
        if (got < static_cast<ssize_t>(sizeof read_buffer)) break;
    }
    return result;
}

std::string read_line(std::istream &in)
{
    std::string line;
    for (int c = in.get(); c != std::char_traits<char>::eof() && c != '\n'; c = in.get())
        line += static_cast<char>(c);
    return line;
}

bool expect_literal(std::istream &in, std::string_view literal)
{
    for (char expected : literal) {
        // to_int_type makes a high-bit char compare equal to the non-negative int that peek
        // returns for it.
        if (in.peek() != std::char_traits<char>::to_int_type(expected)) {
            // Sets the stream state to failbit alone, replacing any flags it had before.
            in.clear(std::ios::failbit);
            return false;
        }
        in.get();
    }
    return true;
}

bool read_identifier(const char *&cursor, std::string &identifier)
{
    identifier.clear();
    // The first character must be a letter or '_', and later ones may also be digits: "_a1+"
    // yields "_a1" and leaves the cursor on '+'.
    if (!is_letter(*cursor) && *cursor != '_') return false;
    for (; is_letter(*cursor) || is_digit(*cursor) || *cursor == '_'; ++cursor)
        identifier += *cursor;
    return true;
}

bool read_unsigned(const char *&cursor, uint64_t &value)
{
    if (!is_digit(*cursor)) return false;
    value = 0;
    // Values beyond 64 bits wrap modulo 2^64.
    for (; is_digit(*cursor); ++cursor) value = value * 10 + static_cast<uint64_t>(*cursor - '0');
    return true;
}

bool read_integer(const char *&cursor, int64_t &value)
{
    const bool negative = *cursor == '-';
    if (negative) ++cursor;
    uint64_t magnitude = 0;
    if (!read_unsigned(cursor, magnitude)) return false;
    // Negate in unsigned arithmetic: wrap-around, never undefined.
    value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

int32_t read_number(STDTextIterator &it)
{
    skip_blanks(it);
    // This test comes before the sign check, so empty input reports the same error as a bad
    // character.
    if (it.at_end()) raise_text_error(it, "Read error.");
    bool negative = false;
    if (*it.position == '+' || *it.position == '-') {
        negative = *it.position == '-';
        ++it.position;
    }
    // A sign with no digit after it, as in "+x", is a read error.
    if (!is_digit(*it.position)) raise_text_error(it, "Read error.");
    uint32_t value = 0;
    for (; is_digit(*it.position); ++it.position)
        value = value * 10 + static_cast<uint32_t>(*it.position - '0');
    // The digits accumulate in 32-bit unsigned arithmetic, so "-2147483648" gives 2147483648
    // before negation and the cast yields INT32_MIN.
    return static_cast<int32_t>(negative ? 0 - value : value);
}

std::string trim_right(std::string_view s)
{
    const std::size_t last = s.find_last_not_of(" \t\r\n");
    // Empty or all-blank input gives an empty string.
    return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

std::string to_upper(std::string_view s)
{
    std::string result(s);
    // The cast to unsigned char keeps negative chars out of toupper, which accepts only unsigned
    // char values or EOF.
    for (char &c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::string to_lower(std::string_view s)
{
    std::string result(s);
    for (char &c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::string repeat_string(std::string_view s, int32_t count)
{
    std::string result;
    if (count <= 0) return result;
    result.reserve(s.size() * static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) result += s;
    return result;
}

std::string pad_right(std::string_view s, std::size_t width, char fill)
{
    std::string result(s);
    if (result.size() < width) result.append(width - result.size(), fill);
    return result;
}

std::string indent_lines(std::string_view text, std::size_t spaces)
{
    std::string result;
    bool at_line_start = true;
    for (char c : text) {
        if (c == '\n') {
            at_line_start = true;
        } else if (at_line_start) {
            result.append(spaces, ' ');
            at_line_start = false;
        }
        result += c;
    }
    if (!at_line_start) result += '\n';
    return result;
}

void split_lines(std::string_view text, std::vector<std::string> &lines)
{
    std::size_t position = 0;
    // Lines are appended to whatever the vector already holds, and a trailing line feed adds no
    // empty last line: "a\nb\n" gives "a" and "b", while "\n" gives one empty line.
    while (position < text.size()) {
        const std::size_t end = text.find('\n', position);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(position));
            return;
        }
        lines.emplace_back(text.substr(position, end - position));
        position = end + 1;
    }
}

std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement)
{
    // An empty pattern matches everywhere and would never advance.
    if (pattern.empty()) return std::string(text);
    std::string result;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t match = text.find(pattern, position);
        if (match == std::string_view::npos) {
            result += text.substr(position);
            break;
        }
        result += text.substr(position, match - position);
        result += replacement;
        // Matches never overlap: replacing "aa" in "aaa" replaces the first two characters once
        // and keeps the last "a".
        position = match + pattern.size();
    }
    return result;
}

std::string to_hex(const void *bytes, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    const auto *data = static_cast<const unsigned char *>(bytes);
    std::string result;
    result.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        // The high nibble comes first, so the byte 0x3c becomes "3c".
        result += digits[data[i] >> 4];
        result += digits[data[i] & 0x0f];
    }
    return result;
}

uint64_t string_hash(const char *s)
{
    // Bytes count as signed 8-bit values: stored hashes depend on it.
    const auto byte = [s](size_t i) {
        // Sign extension makes byte 0xff count as 2^64 - 1.
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(s[i])));
    };
    // hash * 5 + b, four bytes a step once the length is known (the value
    // library hashes every string it stores), in the same wrap-around
    // arithmetic.
    const size_t n = std::strlen(s);
    uint64_t hash = 0;
    size_t i = 0;
    // One step of hash*625 + b0*125 + b1*25 + b2*5 + b3 equals four single steps of hash*5 + b.
    // Because i never exceeds n, n - i never wraps. For example, "ab" gives 97, then 97*5 + 98 =
    // 583.
    for (; n - i >= 4; i += 4)
        hash = hash * 625 + byte(i) * 125 + byte(i + 1) * 25 + byte(i + 2) * 5 + byte(i + 3);
    for (; i < n; ++i) hash = hash * 5 + byte(i);
    return hash;
}

std::string format_string(const char *format, ...)
{
    constexpr int buflen = sizeof format_buffer;
    GlobalLockGuard guard;
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf returns the full length that was needed, so a value of buflen or more means the
    // output was cut short, and the second assertion rejects it.
    const int len = std::vsnprintf(format_buffer, buflen, format, arguments);
    va_end(arguments);
    STD_ASSERT(len >= 0);
    STD_ASSERT(len < buflen);
    // The returned copy is made before the guard's destructor releases the lock.
    return std::string(format_buffer, static_cast<std::size_t>(len));
}

}  // namespace libstd

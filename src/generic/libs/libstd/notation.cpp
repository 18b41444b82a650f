/*
 * Produces the exact textual forms declared in notation.h. append_quoted makes one pass over the
 * text, copying runs of plain bytes and escaping the rest, and write_quoted builds the literal
 * with it before writing it out. The two double writers format directly: one as raw bytes in
 * hexadecimal, one as the stream's default form with the exponent rewritten.
 */
#include "libstd/notation.h"

#include <cstdint>
#include <cstring>
#include <sstream>

namespace libstd {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Writes "\0" and then the octal digits of the byte, most significant first, with no padding. A
// byte needs at most three digits, which is why the array holds three. Examples: 10 gives "\012",
// 255 gives "\0377", and 0 gives "\0" in the bare form or "\00" in the octal form.
void append_octal_escape(std::string &out, unsigned char byte, STDZeroEscape zero)
{
    out += "\\0";
    if (byte == 0 && zero == STDZeroEscape::bare) return;
    char digits[3];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + (byte & 7));
        byte = static_cast<unsigned char>(byte >> 3);
    } while (byte != 0);
    while (n > 0) out += digits[--n];
}

}  // namespace

// Example: the text "\n1" becomes "\012\061". After the escape, after_plain is false, so the plain
// digit '1' is escaped too. Inside a run, later digits are copied as they are. A quote or
// backslash escape sets after_plain, because its fixed two characters cannot absorb a digit.
void append_quoted(std::string &out, std::string_view text, STDZeroEscape zero)
{
    out += '"';
    // Bytes written as themselves go out a run at a time.  A digit is one
    // of them only after another such byte: right after an escape a reader
    // would take it into the escape.
    const auto is_plain = [](unsigned char byte) { return byte >= 32 && byte <= 126 && byte != '"' && byte != '\\'; };
    bool after_plain = true;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (is_plain(byte) && (after_plain || !is_digit(byte))) {
            const size_t start = i;
            while (i < text.size() && is_plain(static_cast<unsigned char>(text[i]))) ++i;
            out.append(text, start, i - start);
            after_plain = true;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
            after_plain = true;
        } else {
            append_octal_escape(out, byte, zero);
            after_plain = false;
        }
        ++i;
    }
    out += '"';
}

void write_quoted(std::ostream &out, std::string_view text)
{
    std::string literal;
    append_quoted(literal, text);
    out << literal;
}

// The bytes are taken in memory order, so the result depends on the machine's byte order. The
// buffer holds exactly 18 characters with no terminator, hence the write with sizeof text.
void write_double_hex(std::ostream &out, double value)
{
    static const char digits[] = "0123456789ABCDEF";
    unsigned char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    char text[2 + 2 * sizeof value];
    text[0] = 'D';
    text[1] = 'x';
    for (size_t i = 0; i < sizeof value; ++i) {
        text[2 + 2 * i] = digits[bytes[i] >> 4];
        text[3 + 2 * i] = digits[bytes[i] & 15];
    }
    out.write(text, sizeof text);
}

// Only the first "e" is replaced. Forms without one, such as "inf" or "nan", are written
// unchanged.
void write_double_scientific(std::ostream &out, double value)
{
    std::ostringstream formatted;
    formatted << value;
    std::string text = formatted.str();
    const size_t e = text.find('e');
    if (e != std::string::npos) text.replace(e, 1, "*10^");
    out << text;
}

}  // namespace libstd

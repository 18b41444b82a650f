// Exact textual forms of strings and floating-point numbers: the quoted
// literal with octal escapes that the value library writes for strings,
// and two notations for doubles.
#ifndef LIBSTD_NOTATION_H
#define LIBSTD_NOTATION_H

#include <ostream>
#include <string>
#include <string_view>

namespace libstd {

// How a zero byte is escaped: "\0" in the notation, "\00" (the octal
// digits of every other escape) in the value library's compact form.
enum class STDZeroEscape { bare, octal };

// Appends text as a double-quoted literal.  A byte below 32 or above 126,
// and a digit right after an escape, becomes a backslash, "0" and its octal
// value; a quote or a backslash gets a backslash in front.
void append_quoted(std::string &out, std::string_view text, STDZeroEscape zero = STDZeroEscape::bare);

// Writes text as append_quoted does with the bare zero escape.
void write_quoted(std::ostream &out, std::string_view text);

// "Dx" and the 8 bytes of the double in memory order, each as two upper-case
// hexadecimal digits.
void write_double_hex(std::ostream &out, double value);

// The default stream form (six significant digits) with its first "e"
// replaced by "*10^": 1e+20 is written 1*10^+20.
void write_double_scientific(std::ostream &out, double value);

}  // namespace libstd

#endif

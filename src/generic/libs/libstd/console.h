// A console prompt that offers a default answer.
#ifndef LIBSTD_CONSOLE_H
#define LIBSTD_CONSOLE_H

#include <istream>
#include <ostream>
#include <string>

namespace libstd {

// Writes the question, a space and, when there is a default, "[default] "
// to standard output, then reads one line from standard input.  A non-empty
// line is the answer; otherwise the default is.  At the end of the input a
// line end is written first, so that the terminal line is finished.
std::string ask(const std::string &question, const std::string &default_answer);

// The same on the given streams.
std::string ask(const std::string &question, const std::string &default_answer, std::istream &in,
                std::ostream &out);

}  // namespace libstd

#endif

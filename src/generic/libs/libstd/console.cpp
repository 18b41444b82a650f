/*
 * Prompts on a console; the overload taking standard input and output passes them to the one on
 * given streams, which does the work.
 */
#include "libstd/console.h"

#include "libstd/STDString.h"

#include <iostream>

namespace libstd {

std::string ask(const std::string &question, const std::string &default_answer)
{
    return ask(question, default_answer, std::cin, std::cout);
}

std::string ask(const std::string &question, const std::string &default_answer, std::istream &in,
                std::ostream &out)
{
    out << question << ' ';
    if (!default_answer.empty()) out << '[' << default_answer << "] ";
    // Flushed before reading, so that the prompt shows even when the output is buffered.
    out.flush();
    std::string answer = read_line(in);
    if (!answer.empty()) return answer;
    if (in.eof()) out << '\n';
    return default_answer;
}

}  // namespace libstd

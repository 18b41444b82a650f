/*
 * Checks ask, which writes the question and, when there is a default, the default in brackets. It
 * reads one line and returns the default for an empty line; at end of input it also ends the
 * prompt line with a newline.
 */
#include "libstd/console.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

using libstd::ask;

TEST(Ask, AnswersAndDefaults)
{
    const struct {
        std::string input, default_answer, answer, prompt;
    } cases[] = {
        {"blue\n", "red", "blue", "Colour? [red] "},
        {"\nmore\n", "red", "red", "Colour? [red] "},   // empty line: the default
        {"", "red", "red", "Colour? [red] \n"},         // end of input finishes the line
        {"green", "", "green", "Colour? "},             // no default, no brackets
        {"", "", "", "Colour? \n"},
    };
    for (const auto &c : cases) {
        // Fresh streams for each case, so the compared prompt is only this call's output, and only
        // the first input line is consumed.
        std::istringstream in(c.input);
        std::ostringstream out;
        EXPECT_EQ(ask("Colour?", c.default_answer, in, out), c.answer) << c.input;
        EXPECT_EQ(out.str(), c.prompt) << c.input;
    }
}

// Fuzzes the reader of the notation.
//
// Input: a text, read up to its first zero byte with parse_value.  Reading
// either gives a value or raises a text error with one of the reader's
// messages on a line of the text.  A value read, printed (with and without
// sorting) and read again, gives the same term; so does the display form
// never fail on it.
#include <cstdlib>
#include <sstream>
#include <string>

#include "libstd/STDException.h"
#include "libval/VALTermTable.h"
#include "libval/read.h"

using namespace libval;

namespace {

const char *const messages[] = {
    "Read error.",
    "Unrecognized value.",
    "",
    "A mapping should be enclosed within `{(' and `)}'.",
    "Unexpected newline in string literal.",
};

bool is_reader_error(const std::string &error, uint64_t lines)
{
    if (error.rfind("line ", 0) != 0) return false;
    const size_t colon = error.find(": ");
    if (colon == std::string::npos) return false;
    const uint64_t line = std::strtoull(error.c_str() + 5, nullptr, 10);
    if (line < 1 || line > lines) return false;
    for (const char *message : messages)
        if (error.compare(colon + 2, std::string::npos, message) == 0) return true;
    return false;
}

VALAllocator *term_of(const std::string &text)
{
    libstd::STDTextIterator it{text.c_str(), nullptr, 1};
    VALAllocator *value = parse_value(it).get();
    to_term(&value);
    return value;
}

// A value read must survive its own forms; anything thrown here is a fault.
void check_round_trip(const VALRef<VALAllocator> &value)
{
    try {
        value->to_string();
        VALRef<VALAllocator> term(value);
        term.to_term();
        for (const bool sorted : {false, true}) {
            std::ostringstream printed;
            value->print(printed, sorted);
            if (term_of(printed.str()) != term.get()) std::abort();
        }
    } catch (const libstd::STDException &) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::string text(input.c_str());  // up to the first zero byte
    libstd::STDTextIterator it{text.c_str(), nullptr, 1};
    VALRef<VALAllocator> value;
    try {
        value = parse_value(it);
    } catch (const libstd::STDException &e) {
        uint64_t lines = 1;
        for (const char c : text) lines += c == '\n';
        if (!is_reader_error(e.message(), lines)) std::abort();
    }
    if (!value.is_null()) {
        if (it.position <= text.c_str() || it.position > text.c_str() + text.size()) std::abort();
        check_round_trip(value);
    }
    collect();
    return 0;
}

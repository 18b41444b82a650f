// A command-line parser driven by a table of options.
//
// Each option is registered with its name as written, dashes included
// ("--patch", "-h"), and its number of arguments: 0 for none, n > 0 for
// exactly n, a negative count for any number.  Aliases stand for a
// registered option.  parse() records every occurrence of an option under
// the option's own name (never an alias) and the positional arguments under
// the reserved name "--"; every malformed command line is thrown as an
// STDArgumentException with a fixed message, never printed.
//
// Options always precede positional arguments: once a word that does not
// start with "-" has been seen, a later option is a parse error.  A word
// "--" ends the options and makes every following word positional.
#ifndef LIBSTD_STDARGUMENTPARSER_H
#define LIBSTD_STDARGUMENTPARSER_H

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace libstd {

class STDArgumentParser {
public:
    // Registering a known option or alias again changes nothing.
    void add_option(const std::string &name, int32_t count);
    void add_alias(const std::string &alias, const std::string &name);

    // Parses the command line without the program name.  Throws
    // STDArgumentException on the first error; the parsed data is then
    // incomplete.
    void parse(int count, const char *const *words);

    // Like parse(), but a failure is written as a line on standard error
    // and answered with false.
    bool parse_and_report(int count, const char *const *words);

    // Queries take option names, not aliases.
    bool is_given(const std::string &name) const;

    // The arguments of the option's last occurrence: their number and an
    // array of them ended by a null entry, valid until the next call or the
    // parser's end.  Answers false, with count 0, when the option was not
    // given.  The name "--" gives the positional arguments.
    bool get_arguments(const std::string &name, int32_t &count, const char *const *&arguments);

    // The one argument of the option's last occurrence, as text or read as
    // a decimal number.  Throw STDArgumentException when the option was not
    // given or that occurrence does not have exactly one argument.
    std::string get_string(const std::string &name) const;
    int64_t get_integer(const std::string &name) const;

    // Prints the tables, for debugging.
    friend std::ostream &operator<<(std::ostream &out, const STDArgumentParser &parser);

private:
    struct Occurrence {
        std::vector<std::string> arguments;
        std::string written;  // the option as it stood on the command line
    };

    const std::string &resolve(const std::string &name) const;
    Occurrence &add_occurrence(const std::string &name, std::string written);
    Occurrence &positional();
    void take_arguments(Occurrence &occurrence, int32_t count, int &next, int end,
                        const char *const *words) const;
    void validate() const;
    const Occurrence &single_argument(const std::string &name, const char *wrong_count) const;

    std::map<std::string, int32_t> _options;
    std::map<std::string, std::string> _aliases;
    std::map<std::string, std::vector<Occurrence>> _parsed;
    std::vector<const char *> _scratch;
};

}  // namespace libstd

#endif

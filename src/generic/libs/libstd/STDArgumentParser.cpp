/*
 * Parses a command line against a table of options registered with add_option and add_alias, so
 * registration has to come before parse. parse walks the words, maps each option to its registered
 * name through resolve, and records one Occurrence per appearance in _parsed with the arguments it
 * took; positional words go under "--". validate then checks argument counts. The queries read the
 * last occurrence of a name, and get_arguments hands it out as C strings kept in _scratch.
 */
#include "libstd/STDArgumentParser.h"

#include "libstd/STDException.h"

#include <cstdlib>
#include <iostream>

namespace libstd {

namespace {

// The name under which positional arguments are recorded.
const std::string positional_name = "--";

// Looks only at the first character, so an empty word is not taken for an option.
bool starts_with_dash(const char *word) { return word[0] == '-'; }

std::string quoted_option(const std::string &name) { return "Option `" + name + "'"; }

}  // namespace

void STDArgumentParser::add_option(const std::string &name, int32_t count)
{
    // The stored key is what resolve returns by reference, so that string lives as long as the
    // parser.
    _options.emplace(name, count);
}

void STDArgumentParser::add_alias(const std::string &alias, const std::string &name)
{
    _aliases.emplace(alias, name);
}

const std::string &STDArgumentParser::resolve(const std::string &name) const
{
    // Returns the key stored in _options rather than name, so every occurrence is filed under the
    // option's own name; an alias is followed one step only, e.g. "-p" aliasing "--patch" gives
    // "--patch".
    if (auto option = _options.find(name); option != _options.end()) return option->first;
    // An alias of an option that was never registered names nothing either.
    if (auto alias = _aliases.find(name); alias != _aliases.end()) {
        if (auto option = _options.find(alias->second); option != _options.end())
            return option->first;
    }
    throw STDArgumentException("Unknown option `" + name + "'.");
}

STDArgumentParser::Occurrence &STDArgumentParser::add_occurrence(const std::string &name,
                                                                 std::string written)
{
    // operator[] creates the list on an option's first occurrence; the returned reference stays
    // valid only until the same option's next occurrence is appended.
    std::vector<Occurrence> &occurrences = _parsed[name];
    occurrences.push_back(Occurrence{{}, std::move(written)});
    return occurrences.back();
}

STDArgumentParser::Occurrence &STDArgumentParser::positional()
{
    std::vector<Occurrence> &occurrences = _parsed[positional_name];
    // All positional words share one occurrence: the first call creates it with "--" as its
    // written form, and later calls reuse it.
    if (occurrences.empty()) occurrences.push_back(Occurrence{{}, positional_name});
    return occurrences.front();
}

// Takes the words from `next` on that do not start with "-", as many as
// the count allows (any number for a negative count).  Too few is left for
// validate() to report.
void STDArgumentParser::take_arguments(Occurrence &occurrence, int32_t count, int &next, int end,
                                       const char *const *words) const
{
    // Stops at the first dash word, so for "-x a -y" the option -x takes only "a"; next is left on
    // the first word not taken.
    while (next < end && !starts_with_dash(words[next])
           && (count < 0 || occurrence.arguments.size() < static_cast<size_t>(count)))
        occurrence.arguments.emplace_back(words[next++]);
}

void STDArgumentParser::parse(int count, const char *const *words)
{
    int current = 0;
    // Only words starting with "-" are handled here; the first other word ends this loop, and
    // everything from it on is positional.
    while (current < count && starts_with_dash(words[current])) {
        const std::string word = words[current];
        int next = current + 1;
        // An explicit "--" returns before the trailing check below, so words after it may start
        // with "-".
        if (word == positional_name) {
            Occurrence &rest = positional();
            for (; next < count; ++next) rest.arguments.emplace_back(words[next]);
            validate();
            return;
        }
        if (word.starts_with("--")) {
            // Searching from index 1 still finds the = after the name: "--depth=3" gives the name
            // "--depth" and the single argument "3". That form takes no following words, and
            // validate rejects it when the count is not 1.
            const size_t equals = word.find('=', 1);
            const std::string name = word.substr(0, equals);
            const std::string &option = resolve(name);
            Occurrence &occurrence = add_occurrence(option, name);
            if (equals != std::string::npos)
                occurrence.arguments.push_back(word.substr(equals + 1));
            else
                take_arguments(occurrence, _options.at(option), next, count, words);
        } else {
            // A group of short options; a lone "-" holds none and is skipped.
            for (size_t at = 1; at < word.size(); ++at) {
                // Each letter of a group is resolved on its own, so "-vx" is looked up as "-v" and
                // "-x".
                const std::string written = std::string("-") + word[at];
                const std::string &option = resolve(written);
                const int32_t wanted = _options.at(option);
                Occurrence &occurrence = add_occurrence(option, written);
                const bool more = at + 1 < word.size();
                // In "-n=5" the rest of the word, "5", is the one argument, and it ends the group.
                if (more && word[at + 1] == '=') {
                    occurrence.arguments.push_back(word.substr(at + 2));
                    break;
                }
                if (wanted == 0) continue;
                // An option needing a fixed number of arguments must end the group so it can take
                // the following words; one with a negative count may take them from mid-group, and
                // the remaining letters still go on.
                if (wanted > 0 && more)
                    throw STDArgumentException(quoted_option(written) + " needs arguments.");
                take_arguments(occurrence, wanted, next, count, words);
            }
        }
        // next has moved past every word the options took.
        current = next;
    }

    // Here words[current] does not start with "-"; from now on any dash word, a lone "-" included,
    // is an error.
    if (current < count) {
        Occurrence &rest = positional();
        rest.arguments.emplace_back(words[current]);
        for (++current; current < count; ++current) {
            if (starts_with_dash(words[current])) throw STDArgumentException("Parse error.");
            rest.arguments.emplace_back(words[current]);
        }
    }
    validate();
}

void STDArgumentParser::validate() const
{
    for (const auto &[name, occurrences] : _parsed) {
        if (name == positional_name) continue;
        // at() finds every name: apart from "--", only names returned by resolve reach _parsed.
        const int32_t wanted = _options.at(name);
        if (wanted < 0) continue;
        for (const Occurrence &occurrence : occurrences) {
            const size_t given = occurrence.arguments.size();
            if (given == static_cast<size_t>(wanted)) continue;
            // The message uses the form as typed, so an alias appears as the user wrote it.
            const std::string option = quoted_option(occurrence.written);
            if (wanted == 0) throw STDArgumentException(option + " should have no arguments.");
            if (wanted == 1)
                throw STDArgumentException(option + " should have exactly 1 argument.");
            throw STDArgumentException(option + " should have exactly " + std::to_string(wanted)
                                       + " arguments.");
        }
    }
}

bool STDArgumentParser::parse_and_report(int count, const char *const *words)
{
    try {
        parse(count, words);
        return true;
    } catch (const STDException &e) {
        // full_message already begins with the level word.
        std::cerr << e.full_message() << std::endl;
        return false;
    }
}

bool STDArgumentParser::is_given(const std::string &name) const
{
    auto found = _parsed.find(name);
    return found != _parsed.end() && !found->second.empty();
}

bool STDArgumentParser::get_arguments(const std::string &name, int32_t &count,
                                      const char *const *&arguments)
{
    // Clearing _scratch invalidates the array handed out by the previous call.
    _scratch.clear();
    if (!is_given(name)) {
        count = 0;
        _scratch.push_back(nullptr);
        arguments = _scratch.data();
        return false;
    }
    // The pointers point into the strings kept in _parsed, not into copies.
    for (const std::string &argument : _parsed.at(name).back().arguments)
        _scratch.push_back(argument.c_str());
    // count excludes the closing null entry: two arguments give count 2 and an array of three.
    count = static_cast<int32_t>(_scratch.size());
    _scratch.push_back(nullptr);
    arguments = _scratch.data();
    return true;
}

const STDArgumentParser::Occurrence &STDArgumentParser::single_argument(
    const std::string &name, const char *wrong_count) const
{
    // Only the last occurrence counts, so "-o a -o b" reads "b"; wrong_count is appended to the
    // quoted name to form the message.
    if (!is_given(name)) throw STDArgumentException(quoted_option(name) + " is not specified.");
    const Occurrence &last = _parsed.at(name).back();
    if (last.arguments.size() != 1) throw STDArgumentException(quoted_option(name) + wrong_count);
    return last;
}

std::string STDArgumentParser::get_string(const std::string &name) const
{
    return single_argument(name, " takes one argument.").arguments.front();
}

int64_t STDArgumentParser::get_integer(const std::string &name) const
{
    const std::string &text =
        single_argument(name, " takes one integer argument.").arguments.front();
    // Base 10: text without leading digits reads as 0, and trailing text is ignored.
    return std::strtoll(text.c_str(), nullptr, 10);
}

std::ostream &operator<<(std::ostream &out, const STDArgumentParser &parser)
{
    out << "argument parser\n{\noption info:\n";
    // Lists options, then aliases, then each parsed name with one bracketed group per occurrence,
    // e.g. "-o: [a] [b]".
    for (const auto &[name, count] : parser._options)
        out << "    " << name << " (#args=" << count << ")\n";
    out << "aliases:\n";
    for (const auto &[alias, name] : parser._aliases)
        out << "    " << alias << " aliases " << name << "\n";
    out << "parsed data:\n";
    for (const auto &[name, occurrences] : parser._parsed) {
        out << "    " << name << ":";
        for (const auto &occurrence : occurrences) {
            out << " [";
            const char *separator = "";
            for (const std::string &argument : occurrence.arguments) {
                out << separator << argument;
                separator = " ";
            }
            out << "]";
        }
        out << "\n";
    }
    out << "}\n";
    return out.flush();
}

}  // namespace libstd

/*
 * Turns argv into Options in one pass: flags may be grouped, an option with a value takes the rest
 * of its argument or the next one, and every other argument, "-" included, is an operand, as is
 * everything after "--". Each number is checked against a maximum of its own, and the rules
 * between -b, -m, -g, -e, -x and -f are checked only after the whole line is read, through the
 * Given record. Every problem throws UsageError; -h or --help stops parsing at once, so the rest
 * of the line and the project directory go unchecked.
 */
#include "options.h"

#include <charconv>
#include <limits>
#include <string_view>
#include <vector>

namespace mkproject {

// Printed after the error text on a usage error, and alone for -h.
const char *const usageText =
    "usage: mkproject [-behmtx] [-l cells] [-c cells] [-f cells] [-g files] [-s seed]\n"
    "                 [-r release] [-p placements] directory\n"
    "  -l, -c, -f  number of layout, circuit and floorplan cells (12, 6, 3)\n"
    "  -g          generated tool files per layout cell (6)\n"
    "  -s          seed of the pseudo-random contents (1)\n"
    "  -r          release written to .dmrc: 3, 301 or 302 (301)\n"
    "  -e          write exp_dat naming a cell or two\n"
    "  -x          write .dmxdata\n"
    "  -h          print this text\n"
    "  -b          benchmark layout: every layout cell holds info, mc, box, term\n"
    "              and six generated files, every circuit cell mc, term, net,\n"
    "              vsm and vsm.o; no floorplan cells unless -f is given\n"
    "  -m          hierarchy only: every cell holds its mc stream and nothing else\n"
    "  -p          blocks and the top place about this many cells each (two fewer\n"
    "              to two more) and one cell in ten is a leaf (default: 2 to 5\n"
    "              cells, three leaves in five cells)\n"
    "  -t          write the process data of the project's process (id 1) into\n"
    "              the installation tree, where it is missing: a processlist and\n"
    "              the process directory with its maskdata\n"
    "Every view with three cells or more imports a few cells (impcelllist) that\n"
    "its blocks place.\n"
    "ZYDPATH must name the installation tree, as for every DDM program.\n";

namespace {

// Large enough for any benchmark, small enough that a typing slip does not
// fill the disk.
constexpr uint32_t maxCells = 10'000'000;
constexpr uint32_t maxGeneratedFiles = 1000;
constexpr uint32_t maxPlacements = 1000;

template <typename Number>
Number number(std::string_view option, std::string_view text, Number max)
{
    Number value{};
    // For an unsigned Number, from_chars takes only digits: a sign, a leading space or text after
    // the digits ("12x") fails, and a value too large for the type returns an error code.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > max)
        throw UsageError(std::string(option) + ": not a number from 0 to " + std::to_string(max) +
                         ": `" + std::string(text) + "'");
    return value;
}

int release(std::string_view text)
{
    // Only these exact spellings are accepted, so "0301" or "301 " is rejected.
    if (text == "3") return 3;
    if (text == "301") return 301;
    if (text == "302") return 302;
    throw UsageError("-r: the release is 3, 301 or 302, not `" + std::string(text) + "'");
}

// Options that -b rules out or changes the default of.
struct Given {
    // Set when -f appeared, since a value of 3 alone cannot tell a given -f 3 from the default.
    bool floorplanCells = false;
    bool generatedFiles = false;
};

// The letters that take no value; false for any other letter.
bool setFlag(Options &options, char letter)
{
    // -h also ends both loops in parseOptions, so letters after it are never looked at.
    switch (letter) {
    case 'b': options.bench = true; return true;
    case 'm': options.mcOnly = true; return true;
    case 't': options.processData = true; return true;
    case 'e': options.exclusionFile = true; return true;
    case 'x': options.projectData = true; return true;
    case 'h': options.help = true; return true;
    }
    return false;
}

void setValue(Options &options, Given &given, char letter, std::string_view value)
{
    // Used in the error messages, e.g. "-l: not a number from 0 to 10000000: `x'".
    const std::string option = std::string("-") + letter;
    switch (letter) {
    // Only letters from "lcfgsrp" reach this switch, because parseOptions rejects every other
    // letter first.
    case 'l': options.layoutCells = number(option, value, maxCells); break;
    case 'c': options.circuitCells = number(option, value, maxCells); break;
    case 'f':
        options.floorplanCells = number(option, value, maxCells);
        given.floorplanCells = true;
        break;
    case 'g':
        options.generatedFiles = number(option, value, maxGeneratedFiles);
        given.generatedFiles = true;
        break;
    case 'p': options.placements = number(option, value, maxPlacements); break;
    // The seed may be any 64-bit value, so only malformed text fails here.
    case 's': options.seed = number(option, value, std::numeric_limits<uint64_t>::max()); break;
    case 'r': options.release = release(value); break;
    }
}

void checkBench(Options &options, const Given &given)
{
    // -m together with -e or -x is accepted.
    if (options.mcOnly && (options.bench || given.generatedFiles))
        throw UsageError("-m writes mc streams only: it takes no -b or -g");
    if (!options.bench) return;
    if (given.generatedFiles || options.exclusionFile || options.projectData)
        throw UsageError("-b fixes the files of each cell: it takes no -g, -e or -x");
    // With -b, floorplan cells default to none; an explicit -f, even -f 3, keeps its value.
    if (!given.floorplanCells) options.floorplanCells = 0;
}

}  // namespace

Options parseOptions(int argc, char **argv)
{
    Options options;
    Given given;
    std::vector<std::string_view> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc && !options.help; ++i) {
        std::string_view arg = argv[i];
        // A lone "-" and any argument not starting with "-" count as operands.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            options.help = true;
        } else {
            // Flags may be grouped (-bx); an option taking a value takes the
            // rest of the argument or else the next one (-l24, -l 24).
            for (size_t k = 1; k < arg.size() && !options.help; ++k) {
                const char letter = arg[k];
                if (setFlag(options, letter)) continue;
                if (std::string_view("lcfgsrp").find(letter) == std::string_view::npos)
                    throw UsageError(std::string("-") + letter + ": unknown option");
                // The value is whatever follows the letter: "-bl24" sets -b and gives -l the value
                // 24, while "-lb" gives -l the value "b" and fails.
                std::string_view value = arg.substr(k + 1);
                if (value.empty()) {
                    // i moves onto the value, so the outer loop does not read it again.
                    if (++i == argc) throw UsageError(std::string("-") + letter + ": a value is missing");
                    value = argv[i];
                }
                setValue(options, given, letter, value);
                // A value option ends its argument, so the rest is never read as flags.
                break;
            }
        }
    }
    // Returning before the operand count is checked lets "mkproject -h" succeed without a
    // directory.
    if (options.help) return options;
    if (operands.size() != 1)
        throw UsageError(operands.empty() ? "the project directory is missing" : "more than one project directory given");
    options.directory = operands.front();
    // Checked after the directory, so a missing directory is reported before any conflict between
    // options.
    checkBench(options, given);
    return options;
}

}  // namespace mkproject

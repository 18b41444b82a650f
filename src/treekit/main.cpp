// treekit's main routine: the command line, then one action.  Every error
// ends the program through exit(1), so that no finaliser runs and the
// temporary directory of a failed installation stays for a look; only a
// completed action returns and lets the application clean up.
#include "treekit.h"

#include "libstd/STDApplication.h"
#include "libstd/STDArgumentParser.h"
#include "libstd/STDEnvironment.h"
#include "libstd/STDException.h"
#include "libstd/STDString.h"
#include "libstd/threads.h"

#include <cstdlib>
#include <iostream>

namespace {

// Built once, on the first call, and shared by the help output and by every argument error.
const std::string &usage()
{
    static const std::string text =
        "Usage: treekit [options] [--]\n"
        "Options:\n"
        "  -h, --help                  Print this message.\n"
        "  --version                   Show version of NORV tree.\n"
        "  --show-path                 Show the NORV installation path.\n"
        "  --patch PATCH               Install the patch `PATCH'.\n";
    return text;
}

// Being noreturn, neither catch block in main falls through to its final return 0; the usage is
// added only when the error is about the arguments.
[[noreturn]] void fail(const libstd::STDException &e, bool with_usage)
{
    std::cerr << e.full_message() << std::endl;
    if (with_usage) std::cerr << usage() << std::endl;
    std::exit(1);
}

}  // namespace

int main(int argc, char **argv)
{
    using namespace libstd;

    initialize();
    STDApplication application;

    try {
        STDArgumentParser parser;
        parser.add_option("--help", 0);
        parser.add_alias("-h", "--help");
        parser.add_option("--version", 0);
        parser.add_option("--show-path", 0);
        parser.add_option("--patch", 1);
        // Skips argv[0], the program name.
        parser.parse(argc - 1, argv + 1);

        // Help, version and path are tested in this order, and the first one given ends the
        // program, so the later ones are ignored.
        if (parser.is_given("--help")) {
            std::cerr << usage() << std::endl;
            return 0;
        }
        if (parser.is_given("--version")) {
            std::cout << read_file(installation_root() + "/Version.txt") << std::endl;
            return 0;
        }
        if (parser.is_given("--show-path")) {
            std::cout << installation_root() << std::endl;
            return 0;
        }

        // Filled in by get_arguments for whichever option is asked about.
        int32_t count = 0;
        const char *const *arguments = nullptr;
        std::string patch_file;
        const bool patch = parser.get_arguments("--patch", count, arguments);
        // Only the first argument of --patch is read, the option being registered with one.
        if (patch) patch_file = arguments[0];
        // Tested before the missing --patch, so a stray operand is reported first, as a plain
        // STDException without the usage.
        if (parser.get_arguments("--", count, arguments) && count > 0)
            throw STDException("Too many arguments.");
        if (!patch) throw STDArgumentException("No options specified.");

        treekit::install_patch(patch_file);
    } catch (const STDArgumentException &e) {
        // The argument exception is caught before the general one, so only argument errors get the
        // usage text.
        fail(e, true);
    } catch (const STDException &e) {
        fail(e, false);
    }
    return 0;
}

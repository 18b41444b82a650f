// The command line: option letters (groupable), then cell names.
#include <cstdio>

#include "celltidy.h"

namespace celltidy {

namespace {

// Counts one occurrence of an option letter; false for an unknown letter.
bool countOption(char letter, Options &out)
{
    switch (letter) {
    case 'a': ++out.a; return true;
    case 'c': ++out.c; return true;
    case 'e': ++out.e; return true;
    case 'f': ++out.f; return true;
    case 'l': ++out.l; return true;
    case 'v': ++out.v; return true;
    case 'V': ++out.V; ++out.v; return true;
    default: return false;
    }
}

}  // namespace

int parseOptions(int argc, char **argv, Options &out)
{
    int errors = 0;
    int i = 1;
    // A lone "-" holds no letters and is accepted; the first argument not
    // beginning with "-" starts the cell list.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        for (const char *p = argv[i] + 1; *p != '\0'; ++p) {
            if (!countOption(*p, out)) {
                std::fprintf(stderr, "%s: -%c: unknown option\n", programName(), *p);
                ++errors;
            }
        }
    }
    out.hasCellArguments = i < argc;
    for (; i < argc; ++i) out.cells.emplace_back(argv[i]);

    if (out.a == 0 && !out.hasCellArguments) {
        std::fputs("You must specify -a or cell ...\n", stderr);
        ++errors;
    }
    return errors;
}

}  // namespace celltidy

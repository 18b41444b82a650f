// mkproject: writes a sample design project through the DDM, for demos,
// tests and benchmarks of the tools that work on projects.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "ddm.h"
#include "options.h"
#include "project.h"

// Every DDM failure ends the program: a half-written project is of no use.
extern "C" void dmOnError(const char *text)
{
    std::fputs("mkproject: ", stderr);
    dmReportError(text);
    std::exit(1);
}

int main(int argc, char **argv)
{
    using namespace mkproject;

    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError &error) {
        std::fprintf(stderr, "mkproject: %s\n%s", error.what(), usageText);
        return 1;
    }
    if (options.help) {
        std::fputs(usageText, stdout);
        return 0;
    }

    dmStart("mkproject");
    int status = 0;
    try {
        writeProject(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "mkproject: %s\n", error.what());
        status = 1;
    }
    dmStop();
    return status;
}

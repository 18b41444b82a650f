// celltidy's driver: options, signals, DDM start-up, the project in the
// working directory, then the view passes.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "celltidy.h"

namespace celltidy {

Options options;
DmProjectKey *project = nullptr;
bool noProjectData = false;

void enterDirectory(const char *path)
{
    if (chdir(path) != 0) message(MSG_CANNOT_CHDIR, path);
}

void removeEntry(const char *name)
{
    if (options.V != 0) std::fprintf(stderr, "%s: remove %s\n", programName(), name);
    unlink(name);
}

}  // namespace celltidy

int main(int argc, char **argv)
{
    using namespace celltidy;

    if (parseOptions(argc, argv, options) != 0) {
        std::fprintf(stderr, messageTable[MSG_USAGE], programName());
        return 1;
    }
    installSignalHandlers();
    dmStart(programName());

    project = dmOpenProject(".", 3);
    if (project == nullptr) message(MSG_DMI_ERROR, "");  // dmOnError aborts first

    if (FILE *data = dmProjectDataOpen(project, "r"); data != nullptr) {
        std::fclose(data);
    } else {
        noProjectData = true;
    }

    if (options.l == 0 && options.c == 0 && options.f == 0) options.l = options.c = options.f = 1;

    if (options.v != 0) std::fprintf(stderr, "%s: %s\n", programName(), project->path);
    enterDirectory(project->path);

    if (options.l != 0) cleanLayout();
    if (options.c != 0) cleanCircuit();
    if (options.f != 0) checkFloorplan();

    if (options.v != 0) std::fprintf(stderr, "%s: -- program finished --\n", programName());
    dmStop();
    return 0;
}

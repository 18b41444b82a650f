// celltidy's driver: options, signals, DDM start-up, the project in the
// working directory, then the view passes.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "celltidy.h"

namespace celltidy {

Options options;
DmProjectKey *project = nullptr;
bool noProjectData = false;

namespace {

// The project directory, held open so that each return to it after a cell
// is one call that cannot be misled by a changed path.
int projectDirectory = -1;

// The DDM resolves "." against $CWD when that is set.  A CWD left over
// from another directory would make this run clean a different project
// than the one it was started in, so one that does not name the working
// directory is dropped.
void dropStaleCwd()
{
    const char *cwd = std::getenv("CWD");
    if (cwd == nullptr) return;
    struct stat named, here;
    if (stat(cwd, &named) != 0 || stat(".", &here) != 0 || named.st_dev != here.st_dev ||
        named.st_ino != here.st_ino)
        unsetenv("CWD");
}

}  // namespace

void enterDirectory(const char *path)
{
    if (chdir(path) != 0) message(MSG_CANNOT_CHDIR, path);
}

void returnToProject()
{
    if (fchdir(projectDirectory) != 0) message(MSG_CANNOT_CHDIR, project->path);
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

    dropStaleCwd();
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
    projectDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (projectDirectory < 0) message(MSG_CANNOT_CHDIR, project->path);

    if (options.l != 0) cleanLayout();
    if (options.c != 0) cleanCircuit();
    if (options.f != 0) checkFloorplan();

    if (options.v != 0) std::fprintf(stderr, "%s: -- program finished --\n", programName());
    dmStop();
    return 0;
}

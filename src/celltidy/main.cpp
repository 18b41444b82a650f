// celltidy's driver: options, signals, DDM start-up, the project in the
// working directory, then the view passes.
#include <cerrno>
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
int projectDescriptor = -1;

// A descriptor 0, 1 or 2 that is closed when the run starts would be
// given to the first file the run opens, and messages meant for standard
// error would be written into that file.  Each closed one is opened on
// /dev/null, before anything else is opened.
void openClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower ones are open, so the new descriptor is fd itself.
        // Without /dev/null the run cannot be made safe.
        if (open("/dev/null", O_RDWR) != fd) std::_Exit(1);
    }
}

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

int projectDirectory() { return projectDescriptor; }

void returnToProject()
{
    if (fchdir(projectDescriptor) != 0) message(MSG_CANNOT_CHDIR, project->path);
}

void removeEntry(const char *name)
{
    if (options.V != 0) traceName("remove ", name);
    unlink(name);
}

bool hitLimit(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

int openRegularFile(const char *name, int flags, struct stat &status)
{
    // Non-blocking: a FIFO without a writer, or a device, would otherwise
    // hold the open; for a regular file the flag changes nothing.
    Descriptor fd(open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0 || fstat(fd.get(), &status) != 0) return -1;
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return fd.release();
}

}  // namespace celltidy

int main(int argc, char **argv)
{
    using namespace celltidy;

    openClosedStandardDescriptors();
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

    if (options.v != 0) traceName("", project->path);
    enterDirectory(project->path);
    // O_PATH: a project that may be entered but not listed can still be
    // returned to.
    projectDescriptor = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (projectDescriptor < 0) message(MSG_CANNOT_CHDIR, project->path);

    if (options.l != 0) cleanLayout();
    if (options.c != 0) cleanCircuit();
    if (options.f != 0) checkFloorplan();

    if (options.v != 0) std::fprintf(stderr, "%s: -- program finished --\n", programName());
    dmStop();
    return 0;
}

// The cell-list and imported-cell-list readers on arbitrary file contents.
// Input: byte 0 chooses the release settings and which list files the rest
// of the input becomes (bit 0: celllist, bit 1: impcelllist, both when
// neither), the rest is the file content.  The project is made once, in a
// temporary directory, and opened for the whole run.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz_support.h"

extern "C" void dmOnError(const char *) {}

namespace {

std::string layoutDir;
DmProjectKey *project = nullptr;

void writeFile(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char root[] = "/tmp/ddm-fuzz-lists.XXXXXX";
    if (mkdtemp(root) == nullptr) std::abort();
    const std::string project_dir = std::string(root) + "/project";
    layoutDir = project_dir + "/layout";
    if (mkdir(project_dir.c_str(), 0700) != 0 || mkdir(layoutDir.c_str(), 0700) != 0) std::abort();
    static const uint8_t dmrc[] = "302\n1\n1.0\n4\n";
    writeFile(project_dir + "/.dmrc", dmrc, sizeof dmrc - 1);
    setenv("ZYDPATH", root, 1);
    unsetenv("CWD");
    dmStart("fuzz_cell_lists");
    project = dmOpenProject(project_dir.c_str(), 3);
    if (project == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    int lists = (selector & 3) != 0 ? (selector & 3) : 3;
    project->release = selector & 4 ? 3 : 302;
    dmApplyRelease(project);

    if (lists & 1) {
        writeFile(layoutDir + "/celllist", data + 1, size - 1);
        char **cells = _dmCelllist(project, "layout");
        for (; cells != nullptr && *cells != nullptr; ++cells) {
            char name[256];
            std::snprintf(name, sizeof name, "%s", *cells);
            dmCheckName(name);
        }
    }
    if (lists & 2) {
        writeFile(layoutDir + "/impcelllist", data + 1, size - 1);
        DmImportedCell **imported = _dmImportedCelllist(project, "layout");
        for (; imported != nullptr && *imported != nullptr; ++imported) {
            if ((*imported)->alias == nullptr || (*imported)->cellName == nullptr ||
                (*imported)->path == nullptr)
                std::abort();
        }
    }
    return 0;
}

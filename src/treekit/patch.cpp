/*
 * Installs a patch by copying it into a fresh temporary directory, unpacking it there and running
 * its runme script, each step through execute_command.
 */
#include "treekit.h"

#include "libstd/STDPath.h"
#include "libstd/exec.h"

namespace treekit {

namespace {

// cp would take a name that begins with "-" for an option.
std::string as_operand(const std::string &file)
{
    // For example, "-p.tgz" becomes "./-p.tgz".
    return file.starts_with("-") ? "./" + file : file;
}

}  // namespace

void install_patch(const std::string &patch_file)
{
    using libstd::execute_command;

    const std::string directory = libstd::create_temporary_directory();
    execute_command({"cp", as_operand(patch_file), directory + "/patch.tar.gz"});

    libstd::STDScopedChdir in_directory(directory);
    execute_command({"gunzip", "patch.tar.gz"});
    execute_command({"tar", "xvf", "patch.tar"});

    libstd::STDScopedChdir in_patch("patch");
    execute_command({"/bin/sh", "runme"});
}

}  // namespace treekit

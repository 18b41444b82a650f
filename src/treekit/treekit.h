// treekit maintains the installation tree named by ZYDPATH: it prints the
// tree's version or its path, or installs a patch.
#ifndef TREEKIT_TREEKIT_H
#define TREEKIT_TREEKIT_H

#include <string>

namespace treekit {

// Unpacks the patch (a gzip'd tar holding "patch/runme") in a new temporary
// directory and runs "/bin/sh runme" in its "patch" directory.  The file is
// named as on the command line, relative to the working directory.  Any
// failure is thrown as an STDException; the working directory is back
// where it was by then.
void install_patch(const std::string &patch_file);

}  // namespace treekit

#endif

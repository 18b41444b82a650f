/*
 * Makes a uniquely named directory with mkdtemp below the temporary directory and keeps its
 * canonical path. Destruction first adds the owner's full rights to each entry that is not a
 * symlink, so that write-protected directories can be emptied, and then removes the tree, ignoring
 * every error.
 */
#include "scratch_root.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

ScratchRoot::ScratchRoot(const std::string &prefix)
{
    std::string pattern = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    _root = fs::canonical(pattern).string();
}

ScratchRoot::~ScratchRoot()
{
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(_root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(_root, ignored);
}

}  // namespace testsupport

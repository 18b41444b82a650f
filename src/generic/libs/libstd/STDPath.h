// Paths: textual operations, file-system queries, the working directory and
// the search of PATH.  A path is a byte string with "/" as its only
// separator; empty components (leading, doubled or trailing slashes) are
// not components.
#ifndef LIBSTD_STDPATH_H
#define LIBSTD_STDPATH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace libstd {

// Textual operations: no file-system access.
bool is_absolute(std::string_view p);
std::string path_extension(std::string_view p);
void remove_extension(std::string &p);
std::string base_name(std::string_view p);
void strip_last_component(std::string &p);
std::string append_component(std::string_view p, std::string_view q);
void path_components(std::string_view p, std::vector<std::string> &components);
std::string path_component(std::string_view p, std::size_t index);
void normalize_path(std::string &p);
void make_absolute_from(std::string &p, std::string_view base);
void relative_path(std::string &p, std::string_view base);
void relative_path_inside(std::string &p, std::string_view base);

// File-system queries and actions.
bool file_exists(const std::string &p);
bool is_writable(const std::string &p);
bool is_executable(const std::string &p);
int64_t modification_time(const std::string &p);
std::string current_directory();
void make_absolute(std::string &p);
void change_directory(const std::string &p);
void remove_file(const std::string &p);
bool make_directories(const std::string &p, mode_t mode);
bool resolve_link(std::string &p);
void canonical_path(std::string &p);
bool find_executable(const std::string &name, std::string &path);

// Changes the working directory for the lifetime of the object and goes
// back to the previous one when it ends.  Failing to go back throws, unless
// the scope is being left by another exception, which then wins.
class STDScopedChdir {
public:
    explicit STDScopedChdir(const std::string &directory);
    ~STDScopedChdir() noexcept(false);
    STDScopedChdir(const STDScopedChdir &) = delete;
    STDScopedChdir &operator=(const STDScopedChdir &) = delete;

private:
    std::string _previous;
    int _uncaught_at_entry;
};

// Temporary directories: "norvtmp-<pid>-<n>" below $ZYD_TMPDIR, $TMP or
// /tmp, each holding a marker ".tmp_pid" with the creating process's id.
// The directories this process made are removed with "rm -rf" when the
// application ends, unless NORV_KEEP_TMP is set to a non-zero number.

// Creates, registers and returns a new temporary directory, always as an
// absolute path.  Throws "Unable to create temporary directory `...'."
std::string create_temporary_directory();

// Runs "rm" "-rf" p; a failure is thrown as by execute_command.
void remove_directory_tree(const std::string &p);

// Keeps the temporary directories of this process and of the programs it
// starts (sets NORV_KEEP_TMP to 1).
void keep_temporary_directories();

// The end-of-run finaliser: removes every registered directory that still
// holds its marker.  A removal that fails is reported on the thread's error
// stream and the next directory is taken.
void remove_temporary_directories();

}  // namespace libstd

#endif

// The process environment: the installation root named by ZYDPATH, the
// home directory, and reading and setting environment variables.
#ifndef LIBSTD_STDENVIRONMENT_H
#define LIBSTD_STDENVIRONMENT_H

#include <cstdint>
#include <string>

namespace libstd {

// The value of ZYDPATH, checked on the first call: a missing variable or a
// value that names nothing ends the process with status 1.  Later changes
// of ZYDPATH are not seen.
std::string installation_root();

// The value of HOME, or null when it is not set; a found value is kept.
const char *home_directory();

// The value of the variable, or null when it is not set.
const char *get_environment(const std::string &name);

// The variable read as a decimal number (leading blanks and a sign allowed,
// trailing text ignored); 0 when it is not set or holds no digits.
int64_t get_environment_integer(const std::string &name);

// Sets the variable for this process and the programs it starts.
void set_environment(const std::string &name, const std::string &value);

}  // namespace libstd

#endif

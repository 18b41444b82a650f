// Shared helpers of the libstd tests.
#ifndef LIBSTD_TEST_SUPPORT_H
#define LIBSTD_TEST_SUPPORT_H

#include <string>
#include <string_view>

#include "libstd/STDException.h"

namespace libstdtest {

// A death-test pattern that matches the given text literally.
std::string literal(std::string_view text);

// A death-test pattern that matches exactly the given text, nothing before
// or after it.
std::string exactly(std::string_view text);

// The message of the STDException that statement throws, or a note that
// it threw none.
template <typename Statement>
std::string message_of(Statement statement)
{
    try {
        statement();
    } catch (const libstd::STDException &e) {
        return e.message();
    }
    return "(no exception)";
}

// A fresh directory under the system's temporary directory that the
// process works in while the object lives; removed with its files after.
class ScratchWorkingDir {
public:
    ScratchWorkingDir();
    ~ScratchWorkingDir();
    ScratchWorkingDir(const ScratchWorkingDir &) = delete;
    ScratchWorkingDir &operator=(const ScratchWorkingDir &) = delete;

    void write(const std::string &name, const std::string &text) const;

private:
    std::string _previous;
    std::string _path;
};

}  // namespace libstdtest

#endif

// The exception family of the support library.  Run-time failures are
// thrown by value as STDException (or a subclass) of level 2 and caught by
// reference; the program's top level prints full_message().
#ifndef LIBSTD_STDEXCEPTION_H
#define LIBSTD_STDEXCEPTION_H

#include <cstdint>
#include <exception>
#include <ostream>
#include <string>

namespace libstd {

using STDExceptionLevel = int32_t;

constexpr STDExceptionLevel STD_WARNING = 1;
constexpr STDExceptionLevel STD_ERROR = 2;
constexpr STDExceptionLevel STD_FATAL = 3;
constexpr STDExceptionLevel STD_INTERNAL = 4;

// The word printed in front of a message of the level: "warning", "error",
// "fatal" or "internal"; empty for any other value.
const char *level_name(STDExceptionLevel level);

class STDException : public std::exception {
public:
    explicit STDException(std::string message, STDExceptionLevel level = STD_ERROR);
    ~STDException() override;

    const char *what() const noexcept override;
    virtual std::string full_message() const;

    STDExceptionLevel level() const { return _level; }
    const std::string &message() const { return _message; }

private:
    STDExceptionLevel _level;
    std::string _message;
    // The text what() returns, made once at construction so that what() can
    // be called from several threads and its pointer stays valid.
    std::string _what;
};

std::ostream &operator<<(std::ostream &out, const STDException &e);

// A failed system call: "<context>: <strerror(errno)>." built from errno as
// it is at construction, so construct it right after the failing call.
class STDSystemException : public STDException {
public:
    explicit STDSystemException(const std::string &context);
};

// A command that ended with a non-zero status.
class STDExecuteException : public STDException {
public:
    STDExecuteException(std::string message, int32_t exit_status);
    int32_t exit_status() const { return _exit_status; }

private:
    int32_t _exit_status;
};

// A bad command line.
class STDArgumentException : public STDException {
public:
    explicit STDArgumentException(std::string message);
};

}  // namespace libstd

// Fatal internal reports: print one line to standard error and abort.
// Called through the macros below, which capture file, line and expression.
namespace libstd {
[[noreturn]] void std_assertion_failed(const char *file, int line, const char *expression);
[[noreturn]] void std_out_of_memory(const char *file, int line);
[[noreturn]] void std_unreachable(const char *file, int line);
}  // namespace libstd

#define STD_ASSERT(condition) \
    ((condition) ? (void)0 : ::libstd::std_assertion_failed(__FILE__, __LINE__, #condition))
#define STD_OUT_OF_MEMORY() ::libstd::std_out_of_memory(__FILE__, __LINE__)
#define STD_UNREACHABLE() ::libstd::std_unreachable(__FILE__, __LINE__)

// Dynamic assertions: checks a developer switches on per source file by
// listing the file's base name (or "*" for all files) in a file ":assert"
// (or, failing that, "@:assert") in the working directory.
namespace libstd {

// Whether the dynamic assertions of the source file are on; every yes counts
// one executed assertion.
bool dynamic_assertion_enabled(const char *file);

// False once a look at the control file found nothing switched on; lets
// STD_DYNAMIC_ASSERT skip the query (and its lock) cheaply.
bool dynamic_assertions_in_use();

// Prints the number of executed dynamic assertions, if any, on standard
// error.  Run at the end of the application.
void report_dynamic_assertions();

}  // namespace libstd

#define STD_DYNAMIC_ASSERT(condition)                                                   \
    do {                                                                                \
        if (::libstd::dynamic_assertions_in_use() &&                                    \
            ::libstd::dynamic_assertion_enabled(__FILE__) && !(condition))              \
            ::libstd::std_assertion_failed(__FILE__, __LINE__, #condition);             \
    } while (0)

#endif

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
    mutable std::string _what;  // full_message(), kept alive for what()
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

#endif

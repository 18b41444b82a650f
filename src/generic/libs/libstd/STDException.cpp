#include "libstd/STDException.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace libstd {

const char *level_name(STDExceptionLevel level)
{
    switch (level) {
    case STD_WARNING: return "warning";
    case STD_ERROR: return "error";
    case STD_FATAL: return "fatal";
    case STD_INTERNAL: return "internal";
    default: return "";
    }
}

STDException::STDException(std::string message, STDExceptionLevel level)
    : _level(level), _message(std::move(message))
{
}

STDException::~STDException() = default;

std::string STDException::full_message() const
{
    return std::string(level_name(_level)) + ": " + _message;
}

const char *STDException::what() const noexcept
{
    try {
        _what = full_message();
    } catch (...) {
        return _message.c_str();
    }
    return _what.c_str();
}

std::ostream &operator<<(std::ostream &out, const STDException &e)
{
    return out << e.full_message();
}

namespace {

std::string system_message(const std::string &context, int error)
{
    std::string text = context.empty() ? std::string("System error") : context;
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text + ": " + std::strerror(error) + ".";
}

}  // namespace

STDSystemException::STDSystemException(const std::string &context)
    : STDException(system_message(context, errno), STD_ERROR)
{
}

STDExecuteException::STDExecuteException(std::string message, int32_t exit_status)
    : STDException(std::move(message), STD_ERROR), _exit_status(exit_status)
{
}

STDArgumentException::STDArgumentException(std::string message)
    : STDException(std::move(message), STD_ERROR)
{
}

}  // namespace libstd

namespace libstd {

namespace {

// The last two components of a source path: a path whose last "/" (not
// counting a leading one) has another "/" before it is cut after that one.
const char *short_file_name(const char *file)
{
    const char *last = nullptr;
    for (const char *p = file + 1; *p != '\0'; ++p)
        if (*p == '/') last = p;
    if (last == nullptr) return file;
    for (const char *p = last - 1; p >= file; --p)
        if (*p == '/') return p + 1;
    return file;
}

}  // namespace

void std_assertion_failed(const char *file, int line, const char *expression)
{
    std::fprintf(stderr, "\ninternal: *** Assertion `%s' failed at %s:%d\n", expression,
                 short_file_name(file), line);
    std::abort();
}

void std_out_of_memory(const char *file, int line)
{
    std::fprintf(stderr, "\ninternal: *** Out of memory at %s:%d\n", short_file_name(file), line);
    std::abort();
}

void std_unreachable(const char *file, int line)
{
    std::fprintf(stderr, "\ninternal: *** Unreachable code hit at %s:%d\n", short_file_name(file),
                 line);
    std::abort();
}

}  // namespace libstd

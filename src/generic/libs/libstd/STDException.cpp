#include "libstd/STDException.h"

#include <cerrno>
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

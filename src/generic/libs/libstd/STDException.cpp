/*
 * Builds the library's exception texts, the reports that abort the process, and the per-file
 * switch for dynamic assertions. Each exception composes "<level>: <message>" once at construction
 * and keeps it for what(), while full_message() composes it again on each call. The fatal reports
 * print one line naming the last two path components and then abort. Each query for dynamic
 * assertions reads the ":assert" control file under the global lock until the file lists
 * something. A missing or empty file clears in_use, so later macro checks skip the lock, and each
 * query that is enabled is counted for the final report.
 */
#include "libstd/STDException.h"

#include "libstd/threads.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string_view>

namespace libstd {

const char *level_name(STDExceptionLevel level)
{
    switch (level) {
    case STD_WARNING: return "warning";
    case STD_ERROR: return "error";
    case STD_FATAL: return "fatal";
    case STD_INTERNAL: return "internal";
    // An unknown level gives an empty word, so its text starts with ": ".
    default: return "";
    }
}

namespace {

std::string compose_full_message(STDExceptionLevel level, const std::string &message)
{
    return std::string(level_name(level)) + ": " + message;
}

}  // namespace

// _what is built from the members rather than the arguments, because message has already been
// moved into _message. This works because _level and _message are declared before _what and so are
// already set.
STDException::STDException(std::string message, STDExceptionLevel level)
    : _level(level), _message(std::move(message)), _what(compose_full_message(_level, _message))
{
}

STDException::~STDException() = default;

std::string STDException::full_message() const { return compose_full_message(_level, _message); }

const char *STDException::what() const noexcept { return _what.c_str(); }

std::ostream &operator<<(std::ostream &out, const STDException &e)
{
    return out << e.full_message();
}

namespace {

std::string system_message(const std::string &context, int error)
{
    // An empty context falls back to "System error". A trailing period is dropped, so "Cannot open
    // x." with ENOENT gives "Cannot open x: No such file or directory.".
    std::string text = context.empty() ? std::string("System error") : context;
    if (text.back() == '.') text.pop_back();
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

// ---------------------------------------------------------------------------
// Fatal internal reports

namespace {

// The last two components of a source path, so that reports name the
// module ("libstd/exec.cpp") and not the build machine's directories.  A
// leading "/" does not count as a separator; with fewer than two
// separators the name is printed whole.
const char *short_file_name(const char *file)
{
    const std::string_view name(file);
    const size_t last = name.rfind('/');
    // "/src/libstd/exec.cpp" gives "libstd/exec.cpp". "/exec.cpp" has its only slash at 0, and
    // "exec.cpp" has none, so both are printed whole.
    if (last == std::string_view::npos || last == 0) return file;
    const size_t previous = name.rfind('/', last - 1);
    if (previous == std::string_view::npos) return file;
    return file + previous + 1;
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

// ---------------------------------------------------------------------------
// Dynamic assertions

namespace {

// What the control file switched on; touched only under global_lock.
struct AssertionControl {
    bool loaded = false;     // a look at the file found something switched on
    bool all_files = false;  // the word "*" was seen
    std::set<std::string, std::less<>> names;
    bool warned_about_slash = false;
    uint64_t executed = 0;
};

// Never destroyed: an assertion may still be queried while the process
// runs its static destructors.
AssertionControl &control()
{
    static AssertionControl *c = new AssertionControl;
    return *c;
}

// Starts true so that the first query reads the control file. It is cleared only when a read finds
// nothing switched on.
std::atomic<bool> in_use{true};

void read_words(std::istream &in, AssertionControl &c)
{
    std::string word;
    while (in >> word) {
        if (word == "*") {
            c.all_files = true;
            continue;
        }
        // Entries are compared with base names, so one containing '/' can never match. The flag is
        // kept in the control object, so the warning appears once per process.
        if (word.find('/') != std::string::npos && !c.warned_about_slash) {
            std::fprintf(stderr,
                         "warning: Your `:assert' file should not contain '/' characters.\n");
            c.warned_about_slash = true;
        }
        c.names.insert(word);
    }
}

void load_control_file(AssertionControl &c)
{
    std::ifstream in(":assert");
    // "@:assert" is tried only when ":assert" cannot be opened.
    if (!in.is_open()) in.open("@:assert");
    if (in.is_open()) read_words(in, c);
}

std::string_view base_name(std::string_view file)
{
    const size_t slash = file.rfind('/');
    return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

}  // namespace

bool dynamic_assertion_enabled(const char *file)
{
    STDGlobalLockGuard guard;
    AssertionControl &c = control();
    if (!c.loaded) {
        load_control_file(c);
        // With nothing switched on, loaded stays false, so a direct call reads the file again the
        // next time.
        if (!c.all_files && c.names.empty()) {
            in_use.store(false);
            return false;
        }
        c.loaded = true;
    }
    // The std::less<> comparator lets the string_view base name be looked up without building a
    // string.
    if (c.all_files || c.names.find(base_name(file)) != c.names.end()) {
        ++c.executed;
        return true;
    }
    return false;
}

bool dynamic_assertions_in_use() { return in_use.load(); }

void report_dynamic_assertions()
{
    STDGlobalLockGuard guard;
    // The count is read under the lock because queries on other threads increment it.
    const uint64_t executed = control().executed;
    if (executed != 0)
        std::fprintf(stderr, "internal: *** Executed %" PRIu64 " dynamic assertion(s).\n",
                     executed);
}

}  // namespace libstd

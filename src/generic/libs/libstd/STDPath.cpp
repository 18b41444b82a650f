#include "libstd/STDPath.h"

#include "libstd/STDEnvironment.h"
#include "libstd/STDException.h"
#include "libstd/exec.h"
#include "libstd/log.h"
#include "libstd/threads.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace libstd {

namespace {

// The same bound the kernel puts on one lookup; beyond it we assume a cycle.
constexpr int max_followed_links = 40;

std::string join_components(const std::vector<std::string> &components)
{
    std::string result;
    for (const std::string &component : components) {
        if (!result.empty()) result += '/';
        result += component;
    }
    return result;
}

}  // namespace

bool is_absolute(std::string_view p) { return !p.empty() && p.front() == '/'; }

std::string path_extension(std::string_view p)
{
    const std::size_t last = p.find_last_of("./");
    if (last == std::string_view::npos || p[last] != '.') return std::string();
    return std::string(p.substr(last));
}

void remove_extension(std::string &p) { p.erase(p.size() - path_extension(p).size()); }

std::string base_name(std::string_view p)
{
    const std::size_t slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

void strip_last_component(std::string &p)
{
    std::size_t end = p.rfind('/');
    if (end == std::string::npos) {
        p.clear();
        return;
    }
    while (end > 0 && p[end - 1] == '/') --end;
    p.erase(end);
}

std::string append_component(std::string_view p, std::string_view q)
{
    if (p.empty()) return std::string(q);
    std::string result(p);
    result += '/';
    result += q;
    return result;
}

void path_components(std::string_view p, std::vector<std::string> &components)
{
    components.clear();
    std::size_t position = 0;
    while (position < p.size()) {
        std::size_t end = p.find('/', position);
        if (end == std::string_view::npos) end = p.size();
        if (end > position) components.emplace_back(p.substr(position, end - position));
        position = end + 1;
    }
}

std::string path_component(std::string_view p, std::size_t index)
{
    std::vector<std::string> components;
    path_components(p, components);
    return index < components.size() ? components[index] : std::string();
}

void normalize_path(std::string &p)
{
    std::vector<std::string> components;
    path_components(p, components);
    std::vector<std::string> ups;
    std::vector<std::string> kept;
    for (std::string &component : components) {
        if (component == ".") continue;
        if (component == "..") {
            if (!kept.empty())
                kept.pop_back();
            else
                ups.push_back(std::move(component));
            continue;
        }
        kept.push_back(std::move(component));
    }
    if (is_absolute(p)) {
        // Above the root there is only the root.
        p = "/" + join_components(kept);
        return;
    }
    ups.insert(ups.end(), kept.begin(), kept.end());
    p = join_components(ups);
    if (p.empty()) p = ".";
}

void make_absolute_from(std::string &p, std::string_view base)
{
    if (is_absolute(p)) return;
    p = std::string(base) + "/" + p;
    normalize_path(p);
}

void relative_path(std::string &p, std::string_view base)
{
    std::string from(base);
    make_absolute(p);
    normalize_path(p);
    make_absolute(from);
    normalize_path(from);
    std::vector<std::string> target_components;
    std::vector<std::string> base_components;
    path_components(p, target_components);
    path_components(from, base_components);

    std::size_t common = 0;
    while (common < target_components.size() && common < base_components.size()
           && target_components[common] == base_components[common])
        ++common;
    std::vector<std::string> steps(base_components.size() - common, "..");
    steps.insert(steps.end(), target_components.begin() + static_cast<std::ptrdiff_t>(common),
                 target_components.end());
    p = join_components(steps);
    if (p.empty()) p = ".";
}

void relative_path_inside(std::string &p, std::string_view base)
{
    relative_path(p, base);
    if (p.size() >= 2 && p.compare(0, 2, "..") == 0) make_absolute_from(p, base);
}

bool file_exists(const std::string &p)
{
    struct stat status;
    return ::stat(p.c_str(), &status) == 0;
}

bool is_writable(const std::string &p) { return ::access(p.c_str(), W_OK) == 0; }

bool is_executable(const std::string &p)
{
    struct stat status;
    if (::stat(p.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if (status.st_uid == ::getuid() && (status.st_mode & S_IXUSR) != 0) return true;
    if (status.st_gid == ::getgid() && (status.st_mode & S_IXGRP) != 0) return true;
    return (status.st_mode & S_IXOTH) != 0;
}

int64_t modification_time(const std::string &p)
{
    struct stat status;
    if (::stat(p.c_str(), &status) != 0) return -1;
    return static_cast<int64_t>(status.st_mtime);
}

std::string current_directory()
{
    std::vector<char> buffer(128);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) throw STDSystemException("While trying to get the working directory");
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

void make_absolute(std::string &p)
{
    if (!is_absolute(p)) p = current_directory() + "/" + p;
}

void change_directory(const std::string &p)
{
    if (::chdir(p.c_str()) != 0) throw STDException("Cannot chdir to `" + p + "'.");
    // CWD is the base for relative names in this process and its children,
    // so a relative p must not be stored as it is: it would be resolved
    // once more from the directory just entered.
    set_environment("CWD", is_absolute(p) ? p : current_directory());
}

void remove_file(const std::string &p)
{
    if (::unlink(p.c_str()) != 0) throw STDException("Cannot unlink `" + p + "'.");
}

bool make_directories(const std::string &p, mode_t mode)
{
    std::vector<std::string> components;
    path_components(p, components);
    std::string prefix = is_absolute(p) ? "/" : "";
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) prefix += '/';
        prefix += components[i];
        if (!file_exists(prefix) && ::mkdir(prefix.c_str(), mode) != 0) return false;
    }
    return true;
}

bool resolve_link(std::string &p)
{
    std::vector<char> buffer(256);
    ssize_t length;
    // A target that fills the buffer may have been cut short.
    while ((length = ::readlink(p.c_str(), buffer.data(), buffer.size()))
           >= static_cast<ssize_t>(buffer.size()))
        buffer.resize(buffer.size() * 2);
    if (length < 0) return false;

    std::string target(buffer.data(), static_cast<std::size_t>(length));
    std::string directory = p;
    strip_last_component(directory);
    // A relative link with no directory part lives in the working
    // directory, not in the root.
    if (directory.empty() && !is_absolute(p)) directory = ".";
    make_absolute_from(target, directory);
    p = std::move(target);
    return true;
}

namespace {

void canonicalize(std::string &p, int &links_followed, const std::string &original)
{
    make_absolute(p);
    std::vector<std::string> components;
    path_components(p, components);
    std::string result;
    for (const std::string &component : components) {
        if (component == ".") continue;
        if (component == "..") {
            strip_last_component(result);
            if (result.empty()) result = "/";
            continue;
        }
        if (result != "/") result += '/';
        result += component;
        if (resolve_link(result)) {
            if (++links_followed > max_followed_links)
                throw STDException("Too many levels of symbolic links in `" + original + "'.");
            canonicalize(result, links_followed, original);
        }
    }
    p = result.empty() ? "/" : result;
}

}  // namespace

void canonical_path(std::string &p)
{
    const std::string original = p;
    int links_followed = 0;
    canonicalize(p, links_followed, original);
}

bool find_executable(const std::string &name, std::string &path)
{
    if (name.find('/') != std::string::npos) {
        path = name;
        return true;
    }
    const char *search = std::getenv("PATH");
    if (search == nullptr) return false;
    std::string_view rest(search);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (!entry.empty()) {
            std::string candidate = std::string(entry) + "/" + name;
            if (is_executable(candidate)) {
                path = std::move(candidate);
                return true;
            }
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

STDScopedChdir::STDScopedChdir(const std::string &directory)
    : _previous(current_directory()), _uncaught_at_entry(std::uncaught_exceptions())
{
    change_directory(directory);
}

STDScopedChdir::~STDScopedChdir() noexcept(false)
{
    try {
        change_directory(_previous);
    } catch (const STDException &) {
        // Throwing while another exception unwinds would terminate.
        if (std::uncaught_exceptions() == _uncaught_at_entry) throw;
    }
}

// ---------------------------------------------------------------------------
// Temporary directories
//
// Why a temporary directory cannot be taken over: its name is predictable
// and its parent is usually writable by everybody, so another user may have
// put a directory or a link of theirs at the very name this process is
// about to use.  A patch is unpacked and its script run in the directory,
// so it must be one that this process made itself.  It is therefore made
// by a single mkdir() that must succeed: mkdir fails on every existing
// name, links included, and never follows a link.  A name that is taken is
// passed over for the next number, a bounded number of times.  The marker
// is created exclusively, without following links, inside the directory
// just made, and the parent is made absolute first so that the clean-up at
// the end finds the same directory whatever the working directory is then.

namespace {

STD_STATIC_MUTEX(temporary_directory_mutex);

// Guarded by temporary_directory_mutex.  The registry is never destroyed:
// the finaliser may run late in the process.
std::vector<std::string> &temporary_directories()
{
    static auto *registry = new std::vector<std::string>;
    return *registry;
}
uint64_t temporary_directory_counter = 1;

// More taken names than this in a row is somebody planting them.
constexpr int max_temporary_directory_attempts = 100;

const char temporary_directory_marker[] = ".tmp_pid";

bool name_exists(const std::string &p)
{
    struct stat status;
    return ::lstat(p.c_str(), &status) == 0;
}

std::string temporary_directory_parent()
{
    for (const char *variable : {"ZYD_TMPDIR", "TMP"}) {
        const char *value = get_environment(variable);
        if (value == nullptr || *value == '\0' || !file_exists(value)) continue;
        std::string parent = value;
        make_absolute(parent);
        return parent;
    }
    return "/tmp";
}

// A marker that cannot be written only means that the directory is left
// in place at the end, so a failure is not reported.
void write_temporary_directory_marker(const std::string &directory)
{
    const std::string marker = directory + "/" + temporary_directory_marker;
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0640);
    if (fd < 0) return;
    const std::string pid = std::to_string(::getpid());
    [[maybe_unused]] const ssize_t written = ::write(fd, pid.data(), pid.size());
    ::close(fd);
}

}  // namespace

std::string create_temporary_directory()
{
    STDStaticMutexGuard guard(temporary_directory_mutex);
    set_temporary_directory_cleanup(remove_temporary_directories);
    const std::string prefix =
        temporary_directory_parent() + "/norvtmp-" + std::to_string(::getpid()) + "-";
    std::string candidate;
    for (int attempt = 0; attempt < max_temporary_directory_attempts; ++attempt) {
        candidate = prefix + std::to_string(temporary_directory_counter++);
        if (name_exists(candidate)) continue;
        verbose_stream() << "Creating temporary directory `" << candidate << "'." << std::endl;
        if (::mkdir(candidate.c_str(), 0750) == 0) {
            write_temporary_directory_marker(candidate);
            temporary_directories().push_back(candidate);
            return candidate;
        }
        // Taken since the look above: try the next name.  Anything else
        // (no parent, no permission) will not get better.
        if (errno != EEXIST) break;
    }
    throw STDException("Unable to create temporary directory `" + candidate + "'.");
}

void remove_directory_tree(const std::string &p)
{
    execute_command({"rm", "-rf", p}, nullptr, &std::cout, &std::cerr);
}

void keep_temporary_directories() { set_environment("NORV_KEEP_TMP", "1"); }

void remove_temporary_directories()
{
    if (get_environment_integer("NORV_KEEP_TMP") != 0) return;
    STDStaticMutexGuard guard(temporary_directory_mutex);
    for (const std::string &directory : temporary_directories()) {
        if (directory.find("norvtmp") == std::string::npos) STD_ASSERT(0);
        if (!file_exists(directory + "/" + temporary_directory_marker)) continue;
        verbose_stream() << "Removing temporary directory `" << directory << "'." << std::endl;
        // This runs while the application ends: a directory that cannot be
        // removed is reported, and the others are still removed.
        try {
            remove_directory_tree(directory);
        } catch (const STDException &e) {
            error_stream() << e.full_message() << std::endl;
        }
    }
    temporary_directories().clear();
}

}  // namespace libstd

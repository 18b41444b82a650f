#include "libstd/STDEnvironment.h"

#include "libstd/STDPath.h"
#include "libstd/threads.h"

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>

namespace libstd {

namespace {

STD_STATIC_MUTEX(root_mutex);
std::string root;
bool root_known = false;

// Guards the environment store and the home-directory cache.
STD_STATIC_MUTEX(environment_mutex);
std::string home;

// The texts handed to putenv, by variable name.  The system goes on using
// a text after putenv, so each must outlive its use: the store is never
// destroyed (not even at exit, when static destructors may still read the
// environment), and an old text is freed only once its replacement is in.
using EnvironmentStore = std::map<std::string, std::unique_ptr<char[]>>;

EnvironmentStore &environment_store()
{
    static EnvironmentStore *store = new EnvironmentStore;
    return *store;
}

[[noreturn]] void fatal(const char *message)
{
    std::cerr << "fatal: " << message << std::endl;
    std::exit(1);
}

}  // namespace

std::string installation_root()
{
    STDStaticMutexGuard guard(root_mutex);
    if (root_known) return root;
    const char *value = std::getenv("ZYDPATH");
    if (value == nullptr) fatal("Your `ZYDPATH' variable is not set properly.");
    root = value;
    if (!file_exists(root)) fatal("Your `ZYDPATH' variable points to a non-existing directory.");
    root_known = true;
    return root;
}

const char *home_directory()
{
    STDStaticMutexGuard guard(environment_mutex);
    if (home.empty()) {
        const char *value = std::getenv("HOME");
        if (value == nullptr) return nullptr;
        home = value;
    }
    return home.c_str();
}

const char *get_environment(const std::string &name) { return std::getenv(name.c_str()); }

int64_t get_environment_integer(const std::string &name)
{
    const char *value = std::getenv(name.c_str());
    return value == nullptr ? 0 : std::strtoll(value, nullptr, 10);
}

void set_environment(const std::string &name, const std::string &value)
{
    const std::string assignment = name + "=" + value;
    auto text = std::make_unique<char[]>(assignment.size() + 1);
    assignment.copy(text.get(), assignment.size());
    text[assignment.size()] = '\0';

    STDStaticMutexGuard guard(environment_mutex);
    if (::putenv(text.get()) != 0) return;
    environment_store()[name] = std::move(text);
}

}  // namespace libstd

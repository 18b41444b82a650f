// Shared helpers of the libstd tests.
#ifndef LIBSTD_TEST_SUPPORT_H
#define LIBSTD_TEST_SUPPORT_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "libstd/STDException.h"
#include "libstd/STDThread.h"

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

// Blocks its thread until a stop request wakes it.  Unregisters itself
// first so that a waking thread is done with the members before they go.
class ConditionWakeable : public libstd::STDThreadWakeable {
public:
    ~ConditionWakeable() override { libstd::STDThread::current()->remove_wakeable(this); }

    void wake() override
    {
        std::lock_guard lock(_mutex);
        _woken = true;
        _condition.notify_all();
    }

    // Calls about_to_block under the lock, so a wake() made after it finds
    // the thread waiting.
    void wait(const std::function<void()> &about_to_block)
    {
        std::unique_lock lock(_mutex);
        about_to_block();
        _condition.wait(lock, [this] { return _woken; });
        _woken = false;
    }

private:
    std::mutex _mutex;
    std::condition_variable _condition;
    bool _woken = false;
};

// A template for mkdtemp: a fresh directory below the test process's own
// scratch directory, which is removed at the end of the tests even when a
// death test's process could not remove what it made.
std::string scratch_pattern();

// A fresh scratch directory that the process works in while the object
// lives; removed with its files after.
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

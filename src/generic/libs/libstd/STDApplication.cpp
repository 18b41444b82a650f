/*
 * Keeps one process-wide current application: construction claims it, destruction drops the event
 * loop, clears it and runs finalize, and run hands control to the loop.
 */
#include "libstd/STDApplication.h"

#include "libstd/STDEventLoop.h"
#include "libstd/STDException.h"
#include "libstd/threads.h"

#include <atomic>

namespace libstd {

namespace {

std::atomic<STDApplication *> current_application{nullptr};

}  // namespace

STDApplication::STDApplication() : _event_loop(std::make_unique<STDEventLoop>())
{
    STDApplication *none = nullptr;
    // Succeeds only while no application is current, so a second one trips the assertion.
    const bool first = current_application.compare_exchange_strong(none, this);
    STD_ASSERT(first);
}

STDApplication::~STDApplication()
{
    _event_loop.reset();
    current_application.store(nullptr);
    finalize();
}

STDApplication *STDApplication::current() { return current_application.load(); }

void STDApplication::run() { _event_loop->run(); }

}  // namespace libstd

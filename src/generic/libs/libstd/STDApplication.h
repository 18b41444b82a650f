// The application object: the one object a program's main routine keeps
// for the whole run.  It owns the application's event loop and is
// reachable as the current application; its destruction, at the normal end
// of main, runs the library's end-of-run finalisation (finalize), which
// among other things removes the temporary directories.  A program that
// leaves through exit() does not destroy it, so no finaliser runs.
#ifndef LIBSTD_STDAPPLICATION_H
#define LIBSTD_STDAPPLICATION_H

#include <memory>

namespace libstd {

class STDEventLoop;

class STDApplication {
public:
    // Made after initialize(), at most one at a time.
    STDApplication();
    virtual ~STDApplication();
    STDApplication(const STDApplication &) = delete;
    STDApplication &operator=(const STDApplication &) = delete;

    // The current application, or null.
    static STDApplication *current();

    STDEventLoop &event_loop() { return *_event_loop; }

    // Runs the application's loop until it is told to quit.
    void run();

private:
    std::unique_ptr<STDEventLoop> _event_loop;
};

}  // namespace libstd

#endif

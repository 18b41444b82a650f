// A fresh directory below the system's temporary directory for one test,
// removed with everything in it at the end, write-protected entries
// included.  Its path is canonical, so that it compares equal to what the
// programs under test report.
#ifndef TESTS_SCRATCH_ROOT_H
#define TESTS_SCRATCH_ROOT_H

#include <string>

namespace testsupport {

class ScratchRoot {
public:
    // The directory's name starts with the prefix.
    explicit ScratchRoot(const std::string &prefix);
    ~ScratchRoot();
    ScratchRoot(const ScratchRoot &) = delete;
    ScratchRoot &operator=(const ScratchRoot &) = delete;

    const std::string &root() const { return _root; }

private:
    std::string _root;
};

}  // namespace testsupport

#endif

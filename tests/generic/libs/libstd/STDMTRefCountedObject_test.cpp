/*
 * Tests STDMTRefCountedObject's count rules: the first add_ref takes the count from -1 to 1, and
 * the object is deleted only when a release brings the count to zero. A release before any add_ref
 * deletes nothing. Paired add_ref and release calls from two threads leave the count exact.
 * Counted reports each deletion through a counter owned by the test.
 */
#include "libstd/STDMTRefCountedObject.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace libstd;

namespace {

class Counted : public STDMTRefCountedObject {
public:
    explicit Counted(int &deletions) : _deletions(deletions) {}
    // Bumps the caller's counter, so a test can see whether release deleted the object.
    ~Counted() override { ++_deletions; }

private:
    int &_deletions;
};

}  // namespace

TEST(STDMTRefCountedObject, DeletedWhenLastReferenceGoes)
{
    int deletions = 0;
    auto *object = new Counted(deletions);
    object->add_ref();  // -1 becomes 1
    object->add_ref();
    object->release();
    EXPECT_EQ(deletions, 0);
    object->release();
    EXPECT_EQ(deletions, 1);
}

TEST(STDMTRefCountedObject, ReleaseBeforeAnyReferenceDeletesNothing)
{
    int deletions = 0;
    auto *object = new Counted(deletions);
    object->release();  // -1 becomes -2
    EXPECT_EQ(deletions, 0);
    // The count went negative rather than to zero, so the object still exists and the test must
    // free it.
    delete object;
}

TEST(STDMTRefCountedObject, CountsStayExactAcrossThreads)
{
    int deletions = 0;
    auto *object = new Counted(deletions);
    // This held reference keeps the count at 1 or above while the threads churn, so no pair can
    // delete the object early.
    object->add_ref();
    auto churn = [object] {
        for (int i = 0; i < 10000; ++i) {
            object->add_ref();
            object->release();
        }
    };
    std::thread a(churn), b(churn);
    a.join();
    b.join();
    EXPECT_EQ(deletions, 0);
    object->release();
    EXPECT_EQ(deletions, 1);
}

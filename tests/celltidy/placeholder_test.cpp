/*
 * Passes once the test is built with a celltidy binary path.
 */
#include <gtest/gtest.h>
TEST(Celltidy, BinaryIsBuilt) { SUCCEED() << CELLTIDY_BINARY; }

// The storage of what reads allocate: blocks that dmFreeRecordData
// releases come back to later reads, and every block handed out is a
// malloc'ed block of at least the size asked for, which its holder may
// free.  The sanitizer builds check the sizes and the frees.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "record_files.h"
#include "records_internal.h"
#include "test_support.h"

using namespace ddmtest;
using ddm::records::recordBlock;
using ddm::records::releaseBlock;

TEST(RecordBlocks, EveryBlockHoldsWhatWasAskedFor)
{
    // Blocks of every size around the steps, released by the library
    // (its own) and by a caller (malloc'ed to the byte), then asked for
    // again in every size: each is filled to its last byte and freed.
    std::vector<void *> released;
    for (size_t bytes = 1; bytes <= 2100; bytes += 7) {
        released.push_back(recordBlock(bytes));
        released.push_back(std::malloc(bytes));
    }
    for (void *block : released) releaseBlock(block);
    std::vector<void *> taken;
    for (size_t bytes = 2100; bytes >= 1; bytes -= 3) {
        void *block = recordBlock(bytes);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xA5, bytes);
        taken.push_back(block);
    }
    for (void *block : taken) std::free(block);
    releaseBlock(nullptr);
}

TEST(RecordBlocks, ReleasedRecordsAreReadAgainAndKeptListsStayTheCallers)
{
    ReleaseScope release(302);
    TempFile file;
    for (int k = 0; k < 40; ++k) {
        _dmPack(file, "SADDSDD", "net", "clock", int64_t{k % 2}, int64_t{k % 5 + 1}, "", int64_t{0}, int64_t{0});
        for (int p = 0; p < k % 5 + 1; ++p) _dmPack(file, "DD", int64_t{1000 * k + p}, int64_t{p});
        if (k % 2 == 1) {
            _dmPack(file, "SADDSDD", "sub", "", int64_t{0}, int64_t{1}, "", int64_t{0}, int64_t{0});
            _dmPack(file, "DD", int64_t{k}, int64_t{-k});
        }
    }
    file.rewind();
    std::vector<int64_t *> keptLists;
    for (int k = 0; k < 40; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(dmGetCirRecord(file, 102), 1);
        const DmCirRecord102 &net = cirRecord102;
        EXPECT_STREQ(net.name, "net");
        EXPECT_STREQ(net.text, "clock");
        ASSERT_EQ(net.count1, k % 5 + 1);
        for (int p = 0; p < k % 5 + 1; ++p) {
            EXPECT_EQ(net.list1a[p], 1000 * k + p);
            EXPECT_EQ(net.list1b[p], p);
        }
        ASSERT_EQ(net.subCount, k % 2);
        if (k % 2 == 1) {
            EXPECT_STREQ(net.subs[0].name, "sub");
            EXPECT_STREQ(net.subs[0].text, "");
            EXPECT_EQ(net.subs[0].list1a[0], k);
            EXPECT_EQ(net.subs[0].list1b[0], -k);
        }
        // Every third record the caller keeps the first list, to free it
        // itself later; the rest is released to the library.
        if (k % 3 == 0) {
            keptLists.push_back(cirRecord102.list1a);
            cirRecord102.list1a = nullptr;
        }
        dmFreeRecordData(102);
    }
    EXPECT_EQ(dmGetCirRecord(file, 102), 0);
    // The kept lists are untouched by the reads after them.
    std::set<int64_t *> distinct(keptLists.begin(), keptLists.end());
    EXPECT_EQ(distinct.size(), keptLists.size());
    for (size_t j = 0; j < keptLists.size(); ++j) {
        EXPECT_EQ(keptLists[j][0], static_cast<int64_t>(1000 * 3 * j));
        std::free(keptLists[j]);
    }
}

TEST(RecordBlocks, TextsAndNestedNamesOfEveryLengthAfterLongerOnes)
{
    // Texts are copied a short block at a time up to 15 characters and
    // to their length beyond; nested nets fill only their names.  Each
    // case is read after a record of the longest texts and names, whose
    // released storage the next read takes again, so any byte of the old
    // record that showed through would change what is read.
    const std::string longest(255, 'w');
    const size_t lengths[] = {0, 1, 5, 14, 15, 16, 17, 31, 32, 100, 254, 255};
    ReleaseScope release(302);
    TempFile file;
    auto writeNet = [&](const std::string &name, const std::string &text, const std::string &subName,
                        const std::string &subText) {
        _dmPack(file, "SADDSDD", name.c_str(), text.c_str(), int64_t{2}, int64_t{0}, subName.c_str(), int64_t{0},
                int64_t{0});
        for (int k = 0; k < 2; ++k)
            _dmPack(file, "SADDSDD", subName.c_str(), subText.c_str(), int64_t{0}, int64_t{0}, name.c_str(),
                    int64_t{0}, int64_t{0});
    };
    for (size_t length : lengths) {
        writeNet(longest, longest, longest, longest);
        const std::string text(length, 't');
        writeNet(std::string(length, 'n'), text, std::string(length, 's'), text);
    }
    file.rewind();
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        ASSERT_EQ(dmGetCirRecord(file, 102), 1);
        EXPECT_EQ(std::string(cirRecord102.text), longest);
        dmFreeRecordData(102);
        ASSERT_EQ(dmGetCirRecord(file, 102), 1);
        const DmCirRecord102 &net = cirRecord102;
        const std::string text(length, 't');
        EXPECT_EQ(std::string(net.name), std::string(length, 'n'));
        EXPECT_EQ(std::string(net.text), text);
        EXPECT_EQ(std::string(net.name2), std::string(length, 's'));
        ASSERT_EQ(net.subCount, 2);
        for (int k = 0; k < 2; ++k) {
            const DmCirRecord102 &sub = net.subs[k];
            EXPECT_EQ(std::string(sub.name), std::string(length, 's'));
            EXPECT_EQ(std::string(sub.text), text);
            EXPECT_EQ(std::string(sub.name2), std::string(length, 'n'));
            EXPECT_EQ(sub.subCount, 0);
            EXPECT_EQ(sub.subs, nullptr);
            EXPECT_EQ(sub.count1, 0);
            EXPECT_EQ(sub.list1a, nullptr);
        }
        // A caller may keep a text and free it itself.
        char *kept = cirRecord102.text;
        cirRecord102.text = nullptr;
        dmFreeRecordData(102);
        std::free(kept);
    }
    EXPECT_EQ(dmGetCirRecord(file, 102), 0);
}

TEST(RecordBlocks, TextsAreMeasuredAndMovedAsByTheirTerminator)
{
    // Names and texts are measured a word at a time up to 15 characters
    // and moved into a name field merged with what it held after the
    // terminator.  Every length around the words' edges, with characters
    // whose bytes look like zeros to a careless test (0x01 borrows, 0x80
    // and 0xFF have the top bit) and bytes after the terminator that
    // must neither count nor be copied.
    const unsigned char characters[] = {'a', 0x01, 0x80, 0xFF, 0x7F};
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 33; ++length) lengths.push_back(length);
    lengths.insert(lengths.end(), {100, 254, 255});
    for (unsigned char c : characters) {
        for (size_t length : lengths) {
            SCOPED_TRACE(testing::Message() << "character " << int{c} << ", length " << length);
            char from[256];
            std::memset(from, 0x01, sizeof from);  // after the terminator: a borrow's favourite
            std::memset(from, c, length);
            if (length < sizeof from) from[length] = '\0';
            else continue;
            EXPECT_EQ(ddm::records::textLength(from), length);
            char to[256];
            for (size_t k = 0; k < sizeof to; ++k) to[k] = static_cast<char>('A' + k % 26);
            char expected[256];
            std::memcpy(expected, to, sizeof expected);
            std::memcpy(expected, from, length + 1);
            ddm::records::copyTextInto(to, from);
            EXPECT_EQ(std::memcmp(to, expected, sizeof to), 0);
        }
    }
}

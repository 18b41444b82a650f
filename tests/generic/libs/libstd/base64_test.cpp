/*
 * Tests the library's base64 coding: the RFC 4648 vectors, round trips of every byte value at each
 * length remainder, the filename variant, pad characters inside the text, the error messages, and
 * decoding from several threads at once. Every decode goes into a byte area, which the helpers
 * turn back into a string for comparison.
 */
#include "libstd/base64.h"

#include "libstd/STDException.h"
#include "test_support.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace libstd;
using libstdtest::message_of;

namespace {

// Copies the area's bytes unchanged, so zero bytes and bytes above 0x7f take part in the
// comparison.
std::string text_of(const STDByteArea &area)
{
    return std::string(reinterpret_cast<const char *>(area.data()), area.length());
}

// Decodes into a new empty area, so only this call's bytes are returned; a decoding error
// propagates to the caller.
std::string decoded(std::string_view text)
{
    STDByteArea area;
    base64_decode(text, area);
    return text_of(area);
}

}  // namespace

TEST(Base64, RfcTestVectors)
{
    const struct {
        std::string bytes, encoded;
    } vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto &v : vectors) {
        EXPECT_EQ(base64_encode(v.bytes.data(), v.bytes.size()), v.encoded) << v.bytes;
        EXPECT_EQ(decoded(v.encoded), v.bytes) << v.encoded;
    }
    STDByteArea area;
    area.append(reinterpret_cast<const unsigned char *>("abc"), 3);
    EXPECT_EQ(base64_encode(area), "YWJj");
}

TEST(Base64, EveryByteValueRoundTrips)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    // Dropping 0 to 4 leading bytes gives lengths 256, 255, 254, 253 and 252, which leave
    // remainders 1, 0, 2, 1 and 0 modulo 3, so the round trip covers two pads, one pad and no pad.
    for (size_t n = 0; n <= 4; ++n) {
        const std::string part = bytes.substr(n);
        EXPECT_EQ(decoded(base64_encode(part.data(), part.size())), part);
    }
}

TEST(Base64, FileNameVariantSwapsSlashAndPad)
{
    // The bits of 0xff 0xff split into the 6-bit values 63, 63 and 60, giving "//8" plus one pad.
    // The filename variant writes '-' for 63 and '_' for the pad.
    const unsigned char slashes[] = {0xff, 0xff};
    EXPECT_EQ(base64_encode(slashes, 2), "//8=");
    EXPECT_EQ(base64_encode_filename(slashes, 2), "--8_");
    // The bits of 0xfb 0xef give 62, 62 and 60, so only the pad differs between the variants and
    // '+' is kept.
    const unsigned char pluses[] = {0xfb, 0xef};
    EXPECT_EQ(base64_encode(pluses, 2), "++8=");
    EXPECT_EQ(base64_encode_filename(pluses, 2), "++8_");

    STDByteArea area;
    base64_decode_filename("--8_", area);
    EXPECT_EQ(text_of(area), "\xff\xff");
    // The standard characters are still accepted.
    base64_decode_filename("//8=", area);
    EXPECT_EQ(text_of(area), "\xff\xff");
}

TEST(Base64, PadInsideTheTextCountsAsZero)
{
    EXPECT_EQ(decoded("YQ==YQ=="), "aa");
    EXPECT_EQ(decoded("YWI="), "ab");
    // The leading '=' is read as the value 0 and 'A' is also 0, so the one byte that the trailing
    // "==" allows is 0x00.
    EXPECT_EQ(decoded("=A=="), std::string(1, '\0'));
}

TEST(Base64, Errors)
{
    const struct {
        std::string text, message;
    } cases[] = {
        {"YWJjZ", "Base64 stream has invalid size."},
        {"YW*j", "Invalid character 0x2a in base64 stream."},
        {"YW\tj", "Invalid character 0x9 in base64 stream."},
        {"YWJ\xff", "Invalid character 0xff in base64 stream."},
        {std::string("Y\0Jj", 4), "Invalid character 0x0 in base64 stream."},
        {"-WJj", "Invalid character 0x2d in base64 stream."},
        {"Y*-j", "Invalid character 0x2a in base64 stream."},  // the first bad one is named
    };
    // Each case decodes into a fresh area. The message names the character in lowercase hex
    // without leading zeros, so a tab gives 0x9. A '-' is rejected by the standard decoder.
    for (const auto &c : cases) {
        STDByteArea area;
        EXPECT_EQ(message_of([&] { base64_decode(c.text, area); }), c.message) << c.text;
    }
}

TEST(Base64, ErrorsLeaveWhatWasDecoded)
{
    STDByteArea area;
    area.append(reinterpret_cast<const unsigned char *>("old"), 3);
    // The length check fails before the area is touched, so "old" stays.
    EXPECT_EQ(message_of([&] { base64_decode("abc", area); }), "Base64 stream has invalid size.");
    EXPECT_EQ(text_of(area), "old");
    // The first quartet replaces the area's contents with "abc" before '*' is reached, and the
    // error keeps those bytes.
    EXPECT_EQ(message_of([&] { base64_decode("YWJjYW*j", area); }),
              "Invalid character 0x2a in base64 stream.");
    EXPECT_EQ(text_of(area), "abc");
}

// The decoding table is filled by whichever thread decodes first; threads
// that start together must all see it whole.  (Run under ThreadSanitizer
// in CI; every test runs in a process of its own, so the table starts
// empty here.)
TEST(Base64, FirstUseFromManyThreads)
{
    // Twenty bytes are six full groups plus two bytes, so the text is 28 characters ending in one
    // '='.
    const std::string text = base64_encode("Many threads at once", 20);
    std::vector<std::thread> threads;
    // The vector is sized before any thread starts, and each thread writes only its own slot; the
    // results are read only after every join.
    std::vector<std::string> results(8);
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] { results[t] = decoded(text); });
    for (auto &thread : threads) thread.join();
    for (const std::string &result : results) EXPECT_EQ(result, "Many threads at once");
}

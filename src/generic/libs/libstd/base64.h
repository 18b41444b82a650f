// Base64 (the RFC 4648 alphabet with "=" as pad character) and a variant of
// our own that is safe in file names: "/" becomes "-" and "=" becomes "_",
// while "+" stays.
//
// Decoding is strict about the length (a multiple of 4) and about the
// characters (the alphabet and "="), but a "=" counts as the value 0
// wherever it stands; it only shortens the output of the group it ends.
#ifndef LIBSTD_BASE64_H
#define LIBSTD_BASE64_H

#include <cstddef>
#include <string>
#include <string_view>

#include "libstd/STDArea.h"

namespace libstd {

using STDByteArea = STDArea<unsigned char>;

std::string base64_encode(const void *bytes, size_t n);
std::string base64_encode(const STDByteArea &bytes);
std::string base64_encode_filename(const void *bytes, size_t n);

// Replace the area's contents with the decoded bytes.  Throw
// "Base64 stream has invalid size." (the area is left as it was) or
// "Invalid character 0x<hex> in base64 stream." (the area holds what the
// groups before the bad one decoded to).
void base64_decode(std::string_view text, STDByteArea &area);
void base64_decode_filename(std::string_view text, STDByteArea &area);

}  // namespace libstd

#endif

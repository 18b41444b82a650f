#include "libval/VALValueIO.h"

#include "libstd/STDException.h"

namespace libval {

VALValueWriter::~VALValueWriter() = default;

VALValueReader::~VALValueReader() = default;

char decode_escape(const char *&p)
{
    const char c = *p++;
    switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case '0': {
        unsigned value = 0;
        for (; *p >= '0' && *p <= '7'; ++p) value = (value * 8 + static_cast<unsigned>(*p - '0')) & 0xff;
        return static_cast<char>(value);
    }
    default: return c;  // \" and \\ included
    }
}

bool read_compact_string(const char *&position, std::string &new_rep)
{
    STD_ASSERT(new_rep.size() == 0);
    const char *p = position;
    if (*p != '"') return false;
    for (++p; *p != '"';) {
        if (*p == '\0') return false;
        if (*p == '\\') {
            if (*++p == '\0') return false;
            new_rep += decode_escape(p);
        } else {
            new_rep += *p++;
        }
    }
    position = p + 1;
    return true;
}

}  // namespace libval

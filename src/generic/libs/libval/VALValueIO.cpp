/*
 * Implements the guards of the compact form, the cycle check on the path of open containers and
 * the depth limits held by Nesting while a container's children are written or read, and it
 * decodes escapes and quoted string literals.
 */
#include "libval/VALValueIO.h"

#include "libstd/STDException.h"

namespace libval {

namespace {

const char contains_itself[] = "A value that contains itself cannot be written.";

}  // namespace

void VALOpenContainers::enter(const VALAllocator *container)
{
    // When the path first reaches watched_depth, the whole path is copied into the set. From then
    // on, each check is a set lookup, and a container already on the path throws.
    if (!_watching && _path.size() >= watched_depth) {
        _watching = true;
        for (const VALAllocator *c : _path)
            if (!_on_path.insert(c).second) throw libstd::STDException(contains_itself);
    }
    if (_watching && !_on_path.insert(container).second) throw libstd::STDException(contains_itself);
    _path.push_back(container);
}

void VALOpenContainers::leave()
{
    // Once watching has started it stays on, even when the path grows short again.
    if (_watching) _on_path.erase(_path.back());
    _path.pop_back();
}

VALValueWriter::~VALValueWriter() = default;

VALValueWriter::Nesting::Nesting(VALValueWriter &writer, const VALAllocator *container) : _writer(writer)
{
    // Checked before enter(), so a container that would be the 1001st open one throws.
    if (writer.open.depth() >= max_compact_nesting_depth)
        throw libstd::STDException("A value nested more than " + std::to_string(max_compact_nesting_depth) +
                                   " levels deep cannot be written.");
    writer.open.enter(container);
}

VALValueReader::~VALValueReader() = default;

VALValueReader::Nesting::Nesting(VALValueReader &reader) : _reader(reader)
{
    if (reader.depth >= max_compact_nesting_depth)
        throw libstd::STDException("A value nested more than " + std::to_string(max_compact_nesting_depth) +
                                   " levels deep cannot be read.");
    ++reader.depth;
}

char decode_escape(const char *&p)
{
    const char c = *p++;
    switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case '0': {
        unsigned value = 0;
        // Octal digits accumulate modulo 256, so \0400 reads 4, 32, then 256, which is masked to
        // 0.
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
    // Position moves only on success; on false it is left at the opening quote.
    position = p + 1;
    return true;
}

}  // namespace libval

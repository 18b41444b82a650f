#include "libval/read.h"

#include <vector>

namespace libval {

using libstd::raise_text_error;
using libstd::skip_blanks;
using libstd::STDTextIterator;

namespace {

const char read_error[] = "Read error.";
const char list_enclosing[] = "A list should be enclosed within '{' and '}'.";
const char mapping_enclosing[] = "A mapping should be enclosed within `{(' and `)}'.";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Blanks, then the next character, which must exist.
char next_character(STDTextIterator &it)
{
    skip_blanks(it);
    if (it.at_end()) raise_text_error(it, read_error);
    return *it.position;
}

const reading::ContainerClass &generic_list_class = reading::ClassOf<VALGenericList>::value;
const reading::ContainerClass &generic_mapping_class = reading::ClassOf<VALGenericMapping>::value;

// One reading of a value, container by container.  The containers still
// open are on a stack, the innermost on top; a complete value is handed to
// the container on top, which then either closes (and is itself a complete
// value) or expects its next child.
class NotationReader {
public:
    explicit NotationReader(STDTextIterator &it) : it(it) {}

    // Reads any value.
    VALAllocator *read_value() { return finish(start_value()); }

    // Reads a container of the class, which must be the next thing in the
    // text.
    VALAllocator *read_container(const reading::ContainerClass &container_class)
    {
        if (next_character(it) != '{') raise_text_error(it, enclosing_message(container_class));
        if (!container_class.is_mapping) return finish(open_list(container_class));
        ++it.position;
        if (it.at_end()) raise_text_error(it, read_error);
        if (*it.position != '(') raise_text_error(it, mapping_enclosing);
        --it.position;
        return finish(open_mapping(container_class));
    }

private:
    struct Open {
        VALAllocator *container;
        const reading::ContainerClass *container_class;
        VALAllocator *key;  // of a mapping, once read and until its value is
    };

    static const char *enclosing_message(const reading::ContainerClass &container_class)
    {
        return container_class.is_mapping ? mapping_enclosing : list_enclosing;
    }

    // Reads values until the first one read is complete.  `value` is a
    // complete value, or null when a container has just been opened.
    VALAllocator *finish(VALAllocator *value)
    {
        for (;;) {
            while (value == nullptr) value = start_child();
            if (open.empty()) return value;
            value = give_child(value);
        }
    }

    // The start of any value, after blanks: a string or an integer, read
    // whole; an empty container; or the opening of a container (null).
    VALAllocator *start_value()
    {
        const char c = next_character(it);
        if (c == '"') return new VALString(parse_string_bytes(it));
        if (c == '+' || c == '-' || is_digit(c)) return new VALInteger(parse_integer_value(it));
        if (c == '{') return it.position[1] == '(' ? open_mapping(generic_mapping_class) : open_list(generic_list_class);
        raise_text_error(it, "Unrecognized value.");
    }

    // The next child of the container on top: a key, an element or a value.
    VALAllocator *start_child()
    {
        const Open &top = open.back();
        const reading::ChildReader reader = top.container_class->is_mapping && top.key == nullptr
                                                ? top.container_class->key_reader
                                                : top.container_class->child_reader;
        return reader == nullptr ? start_value() : reader(it);
    }

    // At "{", with the class's checks done.
    VALAllocator *open_list(const reading::ContainerClass &container_class)
    {
        enter();
        ++it.position;
        if (next_character(it) == '}') {
            ++it.position;
            return container_class.create();
        }
        open.push_back({container_class.create(), &container_class, nullptr});
        return nullptr;
    }

    // At "{(".
    VALAllocator *open_mapping(const reading::ContainerClass &container_class)
    {
        enter();
        it.position += 2;
        if (next_character(it) == ')') {
            close_mapping();
            return container_class.create();
        }
        open.push_back({container_class.create(), &container_class, nullptr});
        return nullptr;
    }

    void enter()
    {
        if (open.size() >= max_nesting_depth) raise_text_error(it, read_error);
    }

    // At ")": steps past it and the "}" that must follow at once.
    void close_mapping()
    {
        ++it.position;
        if (it.at_end()) raise_text_error(it, read_error);
        if (*it.position != '}') raise_text_error(it, mapping_enclosing);
        ++it.position;
    }

    // Hands a complete child to the container on top; answers the container
    // when that closes it, else null.
    VALAllocator *give_child(VALAllocator *child)
    {
        Open &top = open.back();
        const reading::ContainerClass &container_class = *top.container_class;
        char c;
        if (!container_class.is_mapping) {
            container_class.add(top.container, nullptr, child);
            c = next_character(it);
            if (c == '}') {
                ++it.position;
                return close();
            }
        } else if (top.key == nullptr) {
            top.key = child;
            if (next_character(it) != ':') raise_text_error(it, "");
            ++it.position;
            next_character(it);
            return nullptr;
        } else {
            container_class.add(top.container, top.key, child);
            top.key = nullptr;
            c = next_character(it);
            if (c == ')') {
                close_mapping();
                return close();
            }
        }
        if (c != ',') raise_text_error(it, read_error);
        ++it.position;
        return nullptr;
    }

    VALAllocator *close()
    {
        VALAllocator *container = open.back().container;
        open.pop_back();
        return container;
    }

    STDTextIterator &it;
    std::vector<Open> open;
};

}  // namespace

VALRef<VALAllocator> parse_value(STDTextIterator &it) { return VALRef<VALAllocator>(NotationReader(it).read_value()); }

std::string parse_string_bytes(STDTextIterator &it)
{
    if (next_character(it) != '"') raise_text_error(it, "A string literal was expected.");
    std::string bytes;
    const char *p = ++it.position;
    for (;;) {
        // The plain bytes up to the next one that needs a look.
        const char *run = p;
        while (*p != '"' && *p != '\\' && *p != '\n' && *p != '\0') ++p;
        bytes.append(run, p);
        it.position = p;
        switch (*p) {
        case '"': it.position = p + 1; return bytes;
        case '\0': return bytes;  // an unterminated literal ends with the text
        case '\n': raise_text_error(it, "Unexpected newline in string literal.");
        default: break;
        }
        ++p;  // the backslash
        if (*p == '\0') {
            it.position = p;
            raise_text_error(it, read_error);
        }
        if (*p == '\n') ++it.line;
        bytes += decode_escape(p);
    }
}

VALRef<VALString> parse_string(STDTextIterator &it) { return VALRef<VALString>(new VALString(parse_string_bytes(it))); }

int64_t parse_integer_value(STDTextIterator &it)
{
    bool negative = false;
    const char c = next_character(it);
    if (c == '+' || c == '-') {
        negative = c == '-';
        ++it.position;
    }
    if (!is_digit(*it.position)) raise_text_error(it, read_error);
    // Unsigned arithmetic wraps around where a signed one would be undefined.
    uint64_t value = 0;
    for (; is_digit(*it.position); ++it.position) value = value * 10 + static_cast<uint64_t>(*it.position - '0');
    return static_cast<int64_t>(negative ? 0 - value : value);
}

VALRef<VALInteger> parse_integer(STDTextIterator &it) { return VALRef<VALInteger>(new VALInteger(parse_integer_value(it))); }

namespace reading {

VALAllocator *read_container(STDTextIterator &it, const ContainerClass &container_class)
{
    return NotationReader(it).read_container(container_class);
}

VALAllocator *read_string_child(STDTextIterator &it) { return new VALString(parse_string_bytes(it)); }

VALAllocator *read_integer_child(STDTextIterator &it) { return new VALInteger(parse_integer_value(it)); }

}  // namespace reading

}  // namespace libval

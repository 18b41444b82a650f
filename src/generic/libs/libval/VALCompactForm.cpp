/*
 * Writes and reads values in a compact text form in which each child shows its class. The writer
 * prefixes a list or mapping with its registered class name and then calls the child's own save.
 * The reader picks a class from the first characters, creates an empty object of it and lets that
 * object's load consume the rest. Containers call read_child again for each of their children.
 */
#include "libval/VALCompactForm.h"

#include "libstd/STDException.h"
#include "libval/VALStoredClass.h"

#include <cstring>

namespace libval {

namespace {

// The marker for a null child. Comparisons use sizeof minus one so the terminating zero is not
// matched, which means exactly five characters are compared and skipped.
const char null_child[] = "#NULL";

bool is_name_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A new empty object of the class whose form begins at p, or null.
VALAllocator *create_for(const char *&p)
{
    // Strings and integers are recognised by their first character alone, and p is not advanced,
    // because their own load reads the quote or the sign.
    if (*p == '"') return descriptor_of<VALString>().create();
    if (*p == '-' || (*p >= '0' && *p <= '9')) return descriptor_of<VALInteger>().create();
    const char *name = p;
    while (is_name_character(*p)) ++p;
    // An empty name, or one not directly followed by "{", is not a container form; the caller
    // works on a copy of the position, so the advanced p is discarded.
    if (p == name || *p != '{') return nullptr;
    const VALStoredClassBase *found = find_class(std::string_view(name, static_cast<size_t>(p - name)));
    if (found == nullptr) return nullptr;
    // Only containers are written with their names; the bare classes have
    // no compact form at all.
    const VALClassKind kind = found->kind();
    if (kind != VALClassKind::list && kind != VALClassKind::mapping) return nullptr;
    return found->create();
}

}  // namespace

void VALCompactWriter::write_child(VALAllocator *const *, const VALAllocator *child)
{
    if (child == nullptr) {
        text += null_child;
        return;
    }
    const VALClassKind kind = kind_of(*child);
    // For example, a list is written as its class name followed directly by "{...}"; integers and
    // strings get no prefix.
    if (kind == VALClassKind::list || kind == VALClassKind::mapping) text += child->stored_class()->name();
    child->save(*this);
}

bool VALCompactReader::read_child(VALAllocator **slot)
{
    // strncmp stops at the text's terminator, so text shorter than the marker never matches.
    if (std::strncmp(position, null_child, sizeof null_child - 1) == 0) {
        position += sizeof null_child - 1;
        *slot = nullptr;
        return true;
    }
    const char *p = position;
    VALAllocator *child = create_for(p);
    if (child == nullptr) return false;
    // On success the position moves only past the class name, leaving "{" for the child's load.
    position = p;
    *slot = child;
    return child->load(*this);
}

std::string save_value(const VALAllocator *value)
{
    VALCompactWriter writer;
    // There is no enclosing container, so the slot is null.
    writer.write_child(nullptr, value);
    return std::move(writer.text);
}

VALRef<VALAllocator> load_value(const char *&position)
{
    VALAllocator *value = nullptr;
    VALCompactReader reader(position);
    // False means no child began at the position; failures inside a child are thrown by that
    // child's load.
    if (!reader.read_child(&value)) throw libstd::STDException("Invalid value.");
    return VALRef<VALAllocator>(value);
}

}  // namespace libval

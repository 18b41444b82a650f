#include "traversal.h"

#include "libstd/notation.h"
#include "libval/VALInteger.h"
#include "libval/VALStoredClass.h"
#include "libval/VALString.h"
#include "libval/VALValueIO.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <sstream>
#include <typeinfo>
#include <utility>

namespace libval {

namespace {

class ChildGatherer : public VALCollector {
public:
    explicit ChildGatherer(std::vector<const VALAllocator *> &children) : _children(children) {}
    void visit(VALAllocator **slot) override { _children.push_back(*slot); }

private:
    std::vector<const VALAllocator *> &_children;
};

bool is_container(VALClassKind kind) { return kind == VALClassKind::list || kind == VALClassKind::mapping; }

// ---------------------------------------------------------------------------
// Orders.  Comparing two values is a walk over pairs in the order the
// comparison would recurse: each pair is decided by its class, its size or
// its own contents, or else its children's pairs are compared first to
// last.  The first pair that is not equal decides.

struct ComparisonWalk {
    bool deep;
    std::vector<std::pair<const VALAllocator *, const VALAllocator *>> pending;  // next on top
    std::vector<const VALAllocator *> left_children;
    std::vector<const VALAllocator *> right_children;
};

// Compares a pair as far as it can be without its children: answers the
// order when the pair decides it, and otherwise 0, with the children's
// pairs (if any) pushed for later.  Children follow the child rule: nulls
// first, and stored terms by address unless the walk is deep.
int compare_pair(const VALAllocator *a, const VALAllocator *b, bool children, ComparisonWalk &walk)
{
    if (a == b) return 0;
    if (children) {
        if (a == nullptr) return -1;
        if (b == nullptr) return 1;
        if (!walk.deep && a->is_term_stored() && b->is_term_stored())
            return std::less<const VALAllocator *>()(a, b) ? -1 : 1;
    }
    if (!same_class(*a, *b)) return class_order(*a, *b);
    if (!is_container(kind_of(*a))) return walk.deep ? a->compare_deep(b) : a->compare(b);

    children_of(*a, walk.left_children);
    children_of(*b, walk.right_children);
    const size_t n = walk.left_children.size();
    if (n != walk.right_children.size()) return n < walk.right_children.size() ? -1 : 1;
    for (size_t i = n; i-- > 0;) walk.pending.emplace_back(walk.left_children[i], walk.right_children[i]);
    return 0;
}

// ---------------------------------------------------------------------------
// Text forms.  The containers being written are a stack of frames, each
// with its children (for a mapping: key, value, key, value, ...) and the
// next one to write.  Children without children of their own are written
// at once; a container child gets a frame on top.  The text is gathered in
// a buffer and written to the stream in large pieces.

enum class Form { notation, display };

using Entries = std::vector<std::pair<const VALAllocator *, const VALAllocator *>>;

// Puts the entries of a mapping (key, value, key, value, ...) in the order
// of their keys by compare_deep(), a null key first.  `entries` is room to
// sort them in.
void sort_entries(std::vector<const VALAllocator *> &children, Entries &entries)
{
    entries.clear();
    for (size_t i = 0; i + 1 < children.size(); i += 2) entries.emplace_back(children[i], children[i + 1]);
    // Keys are distinct terms, so no two are equal in this order.
    std::sort(entries.begin(), entries.end(), [](const auto &x, const auto &y) {
        if (x.first == nullptr || y.first == nullptr) return x.first == nullptr && y.first != nullptr;
        // String keys, the common case, without a virtual call.
        if (typeid(*x.first) == typeid(VALString) && typeid(*y.first) == typeid(VALString))
            return static_cast<const VALString *>(x.first)->text() < static_cast<const VALString *>(y.first)->text();
        return x.first->compare_deep(y.first) < 0;
    });
    children.clear();
    for (const auto &[key, value] : entries) {
        children.push_back(key);
        children.push_back(value);
    }
}

class FormWriter {
public:
    // Writes into `text`; with a stream, passes the text on to it as it
    // grows and at the end.
    FormWriter(std::string &text, std::ostream *out, Form form, bool sorted)
        : _text(text), _out(out), _form(form), _sorted(sorted)
    {
    }

    void write(const VALAllocator &root)
    {
        write_value(&root);
        while (_depth > 0) {
            Frame &frame = _frames[_depth - 1];
            if (frame.next == frame.children.size()) {
                _text += frame.closing;
                _open.leave();
                --_depth;
                continue;
            }
            const size_t i = frame.next++;
            if (i > 0) _text += frame.is_mapping && i % 2 == 1 ? ':' : ',';
            write_value(frame.children[i]);  // may add a frame and move this one
            if (_out != nullptr && _text.size() >= flush_size) flush();
        }
        flush();
    }

private:
    static constexpr size_t flush_size = 1 << 16;

    struct Frame {
        std::vector<const VALAllocator *> children;  // kept for the next container at this depth
        size_t next;
        bool is_mapping;
        const char *closing;
    };

    void flush()
    {
        if (_out == nullptr) return;
        _out->write(_text.data(), static_cast<std::streamsize>(_text.size()));
        _text.clear();
    }

    // Writes a value that has no children, or opens a container and gives
    // it a frame.
    void write_value(const VALAllocator *value)
    {
        if (value == nullptr) {
            _text += "#NULL";
            return;
        }
        const VALClassKind kind = kind_of(*value);
        if (!is_container(kind)) {
            write_scalar(*value, kind);
            return;
        }
        // A container met again inside itself would be written for ever.
        _open.enter(value);
        if (_depth == _frames.size()) _frames.emplace_back();
        Frame &frame = _frames[_depth++];
        children_of(*value, frame.children);
        frame.next = 0;
        frame.is_mapping = kind == VALClassKind::mapping;
        const bool parenthesised = frame.is_mapping && _form == Form::notation;
        if (parenthesised && _sorted) sort_entries(frame.children, _entries);
        _text += parenthesised ? "{(" : "{";
        frame.closing = parenthesised ? ")}" : "}";
    }

    void write_scalar(const VALAllocator &value, VALClassKind kind)
    {
        if (kind == VALClassKind::string) {
            const std::string_view text = static_cast<const VALString &>(value).text();
            if (_form == Form::notation)
                libstd::append_quoted(_text, text);
            else
                _text += text;
        } else if (kind == VALClassKind::integer) {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits,
                                           static_cast<const VALInteger &>(value).value()).ptr;
            _text.append(digits, end);
        } else if (_form == Form::notation) {
            std::ostringstream printed;
            value.print(printed, _sorted);
            _text += printed.str();
        } else {
            _text += value.to_string();
        }
    }

    std::string &_text;
    std::ostream *_out;
    Form _form;
    bool _sorted;
    std::vector<Frame> _frames;  // the first _depth are open
    size_t _depth = 0;
    Entries _entries;
    VALOpenContainers _open;
};

}  // namespace

void children_of(const VALAllocator &value, std::vector<const VALAllocator *> &children)
{
    children.clear();
    ChildGatherer gatherer(children);
    // Visiting hands out writable slots; the gatherer only reads them.
    const_cast<VALAllocator &>(value).visit_children(gatherer);
}

int compare_values(const VALAllocator &left, const VALAllocator &right, bool deep)
{
    ComparisonWalk walk{deep, {}, {}, {}};
    int order = compare_pair(&left, &right, false, walk);
    while (order == 0 && !walk.pending.empty()) {
        const auto [a, b] = walk.pending.back();
        walk.pending.pop_back();
        order = compare_pair(a, b, true, walk);
    }
    return order;
}

void write_notation(std::ostream &out, const VALAllocator &value, bool sorted)
{
    std::string text;
    FormWriter(text, &out, Form::notation, sorted).write(value);
}

std::string display_form(const VALAllocator &value)
{
    std::string text;
    FormWriter(text, nullptr, Form::display, false).write(value);
    return text;
}

}  // namespace libval

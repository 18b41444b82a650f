// The compact form of lists, mappings and whole values, and writing values
// that nest too deep or contain themselves.
#include "libval/VALCompactForm.h"

#include "test_values.h"

#include <cstdint>
#include <functional>

using namespace valtest;
using libstdtest::message_of;

namespace {

using CompactTest = ValuesTest;

// The class names the compact form writes in front of a generic list and a generic mapping,
// exactly as the expected strings use them.
const std::string generic_list_name = "N6libval7VALListINS_20VALAllocatorTemplateImEES2_EE";
const std::string generic_mapping_name = "N6libval10VALMappingINS_20VALAllocatorTemplateImEES2_S2_EE";

// Loads the text into a new object of class T with the compact reader:
// the object's notation, sorted, or the error message; and what is left
// of the text.
template <class T>
std::string loaded_leaving(const std::string &text, std::string *rest)
{
    // load advances position through the reader. rest receives what was left unread. Success
    // prints the value sorted; failure gives "error: " and the message. EXPECT_TRUE also checks
    // that load returns true when nothing is thrown.
    VALRef<T> value(new T);
    const char *position = text.c_str();
    VALCompactReader reader(position);
    const std::string error = message_of([&] { EXPECT_TRUE(value->load(reader)); });
    if (rest != nullptr) *rest = position;
    return error == "(no exception)" ? printed(*value, true) : "error: " + error;
}

template <class T>
std::string loaded(const std::string &text)
{
    return loaded_leaving<T>(text, nullptr);
}

// Builds depth lists, each the only child of the one above it. A depth of 1 gives a single empty
// list. The caller owns the outermost list.
VALGenericList *nested_lists(size_t depth)
{
    auto *outer = new VALGenericList;
    VALGenericList *inner = outer;
    for (size_t i = 1; i < depth; ++i) {
        auto *next = new VALGenericList;
        inner->append(next);
        inner = next;
    }
    return outer;
}

}  // namespace

TEST_F(CompactTest, SaveWritesEachChildWithItsClass)
{
    // The null child is written #NULL, and the zero byte as \00. Nested lists carry their own
    // class name, just as the top one does.
    VALRef<VALAllocator> value(list({num(-1), str(std::string("\0", 1)), nullptr, list({})}));
    EXPECT_EQ(save_value(value.get()),
              generic_list_name + R"({-1,"\00",#NULL,)" + generic_list_name + "{}}");

    VALRef<VALAllocator> one_entry(mapping({{str("k"), num(2)}}));
    EXPECT_EQ(save_value(one_entry.get()), generic_mapping_name + R"({"k":2})");
    EXPECT_EQ(save_value(nullptr), "#NULL");
}

// Every error of the compact form of lists and mappings, and the typed
// children's checks.
TEST_F(CompactTest, LoadMessages)
{
    // Used as an element, a nested generic list needs its class name in front. A duplicated
    // mapping key keeps its last value, and typed lists and mappings reject elements of another
    // class.
    const std::string list_of_one = generic_list_name + "{1}";
    const struct {
        std::function<std::string(const std::string &)> load;
        std::string text;
        std::string expected;
    } cases[] = {
        {loaded<VALGenericList>, R"({1,"a",#NULL})", R"({1,"a",#NULL})"},
        {loaded<VALGenericList>, "{" + list_of_one + "}", "{{1}}"},
        {loaded<VALGenericList>, "{}", "{}"},
        {loaded<VALGenericList>, "x", "error: List should start with a '{' character."},
        {loaded<VALGenericList>, "{x}", "error: Invalid list element."},
        {loaded<VALGenericList>, "{", "error: Invalid list element."},
        {loaded<VALGenericList>, "{1;2}", "error: Invalid list item separator. Should use comma."},
        {loaded<VALGenericList>, "{1", "error: Invalid list item separator. Should use comma."},
        {loaded<VALGenericList>, "{N6libval20VALAllocatorTemplateImEE{}}", "error: Invalid list element."},
        {loaded<VALGenericList>, "{\"open}", "error: Invalid string constant."},
        {loaded<VALStringList>, R"({"a",#NULL})", R"({"a",#NULL})"},
        {loaded<VALStringList>, R"({"a",1})", "error: Incompatible list element."},
        {loaded<VALGenericMapping>, R"({"a":1,2:#NULL})", R"({("a":1,2:#NULL)})"},
        {loaded<VALGenericMapping>, R"({"a":1,"a":2})", R"({("a":2)})"},
        {loaded<VALGenericMapping>, "{}", "{()}"},
        {loaded<VALGenericMapping>, "x", "error: A mapping should start with a '{' character."},
        {loaded<VALGenericMapping>, "{:1}", "error: Invalid mapping key element."},
        {loaded<VALGenericMapping>, R"({"a"=1})", "error: Invalid mapping separator. Should use a ':' here."},
        {loaded<VALGenericMapping>, R"({"a":})", "error: Invalid mapping value element."},
        {loaded<VALGenericMapping>, R"({"a":1;})", "error: Invalid mapping separator. Should use a ',' here."},
        {loaded<VALStringMapping>, R"({1:2})", "error: Incompatible mapping key element."},
        {loaded<VALStringStringMapping>, R"({"a":1})", "error: Incompatible mapping value element."},
        {loaded<VALStringMappingMapping>, R"({"a":)" + generic_mapping_name + "{}}",
         "error: Incompatible mapping value element."},
    };
    for (const auto &c : cases) EXPECT_EQ(c.load(c.text), c.expected) << c.text;

    std::string rest;
    // Reading stops just after the closing brace, leaving "tail".
    EXPECT_EQ(loaded_leaving<VALGenericList>("{1}tail", &rest), "{1}");
    EXPECT_EQ(rest, "tail");
}

TEST_F(CompactTest, WholeValuesReadBack)
{
    VALRef<VALAllocator> strings(new VALStringList);
    VALRef<VALStringList>(strings)->append(str("s"));
    // The value mixes a string with a zero byte, a digit and 0xff, the smallest 64-bit integer, a
    // null, a typed list, and a mapping with a list as a key. Terms are compared, and position
    // reaching '\0' shows the whole text was read.
    VALRef<VALAllocator> value(list({
        str(std::string("\0" "9\xff", 3)),
        num(INT64_MIN),
        nullptr,
        strings.get(),
        mapping({{str("b"), list({num(0)})}, {num(3), mapping({})}, {list({num(1)}), nullptr}}),
    }));
    const std::string text = save_value(value.get());
    const char *position = text.c_str();
    VALRef<VALAllocator> again = load_value(position);
    EXPECT_EQ(*position, '\0');
    EXPECT_EQ(term(again.get()), term(value.get()));

    // An unknown class name makes load_value throw "Invalid value.".
    const char *nothing = "N6libval9Unheardof{}";
    EXPECT_EQ(message_of([&] { load_value(nothing); }), "Invalid value.");
}

// Loading counts nesting as reading the notation does, since each level
// is a call of load() inside another.
TEST_F(CompactTest, LoadNestingIsLimited)
{
    // Writes depth class names, each followed by '{', and then depth closing braces.
    const auto nested = [](size_t depth) {
        std::string text;
        for (size_t i = 0; i < depth; ++i) text += generic_list_name + "{";
        return text + std::string(depth, '}');
    };
    const std::string deepest = nested(max_compact_nesting_depth);
    const char *position = deepest.c_str();
    EXPECT_EQ(load_value(position)->to_string(),
              std::string(max_compact_nesting_depth, '{') + std::string(max_compact_nesting_depth, '}'));

    const std::string too_deep = nested(max_compact_nesting_depth + 1);
    position = too_deep.c_str();
    EXPECT_EQ(message_of([&] { load_value(position); }),
              "A value nested more than 1000 levels deep cannot be read.");
}

// save() refuses what it would write in too many nested calls; print()
// and to_string() write any depth.  All refuse a value that contains
// itself.
TEST_F(CompactTest, WritingDeepAndSelfContainingValues)
{
    VALRef<VALAllocator> deepest(nested_lists(max_compact_nesting_depth));
    // Each level writes its class name plus "{" and "}", so the length is depth × (name length +
    // 2).
    EXPECT_EQ(save_value(deepest.get()).size(),
              max_compact_nesting_depth * (generic_list_name.size() + 2));
    VALRef<VALAllocator> too_deep(nested_lists(max_compact_nesting_depth + 1));
    EXPECT_EQ(message_of([&] { save_value(too_deep.get()); }),
              "A value nested more than 1000 levels deep cannot be written.");
    VALRef<VALAllocator> very_deep(nested_lists(100 * max_compact_nesting_depth));
    // to_string writes two braces per level with no depth limit. 100 × 1000 levels therefore give
    // 200000 characters.
    EXPECT_EQ(very_deep->to_string().size(), 200 * max_compact_nesting_depth);

    const std::string contains_itself = "A value that contains itself cannot be written.";
    // Three cycles are built: a list holding itself, a mapping that reaches that list two levels
    // down, and a 100-level chain whose bottom list holds the top.
    VALRef<VALGenericList> self(list({num(1)}));
    self->append(self.get());
    VALRef<VALGenericMapping> outer(mapping({{str("k"), list({self.get()})}}));
    // A cycle through a few levels, found below the root.
    VALRef<VALGenericList> far(nested_lists(100));
    // Follows the first child down to the empty list at the bottom.
    VALGenericList *bottom = far.get();
    while (bottom->size() > 0) bottom = static_cast<VALGenericList *>(bottom->at(0));
    bottom->append(far.get());

    // Each of the four ways of writing refuses each of the three cyclic values.
    for (const VALAllocator *value : {static_cast<VALAllocator *>(self.get()), static_cast<VALAllocator *>(outer.get()),
                                      static_cast<VALAllocator *>(far.get())}) {
        EXPECT_EQ(message_of([&] { value->to_string(); }), contains_itself);
        EXPECT_EQ(message_of([&] { printed(*value); }), contains_itself);
        EXPECT_EQ(message_of([&] { printed(*value, true); }), contains_itself);
        EXPECT_EQ(message_of([&] { save_value(value); }), contains_itself);
    }

    // A child that appears twice side by side is not a cycle.
    VALRef<VALGenericList> shared(nested_lists(200));
    // The shared child is written in full both times, 200 opening and 200 closing braces each.
    VALRef<VALAllocator> twice(list({shared.get(), shared.get()}));
    EXPECT_EQ(twice->to_string(), "{" + std::string(200, '{') + std::string(200, '}') + "," +
                                      std::string(200, '{') + std::string(200, '}') + "}");
}

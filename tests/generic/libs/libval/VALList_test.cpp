// Lists and mappings.
#include "libval/VALList.h"

#include "libval/VALMapping.h"
#include "test_values.h"

using namespace valtest;

using ContainerTest = ValuesTest;
using ContainerDeathTest = ValuesTest;

// Each case is checked three ways: as given, with the operands swapped (which must negate the
// order), and with compare_deep, which for these values gives the same answer as compare. In the
// fifth case, {{2}} sorts before {{1,1}} because the inner lists differ in size (1 against 2), and
// size is looked at before the elements.
TEST_F(ContainerTest, ListOrder)
{
    // Every left and right is a fresh, unstored value, so compare never meets a stored child to
    // order by address.
    const struct {
        VALAllocator *left, *right;
        int order;
    } cases[] = {
        {list({str("z"), str("z")}), list({num(0), num(0), num(0)}), -1},  // size first
        {list({num(1), str("b")}), list({num(1), str("c")}), -1},
        {list({num(1), nullptr}), list({num(1), num(0)}), -1},  // null first
        {list({nullptr}), list({nullptr}), 0},
        {list({list({num(2)})}), list({list({num(1), num(1)})}), -1},
        {list({}), list({}), 0},
        {list({}), mapping({}), 1},  // mappings before lists
    };
    for (const auto &c : cases) {
        // Wrapping each raw pointer in a VALRef keeps the value referenced until the end of the
        // iteration.
        VALRef<VALAllocator> left(c.left), right(c.right);
        EXPECT_EQ(left->compare(right.get()), c.order) << left->to_string() << " " << right->to_string();
        // Swapping the operands must give exactly the negated result, and 0 must stay 0.
        EXPECT_EQ(right->compare(left.get()), -c.order) << left->to_string() << " " << right->to_string();
        EXPECT_EQ(left->compare_deep(right.get()), c.order) << left->to_string() << " " << right->to_string();
    }
}

// compare() orders children that are stored terms by address; compare_deep()
// looks into them.
TEST_F(ContainerTest, StoredChildrenCompareByAddressUnlessDeep)
{
    VALRef<VALAllocator> b(term(str("b")));
    VALRef<VALAllocator> a(term(str("a")));
    VALRef<VALGenericList> with_a(list({a.get()}));
    VALRef<VALGenericList> with_b(list({b.get()}));
    // Two stored terms compare by address, and their addresses depend on where the allocator
    // placed them. The expected sign is therefore computed at run time, using std::less, which
    // gives a total order on pointers.
    const int by_address = std::less<const VALAllocator *>()(a.get(), b.get()) ? -1 : 1;
    EXPECT_EQ(with_a->compare(with_b.get()), by_address);
    // compare_deep compares the children's contents, and "a" before "b" gives -1 whatever the
    // addresses are.
    EXPECT_EQ(with_a->compare_deep(with_b.get()), -1);
}

TEST_F(ContainerTest, ListForms)
{
    VALRef<VALGenericList> l(list({num(1), list({})}));
    // to_string writes strings without quotes and nests lists in braces.
    EXPECT_EQ(l->to_string(), "{1,{}}");
    VALRef<VALGenericList> with_null(list({num(1), nullptr}));
    EXPECT_EQ(with_null->to_string(), "{1,#NULL}");
    // printed gives the quoted notation; with no strings involved it matches to_string exactly.
    EXPECT_EQ(printed(*with_null), "{1,#NULL}");
    VALRef<VALGenericList> nested(list({str("x\n"), mapping({{str("k"), list({num(-1)})}})}));
    EXPECT_EQ(nested->to_string(), "{x\n,{k:{-1}}}");
    // In the quoted notation the line feed becomes the octal escape \012, and a mapping's entries
    // sit in parentheses inside the braces.
    EXPECT_EQ(printed(*nested), R"({"x\012",{("k":{-1})}})");
}

TEST_F(ContainerTest, ListAccess)
{
    VALRef<VALStringList> strings(new VALStringList);
    strings->append(str("a"));
    // append takes either a raw pointer or a VALRef of the element class.
    strings->append(VALRef<VALString>(str("b")));
    ASSERT_EQ(strings->size(), 2u);
    EXPECT_EQ(strings->at(1)->text(), "b");
    // An empty list has no children whose hash must be read, so its hash is 0 and the stored-term
    // assertion in HashOfAPlainChild is never reached.
    EXPECT_EQ(VALRef<VALGenericList>(list({}))->hash(), 0u);
}

TEST_F(ContainerTest, AppendingToATermAppendsTheChildsTerm)
{
    VALRef<VALGenericList> stored(term(list({})));
    // A copy of a stored term is no longer stored. Appending to it shows how a container that is a
    // term treats new children.
    VALRef<VALGenericList> unstored(stored->copy());
    VALRef<VALString> plain(str("a"));
    // Appending to this copy converts the child to its stored term, so at(0) is the interned term
    // for "a", not the pointer passed in.
    unstored->append(plain.get());
    EXPECT_TRUE(unstored->at(0)->is_term_stored());
    EXPECT_EQ(unstored->at(0), term(str("a")));
    // The conversion works on a separate object, so the caller's string is not marked as a term.
    EXPECT_FALSE(plain->is_term());

    VALRef<VALGenericList> plain_list(list({}));
    // A list that is not a term keeps the child pointer exactly as given.
    plain_list->append(plain.get());
    EXPECT_EQ(plain_list->at(0), plain.get());
}

TEST_F(ContainerTest, SettingAKeyTwiceKeepsOneEntry)
{
    VALRef<VALGenericMapping> m(mapping({{str("a"), num(1)}}));
    // The new key is a separate object with equal contents, and it still replaces the existing
    // entry's value.
    m->set(str("a"), num(2));  // another object with the same contents
    ASSERT_EQ(m->size(), 1u);
    EXPECT_EQ(static_cast<VALInteger *>(m->get(str("a")))->value(), 2);
    // A missing key gives nullptr.
    EXPECT_EQ(m->get(str("b")), nullptr);

    VALRef<VALString> key(str("k"));
    // A null value is a real entry: size grows to 2, yet get returns nullptr just as it does for a
    // missing key, so only size tells the two apart.
    m->set(key.get(), nullptr);
    EXPECT_FALSE(key->is_term());  // the caller's key is left alone
    EXPECT_EQ(m->size(), 2u);
    EXPECT_EQ(m->get(key.get()), nullptr);
}

TEST_F(ContainerTest, ValuesOfATermMappingAreTerms)
{
    VALRef<VALGenericList> value(list({num(1)}));
    VALRef<VALGenericMapping> plain(mapping({}));
    // On a plain mapping, set stores the value pointer unchanged.
    plain->set(str("v"), value.get());
    EXPECT_EQ(plain->get(str("v")), value.get());

    VALRef<VALGenericMapping> unstored(term(mapping({}))->copy());
    // On a copy of a stored mapping, the value is converted to its stored term, which is why get
    // returns term(list({num(1)})) rather than value.
    unstored->set(str("v"), value.get());
    EXPECT_EQ(unstored->get(str("v")), term(list({num(1)})));
}

TEST_F(ContainerTest, SortedPrintOrdersEntriesByKey)
{
    VALRef<VALGenericMapping> m(mapping({{str("b"), num(1)}, {str("a"), num(2)}, {num(3), str("c")}}));
    // Sorted printing orders keys with compare, and strings come before integers, so "a", then
    // "b", then 3.
    EXPECT_EQ(printed(*m, true), R"({("a":2,"b":1,3:"c")})");
    VALRef<VALGenericMapping> nested(mapping({{nullptr, m.get()}, {list({}), nullptr}}));
    // A null key sorts first, before the empty-list key.
    EXPECT_EQ(printed(*nested, true), R"({(#NULL:{("a":2,"b":1,3:"c")},{}:#NULL)})");
}

TEST_F(ContainerTest, UnsortedFormsFollowEntryOrder)
{
    VALRef<VALGenericMapping> m(mapping({{str("b"), num(1)}, {str("a"), num(2)}}));
    // Without sorting, entries follow the addresses of the keys' stored terms. The expected text
    // is therefore chosen at run time from the order of those two terms.
    const bool a_first = std::less<VALAllocator *>()(term(str("a")), term(str("b")));
    EXPECT_EQ(printed(*m), a_first ? R"({("a":2,"b":1)})" : R"({("b":1,"a":2)})");
    EXPECT_EQ(m->to_string(), a_first ? "{a:2,b:1}" : "{b:1,a:2}");
    // An empty mapping still prints its parentheses.
    EXPECT_EQ(printed(*mapping({})), "{()}");
}

TEST_F(ContainerTest, MappingOrder)
{
    VALRef<VALAllocator> one(mapping({{str("a"), num(1)}}));
    VALRef<VALAllocator> other(mapping({{str("a"), num(2)}}));
    VALRef<VALAllocator> two(mapping({{str("a"), num(1)}, {str("b"), num(1)}}));
    // Same key and size, so the values decide: 1 before 2.
    EXPECT_EQ(one->compare(other.get()), -1);
    // Size is compared first, so a one-entry mapping comes before a two-entry one.
    EXPECT_EQ(one->compare(two.get()), -1);
    EXPECT_EQ(two->compare_deep(one.get()), 1);
    EXPECT_EQ(one->compare(one.get()), 0);
}

TEST_F(ContainerTest, StringKeyedMappings)
{
    // A typed mapping whose values are themselves string-keyed mappings; to_string nests the inner
    // form.
    VALRef<VALStringMappingMapping> outer(new VALStringMappingMapping);
    VALRef<VALStringMapping> inner(new VALStringMapping);
    inner->set(str("x"), num(1));
    outer->set(str("inner"), inner.get());
    EXPECT_EQ(outer->get(str("inner")), inner.get());
    EXPECT_EQ(outer->to_string(), "{inner:{x:1}}");

    VALRef<VALStringStringMapping> names(new VALStringStringMapping);
    names->set(str("k"), str("v"));
    EXPECT_EQ(names->get(str("k"))->text(), "v");
}

TEST_F(ContainerDeathTest, StoredTermsNeverChange)
{
    VALRef<VALGenericList> l(term(list({num(1)})));
    // The assertion text and header file are matched, so a stored list rejects append and a stored
    // mapping rejects set.
    EXPECT_DEATH(l->append(num(2)), assertion("!is_term_stored()", "VALAllocator.h"));
    VALRef<VALGenericMapping> m(term(mapping({{str("a"), num(1)}})));
    EXPECT_DEATH(m->set(str("a"), num(2)), assertion("!is_term_stored()", "VALAllocator.h"));
}

TEST_F(ContainerDeathTest, IndexOutOfRange)
{
    VALRef<VALGenericList> l(list({num(1)}));
    // With one element, index 1 breaks i < rep.size().
    EXPECT_DEATH(l->at(1), assertion("i < rep.size()", "VALList.h"));
}

// A collector can put anything into a slot; a typed container notices when
// the child is read.
TEST_F(ContainerDeathTest, ChildOfTheWrongClass)
{
    class PutInteger : public VALCollector {
    public:
        // visit_children passes the address of each child slot, and the collector overwrites it
        // with an integer, bypassing the list's typed append.
        void visit(VALAllocator **slot) override { *slot = num(1); }
    } put_integer;
    VALRef<VALStringList> strings(new VALStringList);
    strings->append(str("a"));
    strings->visit_children(put_integer);
    // The typed list does not check its slots until at() builds a VALRef<VALString>, whose
    // dynamic_cast check fails.
    EXPECT_DEATH(strings->at(0), assertion("Base::rep == 0 || dynamic_cast<R*>(Base::rep) != 0", "VALRef.h"));
}

TEST_F(ContainerDeathTest, HashOfAPlainChild)
{
    VALRef<VALGenericList> l(list({num(1)}));
    // hash needs every child to be a stored term, and num(1) here is plain.
    EXPECT_DEATH(l->hash(), assertion("is_term_stored()", "VALAllocator.h"));
}

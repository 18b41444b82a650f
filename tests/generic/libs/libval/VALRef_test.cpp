/*
 * These tests check how VALRef references keep themselves in one global intrusive list. Each
 * reference links itself at the front when constructed and unlinks itself when destroyed, in any
 * order, and the list's count follows. Copies link as new entries, while assignment changes only
 * the referenced value. The tests also cover null references, which count as stored terms, and
 * VALIdentityOrder, which orders terms by identity with null first. Typed references check the
 * class of what they receive with a dynamic_cast assertion.
 */
#include "libval/VALRef.h"

#include "test_values.h"

#include <set>

using namespace valtest;

TEST(ReferenceList, MadeByTheFirstReference)
{
    // The check runs in a child process so it sees the list before any other test has created it.
    // Exit code 1 means the list already existed; 2 means it was not created or its count did not
    // return to 0.
    EXPECT_EXIT(
        {
            if (_reference_list != nullptr) std::exit(1);
            { VALRef<VALString> r; }
            std::exit(_reference_list != nullptr && _reference_list->count == 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ReferenceList, ReferencesLinkAtTheFrontAndUnlinkCleanly)
{
    VALReferenceList &list = reference_list();
    // This reference keeps the list non-empty, so old_first is not null and old_first->previous
    // can be checked below.
    VALRef<VALString> first;
    const uint64_t count = list.count;
    libstd::STDIntrusiveListComponent *const old_first = list.first;
    libstd::STDIntrusiveListComponent *const old_last = list.last;
    {
        VALRef<VALString> a(str("a"));
        EXPECT_EQ(list.first, &a);
        EXPECT_EQ(a.next, old_first);
        EXPECT_EQ(a.previous, nullptr);
        EXPECT_EQ(old_first->previous, &a);
        EXPECT_EQ(list.count, count + 1);

        // The copy is constructed, so it links itself at the front as a separate entry while
        // pointing at the same value as a.
        VALRef<VALString> b(a);  // a copy is a root of its own
        EXPECT_EQ(list.first, &b);
        EXPECT_EQ(b.get(), a.get());
        EXPECT_EQ(list.count, count + 2);

        VALRef<VALString> c;
        // c linked itself at construction, ahead of b, and assigning from a leaves that position
        // unchanged.
        c = a;  // assignment changes the value, not the link
        EXPECT_EQ(list.first, &c);
        EXPECT_EQ(c.next, &b);
        EXPECT_EQ(c.get(), a.get());
    }
    // Once a, b and c are destroyed, the list's ends, count and the old first entry's back link
    // are as before.
    EXPECT_EQ(list.count, count);
    EXPECT_EQ(list.first, old_first);
    EXPECT_EQ(list.last, old_last);
    EXPECT_EQ(old_first->previous, nullptr);
}

TEST(ReferenceList, DestroyedOutOfOrder)
{
    VALReferenceList &list = reference_list();
    const uint64_t count = list.count;
    auto *a = new VALRef<VALString>;
    auto *b = new VALRef<VALString>;
    auto *c = new VALRef<VALString>;
    // Removing from the middle joins its neighbours directly: c now links to a and back.
    delete b;  // from the middle
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->previous, c);
    // Removing the front entry moves list.first to the next one.
    delete c;  // the first
    EXPECT_EQ(list.first, a);
    delete a;
    EXPECT_EQ(list.count, count);
}

TEST_F(ValuesTest, NullReferences)
{
    VALRef<VALAllocator> null;
    EXPECT_TRUE(null.is_null());
    // A null reference counts as a stored term, and to_term leaves it null.
    EXPECT_TRUE(null.is_term());
    EXPECT_TRUE(null.is_term_stored());
    null.to_term();
    EXPECT_TRUE(null.is_null());

    VALRef<VALAllocator> plain(num(1));
    EXPECT_FALSE(plain.is_term());
    EXPECT_FALSE(plain.is_term_stored());
}

TEST_F(ValuesTest, IdentityOrderPutsNullFirst)
{
    VALRef<VALAllocator> a(term(num(1)));
    VALRef<VALAllocator> b(term(num(2)));
    VALRef<VALAllocator> null;
    const VALIdentityOrder less;
    EXPECT_TRUE(less(null, a));
    EXPECT_FALSE(less(a, null));
    EXPECT_FALSE(less(null, null));
    // a and b are ordered by identity, whose direction depends on allocation, so only the
    // asymmetry is checked.
    EXPECT_NE(less(a, b), less(b, a));
}

TEST_F(ValuesTest, TypedReferences)
{
    VALRef<VALAllocator> any(str("s"));
    VALRef<VALString> typed(any);
    EXPECT_EQ(typed->text(), "s");
    VALRef<VALString> from_pointer(any.get());
    EXPECT_EQ(from_pointer.get(), any.get());
}

using ValuesDeathTest = ValuesTest;

TEST_F(ValuesDeathTest, ReferenceOfTheWrongClass)
{
    VALRef<VALAllocator> any(num(1));
    const std::string check = "Base::rep == 0 || dynamic_cast<R*>(Base::rep) != 0";
    // Both the reference constructor and the pointer constructor run the class check.
    EXPECT_DEATH(VALRef<VALString> typed(any), assertion(check, "VALRef.h"));
    EXPECT_DEATH(VALRef<VALString> typed(any.get()), assertion(check, "VALRef.h"));
}

TEST_F(ValuesDeathTest, IdentityOrderOfAPlainValue)
{
    VALRef<VALAllocator> plain(num(1));
    VALRef<VALAllocator> stored(term(num(2)));
    // Each side is asserted separately, so a plain value on either side fails.
    EXPECT_DEATH(VALIdentityOrder()(plain, stored), assertion("ref1.is_term()", "VALRef.h"));
    EXPECT_DEATH(VALIdentityOrder()(stored, plain), assertion("ref2.is_term()", "VALRef.h"));
}

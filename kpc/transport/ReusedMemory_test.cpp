#include "ReusedMemory.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Item = std::array<double, 3>;

TEST(ReusedMemory, ArenaPlacesEachListWholeAndApart)
{
    kpc::ReusedArena<Item> arena(4);   // blocks of 4 items unless a list needs more
    // Lists of 2, 0, 2, 3, 6 items: 13 to come at first.
    Item* a = arena.Take(2, 13);
    EXPECT_EQ(nullptr, arena.Take(0, 11));
    Item* b = arena.Take(2, 11);
    EXPECT_EQ(a + 2, b);                        // the same block while it has room
    Item* c = arena.Take(3, 9);
    EXPECT_TRUE(c + 3 <= a || c >= b + 2);      // did not fit: a block of its own
    Item* d = arena.Take(6, 6);                 // larger than a block
    ASSERT_NE(nullptr, d);
    for (int i = 0; i < 6; ++i)
        d[i] = {double(i), 0, 0};
    for (Item* p : {a, b, c})
        EXPECT_TRUE(p + 2 <= d || p >= d + 6);
    EXPECT_EQ(5.0, d[5][0]);
}

TEST(ReusedMemory, ArenaReservesNoMoreThanABlockAhead)
{
    // A count announced but not yet checked must not size the first block.
    kpc::ReusedArena<Item> arena(4);
    Item* a = arena.Take(1, size_t(1) << 40);
    Item* b = arena.Take(3, size_t(1) << 40);
    EXPECT_EQ(a + 1, b);                         // one block of 4
    Item* c = arena.Take(1, 1);
    EXPECT_TRUE(c < a || c >= a + 4);
}

} // namespace

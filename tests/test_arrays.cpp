#include <gtest/gtest.h>

#include <algorithm>

#include "numeric/arrays.hpp"
#include "numeric/fatal.hpp"

using namespace gorva;

// Under AddressSanitizer a failed allocation must reach the program as std::bad_alloc, as it
// does without the sanitizer, instead of aborting inside the sanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

TEST(IndexArrays, VectorsAreZeroFilledWithASpareElementInFront) {
    ivector one(0, 0);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(one.block().size(), 2u);

    dvector empty(0, -1);  // empty range, still one spare element
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.block().size(), 1u);

    dvector v(1, 5);
    EXPECT_EQ(v.block().size(), 6u);
    EXPECT_TRUE(std::all_of(v.block().begin(), v.block().end(), [](double x) { return x == 0.0; }));
    v[1] = 7.0;
    v[5] = 9.0;
    EXPECT_EQ(v.block()[1], 7.0);  // index nl is the block's second element
    EXPECT_EQ(v.block()[5], 9.0);
    EXPECT_EQ(v.span().front(), 7.0);
    EXPECT_EQ(v.span().size(), 5u);
}

TEST(IndexArrays, MatrixRowsFollowEachOtherInOneBlock) {
    imatrix m(0, 2, 0, 3);
    EXPECT_EQ(m.block().size(), 13u);
    EXPECT_TRUE(std::all_of(m.block().begin(), m.block().end(), [](int x) { return x == 0; }));
    EXPECT_EQ(&m[1][0], &m[0][3] + 1);
    EXPECT_EQ(&m[2][0], &m[0][0] + 8);
    EXPECT_EQ(&m[0][0], m.block().data() + 1);

    dmatrix shifted(1, 3, 1, 2);  // element (i, j) lies (i - nrl) * ncol + (j - ncl) after (nrl, ncl)
    EXPECT_EQ(&shifted[3][2] - &shifted[1][1], 5);
    EXPECT_EQ(&shifted[1][1], shifted.block().data() + 1);
}

TEST(IndexArrays, MovedMatrixKeepsItsRows) {
    dmatrix a(0, 1, 0, 1);
    a[1][1] = 4.0;
    dmatrix b = std::move(a);
    EXPECT_EQ(b[1][1], 4.0);
    EXPECT_EQ(&b[1][0], &b[0][1] + 1);
}

#ifndef NDEBUG
TEST(IndexArrays, DebugBuildsCheckBounds) {
    dvector v(1, 3);
    EXPECT_THROW(v[0], std::out_of_range);
    EXPECT_THROW(v[4], std::out_of_range);
    imatrix m(0, 1, 0, 1);
    EXPECT_THROW(m[2], std::out_of_range);
    EXPECT_THROW(m[0][2], std::out_of_range);
}
#endif

// Sizes far beyond the machine's memory: the allocators fail through nr_error with their own
// texts, which the front ends print between the two fixed lines before exiting with code 1.
TEST(IndexArrays, AllocationFailureCarriesTheAllocatorsText) {
    constexpr int lo = -2'147'483'000, hi = 2'147'483'000;  // about 4.3e9 elements
    const auto text_of = [](auto&& allocate) -> std::string {
        try {
            allocate();
        } catch (const AllocationFailure& e) {
            return e.what();
        }
        return "no failure";
    };
    EXPECT_EQ(text_of([&] { dvector v(lo, hi); }), "allocation failure in dvector()");
    EXPECT_EQ(text_of([&] { dmatrix m(lo, hi, 0, 0); }), "allocation failure 1 in matrix()");
    EXPECT_EQ(text_of([&] { imatrix m(0, 10, 0, hi); }), "allocation failure 2 in matrix()");
    EXPECT_EQ(fatal_error_lines("allocation failure in dvector()"),
              "Numerical Recipes run-time error...\nallocation failure in dvector()\n...now exiting to system...\n");
}

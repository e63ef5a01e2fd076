// The rectangles of both layouts and both size classes, through KBM_GETLAYOUT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layoutcases.h"
#include "testhost.h"

using namespace kbtest;

namespace {

// The text form doubles as the comparison key: the table's expected rectangles are strings in this
// format, so a changed separator or space here fails every case that lists a rectangle.
std::string Str(const RECT &r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

class LayoutTable : public ::testing::TestWithParam<LayoutCase> {
protected:
    Parent parent;
};

TEST_P(LayoutTable, MatchesTheWorkedRectangles)
{
    const LayoutCase &c = GetParam();
    HWND kb = parent.CreateKeyBar(c.style, c.w, c.h);
    ASSERT_NE(kb, nullptr);
    std::vector<RECT> got = LayoutRects(kb);
    std::vector<std::string> gotText;
    for (const RECT &r : got)
        gotText.push_back(Str(r));
    // Comparing whole vectors also catches a missing, extra or reordered rectangle, and a failure
    // prints both lists.
    EXPECT_EQ(gotText, std::vector<std::string>(c.rects.begin(), c.rects.end()));
    DestroyWindow(kb);
}

// The case name becomes part of the test name, so googletest needs it unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutTable, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase> &i) { return std::string(i.param.name); });

// One pixel of height switches the class: the first rectangle grows from 12 to 14 pixels high, the
// one from Layout from 24 to 28, while the horizontal edges stay the same.
TEST(LayoutSizeClass, HeightsFortyTwoAndFortyThreeDiffer)
{
    Parent parent;
    HWND small = parent.CreateKeyBar(0, 300, 42, 1);
    HWND normal = parent.CreateKeyBar(0, 300, 43, 2, 10, 100);
    EXPECT_EQ(Str(LayoutRects(small).at(0)), "(0, 13, 16, 25)");
    EXPECT_EQ(Str(LayoutRects(normal).at(0)), "(0, 15, 16, 29)");
    EXPECT_EQ(Str(Layout(small)), "(15, 13, 284, 37)");
    EXPECT_EQ(Str(Layout(normal)), "(15, 15, 284, 43)");
    DestroyWindow(small);
    DestroyWindow(normal);
}

TEST(LayoutSizeClass, ResizingAfterCreationMovesNothing)
{
    Parent parent;
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    std::vector<RECT> before = LayoutRects(kb);
    // Height 30 lies below the 42 of the small class, so a layout worked out anew would show.
    SetWindowPos(kb, nullptr, 0, 0, 500, 30, SWP_NOMOVE | SWP_NOZORDER);
    std::vector<RECT> after = LayoutRects(kb);
    // Stops here on unequal counts, since the loop indexes both vectors by the size of the first.
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_TRUE(EqualRect(&before[i], &after[i])) << i;
    DestroyWindow(kb);
}

}  // namespace

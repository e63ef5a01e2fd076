// The rectangles of both layouts and both size classes, through KBM_GETLAYOUT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testhost.h"

using namespace kbtest;

namespace {

std::string Str(const RECT &r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

struct LayoutCase {
    const char *name;
    DWORD style;
    int w, h;
    std::vector<const char *> rects;  // the shown buttons, then rcFrame
};

const LayoutCase kCases[] = {
    {"DefaultNormal300x50",
     0,
     300,
     50,
     {"(0, 15, 16, 29)", "(284, 15, 300, 29)", "(0, 29, 16, 50)", "(284, 29, 300, 50)", "(110, 0, 126, 14)",
      "(126, 0, 142, 14)", "(142, 0, 158, 14)", "(158, 0, 174, 14)", "(174, 0, 190, 14)", "(15, 15, 284, 43)"}},
    {"DefaultNoMoveButtons",
     KBS_NOMOVEBUTTONS,
     300,
     50,
     {"(0, 15, 16, 29)", "(284, 15, 300, 29)", "(0, 29, 16, 50)", "(284, 29, 300, 50)", "(110, 0, 126, 14)",
      "(126, 0, 142, 14)", "(142, 0, 158, 14)", "(15, 15, 284, 43)"}},
    {"OpenEndSmall300x38",
     KBS_OPENEND,
     300,
     38,
     {"(0, 13, 16, 25)", "(284, 13, 300, 25)", "(0, 25, 16, 38)", "(284, 25, 300, 38)", "(118, 0, 134, 12)",
      "(134, 0, 150, 12)", "(150, 0, 166, 12)", "(166, 0, 182, 12)", "(15, 13, 284, 37)"}},
    {"OneRowNormal400x44",
     KBS_ONEROW,
     400,
     44,
     {"(0, 8, 16, 21)", "(262, 8, 278, 21)", "(0, 22, 16, 35)", "(262, 22, 278, 36)", "(280, 11, 304, 33)",
      "(304, 11, 328, 33)", "(328, 11, 352, 33)", "(352, 11, 376, 33)", "(376, 11, 400, 33)", "(15, 8, 262, 36)"}},
    {"OneRowNoMoveSmall400x30",
     KBS_ONEROW | KBS_NOMOVEBUTTONS,
     400,
     30,
     {"(0, 3, 16, 14)", "(310, 3, 326, 14)", "(0, 15, 16, 26)", "(310, 15, 326, 27)", "(328, 4, 352, 26)",
      "(352, 4, 376, 26)", "(376, 4, 400, 26)", "(15, 3, 310, 27)"}},
    {"OddWidthCentresByTruncation",
     0,
     301,
     50,
     {"(0, 15, 16, 29)", "(285, 15, 301, 29)", "(0, 29, 16, 50)", "(285, 29, 301, 50)", "(110, 0, 126, 14)",
      "(126, 0, 142, 14)", "(142, 0, 158, 14)", "(158, 0, 174, 14)", "(174, 0, 190, 14)", "(15, 15, 285, 43)"}},
    {"OneRowOddHeight",
     KBS_ONEROW,
     400,
     45,
     {"(0, 8, 16, 21)", "(262, 8, 278, 21)", "(0, 22, 16, 35)", "(262, 22, 278, 36)", "(280, 11, 304, 33)",
      "(304, 11, 328, 33)", "(328, 11, 352, 33)", "(352, 11, 376, 33)", "(376, 11, 400, 33)", "(15, 8, 262, 36)"}},
    {"OneRowOpenEndNoMove",
     KBS_ONEROW | KBS_OPENEND | KBS_NOMOVEBUTTONS,
     400,
     44,
     {"(0, 8, 16, 21)", "(334, 8, 350, 21)", "(0, 22, 16, 35)", "(334, 22, 350, 36)", "(352, 11, 376, 33)",
      "(376, 11, 400, 33)", "(15, 8, 334, 36)"}},
    {"OpenEndNoMoveDefault",
     KBS_OPENEND | KBS_NOMOVEBUTTONS,
     300,
     50,
     {"(0, 15, 16, 29)", "(284, 15, 300, 29)", "(0, 29, 16, 50)", "(284, 29, 300, 50)", "(118, 0, 134, 14)",
      "(134, 0, 150, 14)", "(15, 15, 284, 43)"}},
};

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
    EXPECT_EQ(gotText, std::vector<std::string>(c.rects.begin(), c.rects.end()));
    DestroyWindow(kb);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LayoutCase> &i) { return std::string(i.param.name); });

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
    SetWindowPos(kb, nullptr, 0, 0, 500, 30, SWP_NOMOVE | SWP_NOZORDER);
    std::vector<RECT> after = LayoutRects(kb);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_TRUE(EqualRect(&before[i], &after[i])) << i;
    DestroyWindow(kb);
}

}  // namespace

// The bitmap resources as the built DLL holds them: every header, every
// colour table, the greys that follow the system, the stacked states, and
// the diamonds of the markers against their masks.
#include <gtest/gtest.h>

#include <string>

#include "picture.h"
#include "testhost.h"

using namespace kbtest;

namespace {

// Each bitmap gets the same header and size checks, and its role then picks the further ones. A
// button must hold the two system greys at fixed table entries and three differing states. A thumb
// needs an even height, and a mask may show only black and white. A marker gets nothing extra
// there, because it is compared pixel by pixel with its two masks in the Diamonds tests.
enum class Role { Button, Thumb, Marker, Mask };

struct ResourceCase {
    int id;
    int w, h, bits;
    // The raw biClrUsed field, where 0 stands for a full table of 2^bits colours. That is why
    // entries is kept beside it: 4 bits with 0 gives 16 entries, while a button that states 6 has
    // just 6.
    DWORD clrUsed;
    int entries;
    Role role;
};

// Button heights cover the whole stack of three states: 42 is 3 x 14, 36 is 3 x 12 and 66 is 3 x
// 22.
constexpr ResourceCase kResources[] = {
    {203, 13, 20, 4, 0, 16, Role::Thumb},  {237, 13, 16, 4, 0, 16, Role::Thumb},  {207, 11, 11, 4, 0, 16, Role::Marker},
    {208, 11, 11, 4, 0, 16, Role::Marker}, {220, 11, 9, 4, 0, 16, Role::Marker},  {221, 11, 9, 4, 0, 16, Role::Marker},
    {205, 11, 11, 4, 0, 16, Role::Mask},   {206, 11, 11, 4, 0, 16, Role::Mask},   {235, 11, 9, 1, 2, 2, Role::Mask},
    {236, 11, 9, 1, 2, 2, Role::Mask},     {210, 16, 42, 4, 0, 16, Role::Button}, {211, 16, 42, 4, 0, 16, Role::Button},
    {212, 16, 42, 4, 6, 6, Role::Button},  {213, 16, 42, 4, 6, 6, Role::Button},  {214, 16, 42, 4, 6, 6, Role::Button},
    {215, 16, 42, 4, 6, 6, Role::Button},  {216, 16, 42, 4, 6, 6, Role::Button},  {217, 16, 42, 4, 6, 6, Role::Button},
    {218, 16, 42, 4, 6, 6, Role::Button},  {222, 16, 36, 4, 0, 16, Role::Button}, {223, 16, 36, 4, 0, 16, Role::Button},
    {224, 16, 36, 4, 0, 16, Role::Button}, {225, 16, 36, 4, 0, 16, Role::Button}, {226, 16, 36, 4, 0, 16, Role::Button},
    {227, 16, 36, 4, 0, 16, Role::Button}, {228, 16, 36, 4, 0, 16, Role::Button}, {229, 16, 36, 4, 0, 16, Role::Button},
    {230, 16, 36, 4, 0, 16, Role::Button}, {240, 24, 66, 4, 0, 16, Role::Button}, {241, 24, 66, 4, 0, 16, Role::Button},
    {242, 24, 66, 4, 0, 16, Role::Button}, {243, 24, 66, 4, 0, 16, Role::Button}, {244, 24, 66, 4, 0, 16, Role::Button},
};

constexpr COLORREF kFace = RGB(0xC0, 0xC0, 0xC0);
constexpr COLORREF kShadow = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);

class Resources : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(Resources, HeaderTableAndRowsAreAsFixed)
{
    const ResourceCase &c = GetParam();
    ResourceImage img;
    // Has to stop the test on failure, since the header pointer is dereferenced on the next line.
    ASSERT_TRUE(img.Load(KeyBarModule(), c.id));
    const BITMAPINFOHEADER &bi = *img.bi;
    EXPECT_EQ(bi.biSize, 40u);
    EXPECT_EQ(bi.biWidth, c.w);
    // A positive height means rows stored bottom-up, so a top-down bitmap with a negative height
    // fails here.
    EXPECT_EQ(bi.biHeight, c.h);
    EXPECT_EQ(bi.biPlanes, 1);
    EXPECT_EQ(bi.biBitCount, c.bits);
    EXPECT_EQ(bi.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(bi.biClrUsed, c.clrUsed);
    // Header, table and rows fill the resource exactly: no file header, no slack.
    DWORD rows = static_cast<DWORD>(((c.w * c.bits + 31) / 32) * 4 * c.h);
    // Rows are padded to 32 bits. For 203, 13 pixels of 4 bits are 52 bits, so 8 bytes a row and
    // 160 for 20 rows; with 40 for the header and 64 for the table the resource has 264 bytes.
    EXPECT_EQ(img.size, 40u + 4u * c.entries + rows);
    ASSERT_EQ(img.Entries(), c.entries);

    if (c.role == Role::Button) {
        // Exactly the two entries that follow the system hold its greys.
        EXPECT_EQ(Hex(img.Entry(2)), Hex(kFace));
        EXPECT_EQ(Hex(img.Entry(3)), Hex(kShadow));
        // The two exceptions differ on purpose: entry 2 is still held against the shadow grey and
        // entry 3 against the face grey.
        for (int i = 0; i < c.entries; i++) {
            if (i != 2) {
                EXPECT_NE(img.Entry(i), kFace) << "entry " << i;
            }
            if (i != 3) {
                EXPECT_NE(img.Entry(i), kShadow) << "entry " << i;
            }
        }
        // Three states of equal height, and no two alike.
        ASSERT_EQ(c.h % 3, 0);
        // The height of one state, for example 14 of 42. The check before it ensures that the
        // third band ends exactly at the last row.
        int s = c.h / 3;
        // Compares table indices, not colours, and stops at the first pixel that differs.
        auto bandsDiffer = [&](int a, int b) {
            for (int y = 0; y < s; y++)
                for (int x = 0; x < c.w; x++)
                    if (img.IndexAt(x, a * s + y) != img.IndexAt(x, b * s + y))
                        return true;
            return false;
        };
        EXPECT_TRUE(bandsDiffer(0, 1)) << "normal and pressed";
        EXPECT_TRUE(bandsDiffer(0, 2)) << "normal and disabled";
        EXPECT_TRUE(bandsDiffer(1, 2)) << "pressed and disabled";
    }
    if (c.role == Role::Thumb) {
        EXPECT_EQ(c.h % 2, 0);
    }
    // Masks 205 and 206 have 16 table entries and could hold other colours, so every pixel is
    // looked at. Colours are compared rather than indices, so it does not matter which entry is
    // white.
    if (c.role == Role::Mask) {
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                COLORREF p = img.ColourAt(x, y);
                EXPECT_TRUE(p == kBlack || p == kWhite) << x << "," << y << " " << Hex(p);
            }
    }
}

// The resource id becomes the test name, so an id may stand in the table only once.
INSTANTIATE_TEST_SUITE_P(All, Resources, ::testing::ValuesIn(kResources),
                         [](const ::testing::TestParamInfo<ResourceCase> &i) { return std::to_string(i.param.id); });

struct DiamondCase {
    int marker, outer, inner;
};

class Diamonds : public ::testing::TestWithParam<DiamondCase> {};

// The outer mask is white exactly on the diamond, the inner one is its
// inverse, and the marker is black everywhere off the diamond and shows
// something on it.
TEST_P(Diamonds, MarkerAndMasksCoverTheSamePixels)
{
    const DiamondCase &c = GetParam();
    ResourceImage marker, outer, inner;
    ASSERT_TRUE(marker.Load(KeyBarModule(), c.marker));
    ASSERT_TRUE(outer.Load(KeyBarModule(), c.outer));
    ASSERT_TRUE(inner.Load(KeyBarModule(), c.inner));
    // The loop runs over the marker's size and reads all three images at the same coordinates, so
    // unequal sizes must stop the test first.
    ASSERT_EQ(marker.Width(), outer.Width());
    ASSERT_EQ(marker.Height(), outer.Height());
    ASSERT_EQ(marker.Width(), inner.Width());
    ASSERT_EQ(marker.Height(), inner.Height());
    int onDiamond = 0, coloured = 0;
    for (int y = 0; y < marker.Height(); y++) {
        for (int x = 0; x < marker.Width(); x++) {
            // The outer mask alone decides what belongs to the diamond; any colour but white
            // counts as outside.
            bool in = outer.ColourAt(x, y) == kWhite;
            EXPECT_EQ(inner.ColourAt(x, y), in ? kBlack : kWhite) << x << "," << y;
            if (in) {
                onDiamond++;
                coloured += marker.ColourAt(x, y) != kBlack;
            } else {
                EXPECT_EQ(Hex(marker.ColourAt(x, y)), Hex(kBlack)) << x << "," << y;
            }
        }
    }
    // An empty diamond would pass every pixel check above, with a black outer mask, a white inner
    // one and a black marker.
    EXPECT_GT(onDiamond, 0);
    // More than half must be coloured: with 61 pixels on the diamond, 61 / 2 is 30, so at least
    // 31.
    EXPECT_GT(coloured, onDiamond / 2);
}

INSTANTIATE_TEST_SUITE_P(All, Diamonds,
                         ::testing::Values(DiamondCase{207, 205, 206}, DiamondCase{208, 205, 206},
                                           DiamondCase{220, 235, 236}, DiamondCase{221, 235, 236}),
                         [](const ::testing::TestParamInfo<DiamondCase> &i) { return std::to_string(i.param.marker); });

// The two markers of a size class differ: the current key stands out.
TEST(Markers, SelectedDiffersFromOrdinary)
{
    // Sizes are not compared here; the Diamonds tests already hold both markers of a pair to the
    // size of the same masks.
    for (auto pair : {std::pair<int, int>{207, 208}, std::pair<int, int>{220, 221}}) {
        ResourceImage sel, key;
        ASSERT_TRUE(sel.Load(KeyBarModule(), pair.first));
        ASSERT_TRUE(key.Load(KeyBarModule(), pair.second));
        int differ = 0;
        for (int y = 0; y < sel.Height(); y++)
            for (int x = 0; x < sel.Width(); x++)
                differ += sel.ColourAt(x, y) != key.ColourAt(x, y);
        EXPECT_GT(differ, 10) << pair.first;
    }
}

}  // namespace

// Several key bars in one process: each keeps its own button rules, size
// class, markers and press, whatever the others are given or go through.
#include <gtest/gtest.h>

#include <algorithm>

#include "reliability.h"

using namespace kbtest;
using namespace kbrel;

namespace {

// Runs each test between two sets of process figures and checks afterwards that no menu was
// leaked, the heap is sound and the recorder met no problem. The parent window is a member, so it
// exists before SetUp and outlives TearDown and counts in both sets. Tests create key bars with
// Bar, hand them a list with Give and destroy them before they end, so that the figures can match.
class Several : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_rec = Recorder{};
        before_ = TakeFigures();
    }
    void TearDown() override
    {
        Figures after = TakeFigures();
        printf("%s: %d key bars; before: %s; after: %s\n",
               ::testing::UnitTest::GetInstance()->current_test_info()->name(), bars_, Describe(before_).c_str(),
               Describe(after).c_str());
        EXPECT_EQ(g_rec.problems, "");
        EXPECT_TRUE(HeapIsSound());
        // Only the menu count has to match; the other figures are just printed.
        EXPECT_EQ(after.menus, before_.menus);
    }
    // The id comes back in each notification and tells the key bars apart, so those alive together
    // need different ids. They also need a y that keeps them from overlapping: one of height 48 at
    // 10 ends at 58, before the next at 70.
    HWND Bar(int id, int y, int h = 48, DWORD style = 0)
    {
        bars_++;
        return parent.CreateKeyBar(style, 400, h, id, 10, y);
    }
    // The high word 0 sets the frame without a notification, so the setup adds no note for it.
    static void Give(HWND kb, KEYLIST *l, DWORD frame)
    {
        SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(l));
        SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), frame);
    }
    // Counts since the last Clear of the recorder; each match adds 1.
    size_t NotesFrom(WORD id) const
    {
        size_t n = 0;
        for (const Notification &x : g_rec.notes)
            n += x.id == id;
        return n;
    }
    Parent parent{460, 260};
    Figures before_;
    int bars_ = 0;
};

// A list without keys makes the key buttons of its own key bar unavailable,
// and of no other.
TEST_F(Several, AKeylessListGreysOnlyItsOwnKeyBar)
{
    struct Order {
        const char *name;
        bool keylessFirst;
    };
    // Both orders are needed. If the rules were shared by the process, the list given last would
    // win: the keyed one would enable a's buttons, the key-less one would grey b's.
    for (Order o : {Order{"key-less list first", true}, Order{"key-less list last", false}}) {
        SCOPED_TRACE(o.name);
        HWND a = Bar(101, 10), b = Bar(102, 70);
        KEYLIST *keyless = MakeList(100, {});
        KEYLIST *keyed = MakeList(100, {0, 50});
        if (o.keylessFirst) {
            Give(a, keyless, 20);
            Give(b, keyed, 20);
        } else {
            Give(b, keyed, 20);
            Give(a, keyless, 20);
        }
        // b: add and next key still work.
        g_rec.Clear();
        ClickAt(b, ButtonCentre(b, BTN_ADDKEY));
        EXPECT_EQ(Frames(keyed), (std::vector<DWORD>{0, 20, 50}));
        ClickAt(b, ButtonCentre(b, BTN_NEXTKEY));
        EXPECT_EQ(SendMessageA(b, KBM_GETFRAME, 0, 0), 50);
        // One for the key added at 20, one for the jump from 20 to the key at 50.
        EXPECT_EQ(NotesFrom(102), 2u);
        // a: only the frame buttons work.
        g_rec.Clear();
        ClickAt(a, ButtonCentre(a, BTN_ADDKEY));
        EXPECT_EQ(keyless->keyCount, 0);
        ClickAt(a, ButtonCentre(a, BTN_NEXTFRAME));
        EXPECT_EQ(SendMessageA(a, KBM_GETFRAME, 0, 0), 21);
        EXPECT_EQ(NotesFrom(101), 1u) << "only the frame step notifies";
        DestroyWindow(a);
        DestroyWindow(b);
        // Nothing here frees the lists, so the count is 0 only if the values went with their
        // windows.
        EXPECT_EQ(g_rec.live, 0);
    }
}

// The strip band of a key bar as the window shows it.
std::vector<COLORREF> Strip(HWND kb, DWORD lastFrame)
{
    // Invalidating and updating forces a repaint at once, so the pixels read below are freshly
    // drawn and not left from an earlier paint.
    InvalidateRect(kb, nullptr, TRUE);
    UpdateWindow(kb);
    Geometry g = GeometryOf(kb, lastFrame);
    std::vector<COLORREF> px;
    HDC hdc = GetDC(kb);
    // The band goes 6 pixels past both ends of the track, because an 11-pixel marker centred on
    // the first or last frame reaches 5 pixels beyond it.
    for (int y = g.stripTop; y < g.stripTop + 11; y++)
        for (int x = g.trackLeft - 6; x < g.trackRight + 6; x++)
            px.push_back(GetPixel(hdc, x, y));
    ReleaseDC(kb, hdc);
    return px;
}

int Distinct(const std::vector<COLORREF> &px)
{
    // Works on a sorted copy, as unique drops only neighbouring equals: grey, black, grey counts
    // as 2.
    std::vector<COLORREF> s(px);
    std::sort(s.begin(), s.end());
    return static_cast<int>(std::unique(s.begin(), s.end()) - s.begin());
}

// Each key bar draws its markers in its own size class, and keeps drawing
// them when another one, created before or after it, is destroyed.
TEST_F(Several, EachSizeClassDrawsItsOwnMarkersAndSurvivesTheOthers)
{
    const int heights[2] = {36, 48};  // small, normal
    std::vector<COLORREF> alone[2];
    // Reference pictures, each taken while no other key bar of the test exists. Position, list and
    // frame are the same as in the comparisons below, so only the company differs.
    for (int i = 0; i < 2; i++) {
        HWND kb = Bar(101 + i, 10 + 70 * i, heights[i]);
        Give(kb, MakeList(100, {0, 30, 60, 100}), 30);
        alone[i] = Strip(kb, 100);
        DestroyWindow(kb);
    }
    // With a blank strip all the comparisons below would hold without proving anything.
    if (Distinct(alone[0]) < 3 || Distinct(alone[1]) < 3)
        GTEST_SKIP() << "the key strip draws nothing yet";
    EXPECT_NE(alone[0], alone[1]) << "the two size classes draw the same markers";

    for (int gone = 0; gone < 2; gone++) {
        SCOPED_TRACE(gone ? "the normal key bar goes" : "the small key bar goes");
        HWND kb[2];
        for (int i = 0; i < 2; i++) {
            kb[i] = Bar(101 + i, 10 + 70 * i, heights[i]);
            Give(kb[i], MakeList(100, {0, 30, 60, 100}), 30);
        }
        EXPECT_EQ(Strip(kb[0], 100), alone[0]) << "small key bar beside a normal one";
        EXPECT_EQ(Strip(kb[1], 100), alone[1]) << "normal key bar beside a small one";
        DestroyWindow(kb[gone]);
        int other = 1 - gone;
        // Strip repaints the survivor, so a bitmap lost along with the other key bar would show
        // here.
        EXPECT_EQ(Strip(kb[other], 100), alone[other]) << "after the other key bar was destroyed";
        // And a fresh one of the other class does not change it either.
        HWND fresh = Bar(103, 10 + 70 * gone, heights[gone]);
        // Keys and frame differ from the survivor's, so drawing state shared between the two would
        // change its picture.
        Give(fresh, MakeList(100, {0, 50}), 0);
        EXPECT_EQ(Strip(kb[other], 100), alone[other]) << "after a new key bar was created";
        DestroyWindow(fresh);
        DestroyWindow(kb[other]);
    }
    EXPECT_EQ(g_rec.live, 0);
}

// Destroying one key bar does not end the press that another one holds.
TEST_F(Several, APressSurvivesTheDestroyOfAnotherKeyBar)
{
    enum Kind { Thumb, KeyDrag, Button };
    for (Kind kind : {Thumb, KeyDrag, Button}) {
        SCOPED_TRACE(kind == Thumb ? "thumb drag" : kind == KeyDrag ? "key drag" : "held button");
        HWND a = Bar(101, 10), b = Bar(102, 70);
        KEYLIST *l = MakeList(100, {0, 30, 60});
        Give(a, l, 10);
        Give(b, MakeList(100, {0, 50}), 0);
        Geometry g = GeometryOf(a, 100);
        int yTrack = (g.trackTop + g.trackBottom) / 2;
        // The thumb is pressed at the current frame 10, the marker at the second key, 30.
        POINT start = kind == Thumb     ? POINT{g.FrameX(10), yTrack}
                      : kind == KeyDrag ? POINT{g.FrameX(30), g.stripTop + 5}
                                        : ButtonCentre(a, BTN_NEXTFRAME);
        SendMessageA(a, WM_LBUTTONDOWN, MK_LBUTTON, Point(start.x, start.y));
        // The 12 pixels get a drag under way before b is destroyed; the held button gets a move on
        // the spot, so the mouse does not leave it.
        SendMessageA(a, WM_MOUSEMOVE, MK_LBUTTON, Point(start.x + (kind == Button ? 0 : 12), start.y));
        bool confined = !CursorIsFree();

        DestroyWindow(b);
        // Drops the notes of the press and the first move, so whatever is found below was sent
        // after b was gone.
        g_rec.Clear();
        EXPECT_EQ(GetCapture(), a) << "the press lost its capture";
        EXPECT_EQ(!CursorIsFree(), confined) << "the confinement changed";
        if (kind == Button) {
            // The timer messages are sent by hand, so the test does not have to wait. Together
            // they must bring one notification, and by the release the frame has gone from 10 to
            // 12.
            SendMessageA(a, WM_TIMER, 500, 0);
            SendMessageA(a, WM_TIMER, 501, 0);
            ASSERT_EQ(g_rec.notes.size(), 1u) << "the held button stopped repeating";
            EXPECT_EQ(g_rec.notes[0].code, KBN_CHANGING);
            SendMessageA(a, WM_LBUTTONUP, 0, Point(start.x, start.y));
            EXPECT_EQ(SendMessageA(a, KBM_GETFRAME, 0, 0), 12);
        } else {
            SendMessageA(a, WM_MOUSEMOVE, MK_LBUTTON, Point(g.FrameX(40), start.y));
            // Must stop the test when empty, since back() is read next and again after the
            // branches.
            ASSERT_FALSE(g_rec.notes.empty()) << "the drag stopped";
            EXPECT_EQ(g_rec.notes.back().code, KBN_CHANGING);
            SendMessageA(a, WM_LBUTTONUP, 0, Point(g.FrameX(40), start.y));
            EXPECT_EQ(SendMessageA(a, KBM_GETFRAME, 0, 0), 40);
            if (kind == KeyDrag) {
                // Only the dragged key moves, from 30 to 40, and it stays between its neighbours 0
                // and 60.
                EXPECT_EQ(Frames(l), (std::vector<DWORD>{0, 40, 60}));
            }
        }
        EXPECT_EQ(g_rec.notes.back().id, 101);
        EXPECT_TRUE(CursorIsFree());
        EXPECT_EQ(GetCapture(), nullptr);
        DestroyWindow(a);
        EXPECT_EQ(g_rec.live, 0);
    }
}

}  // namespace

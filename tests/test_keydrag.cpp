// Dragging a key marker: the neighbour limits, the action codes of both
// modes, and the cursor held on the strip between the neighbours.
#include <gtest/gtest.h>

#include <functional>

#include "pressfixture.h"
#include "testhost.h"
#include "capture.h"
#include "../src/core/keybar_int.h"

using namespace kbtest;

namespace {

// A 300 x 50 key bar with lastFrame 251: one pixel per frame. Frame f lies
// at x 24 + f on the track, a key marker at f is centred there, and the
// strip position of f, where the cursor is held, is x 25 + f.
constexpr DWORD kLast = 251;
constexpr int kStripY = 36;         // the strip's middle line, (31 + 42) / 2
int FrameX(int f) { return 24 + f; }
int StripX(int f) { return 25 + f; }

using Strings = std::vector<std::string>;

// What the parent received.
Strings Seq()
{
    return ParentSequence();
}

bool SameRect(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const RECT &r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

class KeyDrag : public PressFixture {
protected:
    HWND Make(DWORD style, std::vector<DWORD> frames, DWORD last = kLast)
    {
        HWND kb = parent.CreateKeyBar(style, 300, 50);
        list = MakeList(last, frames);
        SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
        UpdateWindow(kb);
        Pump();
        g_rec.Clear();
        return kb;
    }
    // The zero-height confinement between the strip positions of two frames.
    RECT Confinement(HWND kb, int lo, int hi)
    {
        POINT a = ToScreen(kb, StripX(lo), kStripY), b = ToScreen(kb, StripX(hi), kStripY);
        return RECT{a.x, a.y, b.x, b.y};
    }
    void Down(HWND kb, int x) { SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, kStripY)); }
    void Move(HWND kb, int x) { SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Point(x, kStripY)); }
    void Up(HWND kb, int x) { SendMessageA(kb, WM_LBUTTONUP, 0, Point(x, kStripY)); }
};

struct StepCase {
    const char *name;
    DWORD style;
    std::vector<DWORD> frames;
    int pressAt;                    // frame position of the press
    std::vector<int> to;            // pointer positions, in frames (beyond both ends too)
    std::vector<DWORD> after;       // the keys after the last step
    const char *lastStep;           // its KBN_CHANGING
    int clipLo, clipHi;             // the confinement, in frames
};

TEST_F(KeyDrag, StepsKeepTheKeyBetweenItsNeighbours)
{
    const StepCase cases[] = {
        {"middle key stops below its next neighbour", 0, {0, 50, 100, 251}, 50, {150},
         {0, 99, 100, 251}, "CHANGING f=99 k=1 m=0x100", 0, 100},
        {"middle key stops above its previous neighbour", 0, {0, 50, 100, 251}, 100, {-20},
         {0, 50, 51, 251}, "CHANGING f=51 k=2 m=0x80", 50, 251},
        {"a move back follows the pointer", 0, {0, 50, 100, 251}, 50, {150, 60},
         {0, 60, 100, 251}, "CHANGING f=60 k=1 m=0x80", 0, 100},
        {"the first key never moves", 0, {0, 50, 100, 251}, 0, {30},
         {0, 50, 100, 251}, "CHANGING f=0 k=0 m=0x80", 0, 0},
        {"a last key at the end is held", 0, {0, 50, 100, 251}, 251, {200},
         {0, 50, 100, 251}, "CHANGING f=251 k=3 m=0x80", 251, 251},
        {"a free last key moves down to its neighbour", KBS_LASTKEYFREE, {0, 50, 100, 251}, 251, {80},
         {0, 50, 100, 101}, "CHANGING f=101 k=3 m=0x80", 100, 251},
        {"a free last key comes back to the end", KBS_LASTKEYFREE, {0, 50, 100, 251}, 251, {80, 275},
         {0, 50, 100, 251}, "CHANGING f=251 k=3 m=0x100", 100, 251},
        {"open end: right is move right", KBS_OPENEND, {0, 50, 100, 251}, 50, {70},
         {0, 70, 100, 251}, "CHANGING f=70 k=1 m=0x100", 0, 100},
        {"open end: left is move left", KBS_OPENEND, {0, 50, 100, 251}, 50, {20},
         {0, 20, 100, 251}, "CHANGING f=20 k=1 m=0x80", 0, 100},
        {"open end: a last key before the end runs up to it", KBS_OPENEND, {0, 50}, 50, {275},
         {0, 251}, "CHANGING f=251 k=1 m=0x100", 0, 251},
        {"neighbours two frames apart hold the key", 0, {0, 20, 21, 22, 251}, 21, {40, 5},
         {0, 20, 21, 22, 251}, "CHANGING f=21 k=2 m=0x80", 21, 21},
        {"a free last key two frames above its neighbour", KBS_LASTKEYFREE, {0, 249, 251}, 251, {100},
         {0, 249, 250}, "CHANGING f=250 k=2 m=0x80", 249, 251},
        // A host list whose first key lies above frame 0: that key moves up
        // like any other, never down, and the cursor is held at it.
        {"a first key above frame 0 moves up, not down", 0, {10, 50, 251}, 0, {30, 5},
         {30, 50, 251}, "CHANGING f=30 k=0 m=0x80", 30, 30},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.name);
        HWND kb = Make(c.style, c.frames);
        Down(kb, FrameX(c.pressAt));
        ASSERT_EQ(g_rec.notes.size(), 1u);
        EXPECT_EQ(g_rec.notes[0].code, KBN_CHANGED);
        EXPECT_EQ(GetCapture(), kb);
        for (int f : c.to)
            Move(kb, FrameX(f));
        ASSERT_EQ(g_rec.notes.size(), 1 + c.to.size());
        for (size_t i = 1; i < g_rec.notes.size(); i++)
            EXPECT_EQ(g_rec.notes[i].code, KBN_CHANGING);
        EXPECT_EQ(Describe(g_rec.notes.back()), c.lastStep);
        EXPECT_EQ(Frames(list), c.after);
        EXPECT_EQ(SendMessageA(kb, KBM_GETFRAME, 0, 0), static_cast<LRESULT>(g_rec.notes.back().note.frame));
        RECT want = Confinement(kb, c.clipLo, c.clipHi);
        EXPECT_TRUE(SameRect(ClipNow(), want)) << Text(ClipNow()) << " wanted " << Text(want);

        Up(kb, FrameX(c.to.back()));
        EXPECT_TRUE(ClipIsFree());
        EXPECT_EQ(GetCapture(), nullptr);
        const Notification &last = g_rec.notes.back();
        EXPECT_EQ(last.code, KBN_KEYSCHANGED);
        EXPECT_EQ(last.note.changeMask, (c.style & KBS_OPENEND) ? 0x100u : 0x080u) << "lastAction 7";
        EXPECT_EQ(Frames(list), c.after);
        EXPECT_TRUE(g_rec.calls.empty()) << "a drag makes no value: " << DescribeCalls(g_rec.calls);
        DestroyWindow(kb);
        g_rec.Clear();
    }
}

// At two pixels per frame a move by one pixel can stay on the key's frame:
// the step moves nothing and confines nothing, and still reports itself.
TEST_F(KeyDrag, APointerOnTheKeysOwnFrameMovesAndConfinesNothing)
{
    HWND kb = Make(0, {0, 50, 125}, 125);
    Down(kb, 124);
    Move(kb, 125);
    EXPECT_EQ(Seq(), (Strings{"CHANGED f=50 k=1 m=0x8", "CHANGING f=50 k=1 m=0x80"}));
    EXPECT_TRUE(ClipIsFree());
    Up(kb, 125);
    EXPECT_EQ(Describe(g_rec.notes.back()), "KEYSCHANGED f=50 k=1 m=0x80");
    EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 50, 125}));
}

// A host that moves the current frame off the key from its handler: the
// drag steps find no key there and do nothing.
TEST_F(KeyDrag, StepsWithoutAKeyAtTheCurrentFrameDoNothing)
{
    HWND kb = Make(0, {0, 50, 100, 251});
    g_rec.onNotify = [&](const Notification &n) {
        if (n.code == KBN_CHANGED && g_rec.notes.size() == 1)
            SendMessageA(kb, KBM_SETFRAME, 0, 70);
    };
    Down(kb, FrameX(50));
    Move(kb, FrameX(60));
    Move(kb, FrameX(90));
    EXPECT_EQ(g_rec.notes.size(), 1u);
    EXPECT_TRUE(ClipIsFree());
    Up(kb, FrameX(90));
    EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 50, 100, 251}));
    EXPECT_EQ(Describe(g_rec.notes.back()), "KEYSCHANGED f=70 k=-1 m=0x80");
}

// Real input: the cursor cannot leave the strip's middle line between the
// neighbours' positions, whatever the mouse does, until the release.
TEST_F(KeyDrag, RealInputKeepsThePointerBetweenTheNeighbours)
{
    HWND kb = Make(0, {0, 50, 100, 251});
    RealPressAt(kb, FrameX(50), kStripY);
    EXPECT_EQ(GetCapture(), kb);
    EXPECT_EQ(GetFocus(), kb);
    EXPECT_TRUE(ClipIsFree()) << "nothing is confined before the first step";

    RealMoveTo(kb, FrameX(60), kStripY);
    EXPECT_TRUE(SameRect(ClipNow(), Confinement(kb, 0, 100))) << Text(ClipNow());
    EXPECT_EQ(Frames(list)[1], 60u);

    RealMoveTo(kb, FrameX(220), 0);         // far right and up
    POINT at = CursorIn(kb);
    EXPECT_EQ(at.y, kStripY);
    EXPECT_GE(at.x, StripX(0));
    EXPECT_LE(at.x, StripX(100));
    EXPECT_EQ(Frames(list)[1], 99u);

    RealMoveTo(kb, -60, 120);               // far left and down
    at = CursorIn(kb);
    EXPECT_EQ(at.y, kStripY);
    EXPECT_EQ(at.x, StripX(0));
    EXPECT_EQ(Frames(list)[1], 1u);

    RealButton(MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(ClipIsFree());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(Describe(g_rec.notes.back()), "KEYSCHANGED f=1 k=1 m=0x80");
    EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 1, 100, 251}));
}

TEST_F(KeyDrag, RealInputHoldsThePointerAtAPinnedKey)
{
    HWND kb = Make(0, {0, 50, 100, 251});
    RealPressAt(kb, FrameX(0), kStripY);
    RealMoveTo(kb, FrameX(30), kStripY);
    EXPECT_TRUE(SameRect(ClipNow(), Confinement(kb, 0, 0))) << Text(ClipNow());
    RealMoveTo(kb, FrameX(90), kStripY + 8);
    POINT at = CursorIn(kb);
    EXPECT_EQ(at.x, StripX(0));
    EXPECT_EQ(at.y, kStripY);
    RealButton(MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(ClipIsFree());
    EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 50, 100, 251}));
    EXPECT_EQ(Describe(g_rec.notes.back()), "KEYSCHANGED f=0 k=0 m=0x80");
}

const KEYBARSTATE *Record(HWND kb)
{
    return reinterpret_cast<const KEYBARSTATE *>(GetWindowLongPtrA(kb, GWLP_USERDATA));
}

// Where a key marker at frame f stands by the scale.
LONG MarkerAt(HWND kb, DWORD f)
{
    const KEYBARSTATE *st = Record(kb);
    return st->rcStrip.left - 6 + static_cast<LONG>(static_cast<double>(f) * st->pxPerFrame + 0.5);
}

// A marker that does not stand at its key's frame: key 0 of a host list
// that lies above frame 0, and a key mirrored by a reverse a pixel off its
// frame. A drag held back (no lower neighbour for key 0, the next key one
// frame on after the reverse) moves neither the key nor the thumb, and still
// puts the marker onto its frame: the strip then shows what a twin shows
// that was handed the same keys and set at the same frame.
TEST_F(KeyDrag, AHeldBackStepPutsTheMarkerOntoItsKeysFrame)
{
    struct Case {
        const char *name;
        DWORD last;
        std::vector<DWORD> frames;      // as they end
        std::function<HWND()> make;     // the key bar, its marker off the frame
        LONG key;
        int by;                         // the pointer's move from the press, in pixels
    };
    const Case cases[] = {
        {"key 0 above frame 0", kLast, {10, 50, 251}, [&] {
             HWND kb = Make(0, {0, 251});
             SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 10);
             list = MakeList(kLast, {10, 50, 251});
             SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
             UpdateWindow(kb);
             return kb;
         }, 0, -8},
        // 1.5 pixels a frame: frame 1 rounds up from 1.5, frame 199 from 298.5.
        {"a key mirrored by a reverse", 200, {0, 199, 200}, [&] {
             HWND kb = parent.CreateKeyBar(0, 349, 50);
             list = MakeList(200, {0, 1, 200});
             SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
             SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 199);
             POINT c = Centre(LayoutRects(kb)[BTN_REVERSE]);
             Click(kb, c.x, c.y);
             return kb;
         }, 1, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND kb = c.make();
        const KEYBARSTATE *st = Record(kb);
        DWORD frame = c.frames[c.key];
        ASSERT_EQ(Frames(list), c.frames);
        ASSERT_NE(st->keyX[c.key], MarkerAt(kb, frame)) << "the marker stands off its frame";
        LONG x = st->keyX[c.key] + 5;
        Down(kb, x);
        ASSERT_EQ(st->curKey, c.key);
        Move(kb, x + c.by);
        EXPECT_EQ(Frames(list), c.frames) << "held back";
        EXPECT_EQ(st->keyX[c.key], MarkerAt(kb, frame));
        Up(kb, x + c.by);
        EXPECT_EQ(static_cast<DWORD>(SendMessageA(kb, KBM_GETFRAME, 0, 0)), frame);

        RECT client;
        GetClientRect(kb, &client);
        const LONG w = client.right;
        HWND twin = parent.CreateKeyBar(0, w, 50, 101, 10, 80);
        SendMessageA(twin, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(MakeList(c.last, c.frames)));
        SendMessageA(twin, KBM_SETFRAME, MAKEWPARAM(1, 0), frame);
        UpdateWindow(twin);
        std::vector<DWORD> mine = kbcap::ReadClient(kb), theirs = kbcap::ReadClient(twin);
        ASSERT_EQ(mine.size(), theirs.size());
        int differ = 0;
        for (LONG y = st->rcStrip.top; y < st->rcStrip.bottom; y++)
            for (LONG px = 0; px < w; px++)
                differ += mine[y * w + px] != theirs[y * w + px];
        EXPECT_EQ(differ, 0) << "strip pixels unlike the twin's";
        DestroyWindow(twin);
        DestroyWindow(kb);
        g_rec.Clear();
    }
}

}  // namespace

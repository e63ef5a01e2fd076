// Left presses, buttons and their auto-repeat, thumb and track, cancels, and
// a host that changes the key bar from inside its notifications.
#include <gtest/gtest.h>

#include "pressfixture.h"
#include "testhost.h"
#include "../src/core/keybar_int.h"

using namespace kbtest;

namespace {

// A 300 x 50 key bar: the track runs from x 24 to 275, so with lastFrame 251
// one frame is one pixel. Frame f lies at x 24 + f on the track, and the
// marker of a key at f is centred there too.
constexpr DWORD kLast = 251;
// The two heights at which the tests press: on the track with its thumb, and on the strip with the
// key markers.
constexpr int kTrackY = 22;
constexpr int kStripY = 36;
// Frame 50 gives x 74 and frame 251 gives x 275, the right end of the track. This holds only for a
// 300 pixel wide bar whose last frame is kLast.
int FrameX(DWORD f)
{
    return 24 + static_cast<int>(f);
}

using Strings = std::vector<std::string>;

// The control keeps its state behind the window's user data. The tests read rectangles and button
// states from it instead of repeating the layout, and must ask while the window exists.
KEYBARSTATE *State(HWND kb)
{
    return reinterpret_cast<KEYBARSTATE *>(GetWindowLongPtrA(kb, GWLP_USERDATA));
}

// What the parent received from its message `from` on.
Strings Seq(size_t from = 0)
{
    return ParentSequence(from);
}

DWORD FrameOf(HWND kb)
{
    return static_cast<DWORD>(SendMessageA(kb, KBM_GETFRAME, 0, 0));
}

// Reads the pixels row by row from the screen, with right and bottom excluded. Two snapshots of
// the same rectangle are therefore equal exactly when the pictures are.
std::vector<COLORREF> Snap(HWND hwnd, const RECT &rc)
{
    std::vector<COLORREF> px;
    HDC hdc = GetDC(hwnd);
    for (int y = rc.top; y < rc.bottom; y++)
        for (int x = rc.left; x < rc.right; x++)
            px.push_back(GetPixel(hdc, x, y));
    ReleaseDC(hwnd, hdc);
    return px;
}

class PressTest : public PressFixture {
protected:
    // A key bar with the list handed over and painted, at frame `frame`,
    // with the focus elsewhere and nothing recorded yet.
    HWND Make(DWORD style = 0, DWORD frame = 0, std::vector<DWORD> frames = {0, 50, 100, 251}, DWORD last = kLast,
              int y = 10, int id = 100)
    {
        HWND kb = parent.CreateKeyBar(style, 300, 50, id, 10, y);
        // The fixture remembers only the latest list. After two calls to Make, list belongs to the
        // second key bar, which matters to tests that look into it or replace it.
        list = MakeList(last, frames);
        SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
        if (frame)
            SendMessageA(kb, KBM_SETFRAME, 1, frame);
        UpdateWindow(kb);
        // The focus goes to the parent and not to another key bar, because a press that takes the
        // focus from another key bar does nothing else.
        SetFocus(parent.hwnd());
        Pump();
        // Cleared last, after the queue is pumped, so that what the setup itself caused does not
        // appear in the expected sequences.
        g_rec.Clear();
        return kb;
    }
    // The message is sent and not posted: the key bar has handled it, notifications included, when
    // the call returns, so a test can check the effect on its next statement. The coordinates are
    // those of the key bar's client area.
    void Down(HWND kb, int x, int y) { SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y)); }
    void Move(HWND kb, int x, int y) { SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Point(x, y)); }
    void Up(HWND kb, int x, int y) { SendMessageA(kb, WM_LBUTTONUP, 0, Point(x, y)); }
    // Read from the live state at each call, so it follows the layout that the style has chosen.
    POINT Btn(HWND kb, int i) { return Centre(State(kb)->btnRect[i]); }
    void Click(HWND kb, POINT pt)
    {
        Down(kb, pt.x, pt.y);
        Up(kb, pt.x, pt.y);
    }
};

// ---- presses that are passed on ------------------------------------------------

TEST_F(PressTest, WithoutAListOrWithLastFrameZeroPressesTakeNothing)
{
    for (int withList = 0; withList < 2; withList++) {
        SCOPED_TRACE(withList ? "lastFrame 0" : "no list");
        HWND kb = parent.CreateKeyBar(0, 300, 50);
        if (withList)
            SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(MakeList(0, {0})));
        SetFocus(parent.hwnd());
        g_rec.Clear();
        POINT next = Btn(kb, BTN_NEXTFRAME);
        // One point each on an enabled-looking place of the three areas: a button, the thumb at
        // frame 0 and the marker position of frame 0. The move by 20 pixels would start a drag if
        // the press had been taken.
        for (POINT pt : {next, POINT{FrameX(0), kTrackY}, POINT{FrameX(0), kStripY}}) {
            Down(kb, pt.x, pt.y);
            EXPECT_EQ(GetFocus(), parent.hwnd());
            EXPECT_EQ(GetCapture(), nullptr);
            Move(kb, pt.x + 20, pt.y);
            Up(kb, pt.x + 20, pt.y);
        }
        EXPECT_EQ(Seq(), Strings{});
        EXPECT_EQ(FrameOf(kb), 0u);
        DestroyWindow(kb);
    }
}

TEST_F(PressTest, TheFirstPressOnASecondKeyBarOnlyMovesTheFocus)
{
    HWND a = Make(0, 0, {0, 50, 100, 251}, kLast, 10, 100);
    HWND b = Make(0, 0, {0, 50, 100, 251}, kLast, 80, 101);
    // Moving the focus from a to b is what uses up the press. In the other tests it comes from the
    // parent, and there the first press already acts.
    SetFocus(a);
    g_rec.Clear();

    POINT next = Btn(b, BTN_NEXTFRAME);
    Down(b, next.x, next.y);
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(GetCapture(), nullptr);
    Up(b, next.x, next.y);
    EXPECT_EQ(Seq(), Strings{});

    Click(b, next);
    EXPECT_EQ(Seq(), Strings{"CHANGED f=1 k=-1 m=0x2"});
    // The text form of a notification does not carry the control id, so the sender is checked
    // separately.
    EXPECT_EQ(g_rec.notes.back().id, 101);
}

// ---- buttons ---------------------------------------------------------------------

TEST_F(PressTest, AClickOnAButtonMakesOneStepWithItsNotification)
{
    struct Case {
        DWORD style;
        DWORD frame;
        int button;
        const char *expect;
    };
    // The keys stand at 0, 50, 100 and 251, and k is the index of the key at the frame, or -1 if
    // there is none. From frame 60, previous key goes to 50, index 1; adding at 60 puts a key
    // between 50 and 100, so it gets index 2; deleting the key at 50 leaves the frame without one,
    // so k is -1. Moving a key takes the frame along, from 50 to 49 or 51.
    const Case cases[] = {
        {0, 0, BTN_NEXTFRAME, "CHANGED f=1 k=-1 m=0x2"},
        {0, 51, BTN_PREVFRAME, "CHANGED f=50 k=1 m=0x1"},
        {0, 60, BTN_PREVKEY, "CHANGED f=50 k=1 m=0x4"},
        {0, 0, BTN_NEXTKEY, "CHANGED f=50 k=1 m=0x8"},
        {0, 60, BTN_ADDKEY, "KEYSCHANGED f=60 k=2 m=0x10"},
        {0, 50, BTN_DELKEY, "KEYSCHANGED f=50 k=-1 m=0x20"},
        {0, 0, BTN_REVERSE, "KEYSCHANGED f=0 k=0 m=0x40"},
        {0, 50, BTN_MOVELEFT, "KEYSCHANGED f=49 k=1 m=0x80"},
        {0, 50, BTN_MOVERIGHT, "KEYSCHANGED f=51 k=1 m=0x100"},
        {KBS_OPENEND, 50, BTN_OE_MOVELEFT, "KEYSCHANGED f=49 k=1 m=0x80"},
        {KBS_OPENEND, 50, BTN_OE_MOVERIGHT, "KEYSCHANGED f=51 k=1 m=0x100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expect);
        HWND kb = Make(c.style, c.frame);
        Click(kb, Btn(kb, c.button));
        EXPECT_EQ(Seq(), Strings{c.expect});
        EXPECT_EQ(GetFocus(), kb);
        EXPECT_EQ(GetCapture(), nullptr);
        DestroyWindow(kb);
    }
}

// Two full clicks surround a double-click message and only two steps are expected, so that message
// adds none of its own. The class has no CS_DBLCLKS style, so Windows delivers a quick second
// press as an ordinary WM_LBUTTONDOWN.
TEST_F(PressTest, ADoubleClickOnNextFrameMakesTwoSteps)
{
    HWND kb = Make();
    POINT next = Btn(kb, BTN_NEXTFRAME);
    Click(kb, next);
    SendMessageA(kb, WM_LBUTTONDBLCLK, MK_LBUTTON, Point(next.x, next.y));
    Click(kb, next);
    EXPECT_EQ(Seq(), (Strings{"CHANGED f=1 k=-1 m=0x2", "CHANGED f=2 k=-1 m=0x2"}));
}

TEST_F(PressTest, APressOnADisabledButtonTakesOnlyTheFocus)
{
    HWND kb = Make();  // frame 0: previous frame is disabled
    POINT prev = Btn(kb, BTN_PREVFRAME);
    Down(kb, prev.x, prev.y);
    EXPECT_EQ(GetFocus(), kb);
    EXPECT_EQ(GetCapture(), nullptr);
    // Longer than the delay of about 600 ms before the first repeat, so a timer started by mistake
    // would show as a step.
    PumpFor(650);
    Up(kb, prev.x, prev.y);
    EXPECT_EQ(Seq(), Strings{});
    EXPECT_EQ(FrameOf(kb), 0u);
}

TEST_F(PressTest, AReleaseAwayFromTheHeldButtonActsNot)
{
    // Both ways end with a release over the track at frame 150. The frame staying at 60 shows that
    // a release there does not count as a track click when the press began on a button.
    for (int slide = 0; slide < 2; slide++) {
        SCOPED_TRACE(slide ? "slid off first" : "released elsewhere");
        HWND kb = Make(0, 60);
        POINT add = Btn(kb, BTN_ADDKEY);
        Down(kb, add.x, add.y);
        EXPECT_EQ(GetCapture(), kb);
        if (slide) {
            Move(kb, add.x, add.y + 20);
            EXPECT_EQ(GetCapture(), nullptr) << "leaving the button ends the press";
        }
        Up(kb, FrameX(150), kTrackY);
        EXPECT_EQ(Seq(), Strings{});
        EXPECT_EQ(list->keyCount, 4);
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(FrameOf(kb), 60u);
        DestroyWindow(kb);
    }
}

TEST_F(PressTest, HoldingANonRepeatingButtonActsOnlyAtTheRelease)
{
    HWND kb = Make(0, 60);
    POINT add = Btn(kb, BTN_ADDKEY);
    Down(kb, add.x, add.y);
    // Next frame would have repeated by now; adding a key must not.
    PumpFor(750);
    EXPECT_EQ(Seq(), Strings{});
    Up(kb, add.x, add.y);
    EXPECT_EQ(Seq(), Strings{"KEYSCHANGED f=60 k=2 m=0x10"});
    EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 50, 60, 100, 251}));
}

// Holding next frame: nothing at the press, the first repeat step after
// about 600 ms, then one every 100 ms, and one more step at the release.
TEST_F(PressTest, HoldingNextFrameRepeatsAfterTheDelay)
{
    HWND kb = Make();
    std::vector<DWORD> at;
    // The hook notes the arrival time of each notification, for the checks of delay and pace
    // below.
    g_rec.onNotify = [&](const Notification &) { at.push_back(GetTickCount()); };
    POINT next = Btn(kb, BTN_NEXTFRAME);
    DWORD start = GetTickCount();
    Down(kb, next.x, next.y);
    EXPECT_EQ(FrameOf(kb), 0u);
    // With ticks at about 600, 700, 800, 900 and 1000 ms, five steps are due. The limits of 3 and
    // 6 leave room for late timers on a busy machine.
    PumpFor(1050);
    size_t steps = g_rec.notes.size();
    EXPECT_GE(steps, 3u);
    EXPECT_LE(steps, 6u);
    ASSERT_GE(steps, 1u);
    EXPECT_GE(at[0] - start, 450u);
    EXPECT_LE(at[0] - start, 900u);
    if (steps >= 3) {
        // The average gap between steps: five steps from 600 to 1000 ms give 400 / 4 = 100. The
        // division needs at least two steps, which the condition ensures.
        EXPECT_LE((at[steps - 1] - at[0]) / (steps - 1), 200u) << "about one step per 100 ms";
    }
    for (size_t i = 0; i < steps; i++)
        EXPECT_EQ(Describe(g_rec.notes[i]), "CHANGING f=" + std::to_string(i + 1) + " k=-1 m=0x2");

    // The release over the button is a step of its own, so after steps repeats from frame 0 it
    // arrives at frame steps + 1, now with the closing CHANGED code.
    Up(kb, next.x, next.y);
    ASSERT_EQ(g_rec.notes.size(), steps + 1);
    EXPECT_EQ(Describe(g_rec.notes.back()), "CHANGED f=" + std::to_string(steps + 1) + " k=-1 m=0x2");
    PumpFor(250);
    EXPECT_EQ(g_rec.notes.size(), steps + 1) << "the timers are gone";
}

TEST_F(PressTest, HoldingNextFrameAtTheEndRepeatsUntilTheFirstMove)
{
    // One frame before the end: the first repeat reaches 251. The later ones cannot go further but
    // are still reported, each with the same frame.
    HWND kb = Make(0, kLast - 1);
    POINT next = Btn(kb, BTN_NEXTFRAME);
    Down(kb, next.x, next.y);
    PumpFor(950);
    Strings seq = Seq();
    ASSERT_GE(seq.size(), 3u);
    EXPECT_EQ(seq[0], "CHANGING f=251 k=3 m=0x2");
    for (const std::string &s : seq)
        EXPECT_EQ(s, "CHANGING f=251 k=3 m=0x2");

    // Not moved off, but the button is disabled now: the move lets it go.
    size_t before = g_rec.notes.size();
    // Seq counts in the parent's messages, while before counts notifications only. The two lists
    // can differ in length, so each needs its own mark.
    size_t parentBefore = g_rec.parentMessages.size();
    Move(kb, next.x, next.y);
    EXPECT_EQ(Seq(parentBefore), Strings{"CHANGED f=251 k=3 m=0x2"});
    EXPECT_EQ(GetCapture(), nullptr);
    Up(kb, next.x, next.y);
    PumpFor(250);
    EXPECT_EQ(g_rec.notes.size(), before + 1);
}

TEST_F(PressTest, SlidingOffARepeatingButtonClosesTheSeries)
{
    struct Case {
        DWORD style;
        int button;
        const char *step;
        const char *close;
    };
    // The steps arrive as CHANGING for every button, but the closing code depends on what was
    // changed: CHANGED for the frame, KEYSCHANGED for a moved key.
    const Case cases[] = {
        {0, BTN_PREVFRAME, "m=0x1", "CHANGED"},
        {0, BTN_MOVERIGHT, "m=0x100", "KEYSCHANGED"},
        {KBS_OPENEND, BTN_OE_MOVERIGHT, "m=0x100", "KEYSCHANGED"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.close + std::string(" ") + c.step);
        HWND kb = Make(c.style, 50);
        POINT pt = Btn(kb, c.button);
        Down(kb, pt.x, pt.y);
        PumpFor(750);
        size_t steps = g_rec.notes.size();
        ASSERT_GE(steps, 1u);
        for (const Notification &n : g_rec.notes) {
            EXPECT_EQ(n.code, KBN_CHANGING);
            EXPECT_NE(Describe(n).find(c.step), std::string::npos) << Describe(n);
        }
        Move(kb, pt.x, pt.y + 30);
        ASSERT_EQ(g_rec.notes.size(), steps + 1);
        const Notification &close = g_rec.notes.back();
        EXPECT_EQ(Describe(close).substr(0, Describe(close).find(' ')), c.close);
        EXPECT_NE(Describe(close).find(c.step), std::string::npos);
        // Sliding off closes the series at the frame of the last step. It takes no further step,
        // unlike a release over the button.
        EXPECT_EQ(close.note.frame, g_rec.notes[steps - 1].note.frame);
        Up(kb, pt.x, pt.y);
        PumpFor(250);
        EXPECT_EQ(g_rec.notes.size(), steps + 1) << "the later release does nothing";
        DestroyWindow(kb);
        g_rec.Clear();
    }
}

TEST_F(PressTest, LeavingBeforeTheRepeatEndsThePressQuietly)
{
    HWND kb = Make();
    POINT next = Btn(kb, BTN_NEXTFRAME);
    Down(kb, next.x, next.y);
    // Well before the first repeat at about 600 ms. The 700 ms after the move then cover the time
    // at which that repeat would have come.
    PumpFor(100);
    Move(kb, next.x - 30, next.y);
    PumpFor(700);
    Up(kb, next.x, next.y);
    EXPECT_EQ(Seq(), Strings{});
    EXPECT_EQ(FrameOf(kb), 0u);
}

// The held button shows its pressed picture from the press to the release,
// also while it repeats; the release draws it normal again.
TEST_F(PressTest, TheHeldButtonStaysPressedWhileItRepeats)
{
    HWND kb = Make();
    RECT rc = State(kb)->btnRect[BTN_NEXTFRAME];
    rc.bottom = rc.top + 14;
    std::vector<COLORREF> normal = Snap(kb, rc);
    POINT next = Btn(kb, BTN_NEXTFRAME);
    Down(kb, next.x, next.y);
    std::vector<COLORREF> pressed = Snap(kb, rc);
    EXPECT_NE(pressed, normal);
    PumpFor(800);
    EXPECT_FALSE(g_rec.notes.empty());
    EXPECT_EQ(Snap(kb, rc), pressed);
    Up(kb, next.x, next.y);
    EXPECT_EQ(Snap(kb, rc), normal);
}

// ---- track and thumb -------------------------------------------------------------

TEST_F(PressTest, ATrackClickMovesTheThumbAtTheRelease)
{
    struct Case {
        int releaseX;
        const char *expect;
    };
    // The press is at frame 120, yet only the place of the release counts. Positions beyond the
    // ends are held to the range: x 5 lies left of 24 and gives frame 0, x 295 lies right of 275
    // and gives 251.
    const Case cases[] = {
        {FrameX(140), "CHANGED f=140 k=-1 m=0x0"},
        {FrameX(100), "CHANGED f=100 k=2 m=0x0"},
        {5, "CHANGED f=0 k=0 m=0x0"},
        {295, "CHANGED f=251 k=3 m=0x0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expect);
        HWND kb = Make(0, 10);
        Down(kb, FrameX(120), kTrackY);
        EXPECT_EQ(GetCapture(), kb);
        Move(kb, FrameX(130), kTrackY);
        Move(kb, FrameX(131), kTrackY + 2);
        EXPECT_EQ(Seq(), Strings{}) << "a track press ignores moves";
        Up(kb, c.releaseX, kTrackY);
        EXPECT_EQ(Seq(), Strings{c.expect});
        EXPECT_EQ(GetCapture(), nullptr);
        DestroyWindow(kb);
        g_rec.Clear();
    }
}

TEST_F(PressTest, ThumbDragFollowsThePointerFrameByFrame)
{
    HWND kb = Make();
    // The thumb starts 6 pixels left of its centre, which is at x 24 for frame 0. Its left edge is
    // therefore 18 plus the frame.
    ASSERT_EQ(State(kb)->rcThumb.left, 18);
    // The press is at x 29. Moving to x 60 must give 60 - 24 = 36; a drag that kept the grab
    // offset of 5 would give 31.
    Down(kb, FrameX(0) + 5, kTrackY);  // grabbed right of its middle
    EXPECT_EQ(GetCapture(), kb);
    Move(kb, FrameX(36), kTrackY);      // the frame under the pointer, not an offset
    Move(kb, FrameX(36), kTrackY + 3);  // y alone is never acted on
    Move(kb, FrameX(50), kTrackY - 30);
    // 290 - 24 is 266, held to the last frame, 251. The move to 299 gives 251 again and so sends
    // nothing.
    Move(kb, 290, kTrackY);
    Move(kb, 299, kTrackY);  // still the last frame: nothing sent
    EXPECT_EQ(Seq(), (Strings{"CHANGING f=36 k=-1 m=0x0", "CHANGING f=50 k=1 m=0x0", "CHANGING f=251 k=3 m=0x0"}));
    EXPECT_EQ(State(kb)->rcThumb.left, 18 + 251);
    size_t before = g_rec.parentMessages.size();
    Up(kb, 299, kTrackY);
    EXPECT_EQ(Seq(before), Strings{"CHANGED f=251 k=3 m=0x0"});
    EXPECT_EQ(GetCapture(), nullptr);
}

// Neither the buttons nor the strip are redrawn while the thumb moves: the
// previous-frame button keeps its disabled picture until the release.
TEST_F(PressTest, ThumbDragRedrawsTheButtonsOnlyAtTheRelease)
{
    HWND kb = Make();
    RECT rc = State(kb)->btnRect[BTN_PREVFRAME];
    std::vector<COLORREF> disabled = Snap(kb, rc);
    Down(kb, FrameX(0), kTrackY);
    Move(kb, FrameX(10), kTrackY);
    // The state already says enabled while the pixels still show the disabled picture: only the
    // drawing waits for the release.
    EXPECT_EQ(State(kb)->btnState[BTN_PREVFRAME], 1);
    EXPECT_EQ(Snap(kb, rc), disabled);
    Up(kb, FrameX(10), kTrackY);
    EXPECT_NE(Snap(kb, rc), disabled);
}

// Real input goes through the system's own routing, which sent messages skip. That is why the
// parent also gets a WM_PARENTNOTIFY here and in no other press test, and why only here the
// capture decides who receives the moves.
TEST_F(PressTest, RealInputDragsTheThumbUnderCapture)
{
    HWND kb = Make();
    RealPressAt(kb, FrameX(0), kTrackY);
    EXPECT_EQ(GetFocus(), kb);
    EXPECT_EQ(GetCapture(), kb);
    RealMoveTo(kb, FrameX(40), kTrackY);
    // The point lies outside the 300 x 50 key bar. Its x is past the end of the track, so the
    // thumb goes to frame 251.
    RealMoveTo(kb, 420, 150);  // far outside: the capture keeps it ours
    RealButton(MOUSEEVENTF_LEFTUP);
    EXPECT_EQ(Seq(), (Strings{"WM_PARENTNOTIFY WM_LBUTTONDOWN", "CHANGING f=40 k=-1 m=0x0", "CHANGING f=251 k=3 m=0x0",
                              "CHANGED f=251 k=3 m=0x0"}));
    EXPECT_EQ(GetCapture(), nullptr);
}

// ---- key markers and empty places ------------------------------------------------

TEST_F(PressTest, AClickOnAKeyMarkerNotifiesAtThePressAndAtTheRelease)
{
    struct Case {
        DWORD frame;
        DWORD key;
        const char *press;
        const char *release;
    };
    // The press reports a jump like the key buttons do: 0x8 when the marker lies after the current
    // frame, 0x4 when it lies before it or, as in the third case, at it. The release without a
    // move reports 0x0 and leaves the keys as they were.
    const Case cases[] = {
        {0, 100, "CHANGED f=100 k=2 m=0x8", "CHANGED f=100 k=2 m=0x0"},
        {120, 50, "CHANGED f=50 k=1 m=0x4", "CHANGED f=50 k=1 m=0x0"},
        {50, 50, "CHANGED f=50 k=1 m=0x4", "CHANGED f=50 k=1 m=0x0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.press);
        HWND kb = Make(0, c.frame);
        // No window has this handle, so the check for null below also proves that the hook ran
        // during the press.
        HWND captureAtPress = reinterpret_cast<HWND>(-1);
        g_rec.onNotify = [&](const Notification &) { captureAtPress = GetCapture(); };
        Down(kb, FrameX(c.key), kStripY);
        // The hook refers to a variable of this round, so it must be gone before the round ends.
        g_rec.onNotify = nullptr;
        EXPECT_EQ(captureAtPress, nullptr) << "the parent hears of the jump before the capture";
        EXPECT_EQ(GetCapture(), kb);
        Up(kb, FrameX(c.key), kStripY);
        EXPECT_EQ(Seq(), (Strings{c.press, c.release}));
        EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 50, 100, 251}));
        DestroyWindow(kb);
        g_rec.Clear();
    }
}

TEST_F(PressTest, APressOnNothingClearsTheCurrentKeyAndNothingMore)
{
    HWND kb = Make(0, 50);
    Down(kb, 60, 5);  // the top row between its edge and the buttons
    EXPECT_EQ(GetFocus(), kb);
    EXPECT_EQ(GetCapture(), nullptr);
    Up(kb, 60, 5);
    EXPECT_EQ(Seq(), Strings{});
    // The paste serves as a probe for the current key. Frame 50 holds key 1, but the notification
    // carries k=-1, so the press on the empty place has dropped it.
    SendMessageA(kb, WM_COMMAND, IDM_PASTE, 0);
    EXPECT_EQ(Seq(), Strings{"KEYSCHANGED f=50 k=-1 m=0x1"});
}

// ---- cancels and destruction -----------------------------------------------------

TEST_F(PressTest, ACancelEndsAThumbDragWhereTheLastMovePutIt)
{
    // The two rounds are the two ways to cancel: WM_CANCELMODE and the loss of the focus. Neither
    // goes back to the start of the drag nor sends a closing CHANGED: frame 10 stays, with the
    // thumb at 18 + 10 = 28.
    for (int killFocus = 0; killFocus < 2; killFocus++) {
        SCOPED_TRACE(killFocus ? "focus lost" : "cancel mode");
        HWND kb = Make();
        Down(kb, FrameX(0), kTrackY);
        Move(kb, FrameX(10), kTrackY);
        if (killFocus)
            SetFocus(parent.hwnd());
        else
            SendMessageA(kb, WM_CANCELMODE, 0, 0);
        EXPECT_NE(GetCapture(), kb);
        Move(kb, FrameX(30), kTrackY);
        Up(kb, FrameX(30), kTrackY);
        EXPECT_EQ(Seq(), Strings{"CHANGING f=10 k=-1 m=0x0"});
        EXPECT_EQ(FrameOf(kb), 10u);
        EXPECT_EQ(State(kb)->rcThumb.left, 28);
        DestroyWindow(kb);
        g_rec.Clear();
    }
}

TEST_F(PressTest, ACancelStopsTheRepeat)
{
    HWND kb = Make();
    POINT next = Btn(kb, BTN_NEXTFRAME);
    Down(kb, next.x, next.y);
    PumpFor(750);
    SendMessageA(kb, WM_CANCELMODE, 0, 0);
    size_t steps = g_rec.notes.size();
    EXPECT_GE(steps, 1u);
    // Time for about three more ticks at 100 ms, had the timer survived the cancel.
    PumpFor(300);
    Move(kb, next.x - 40, next.y);
    Up(kb, next.x, next.y);
    EXPECT_EQ(g_rec.notes.size(), steps);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(PressTest, ACancelEndsAKeyDragAndGivesTheCursorBack)
{
    for (int killFocus = 0; killFocus < 2; killFocus++) {
        SCOPED_TRACE(killFocus ? "focus lost" : "cancel mode");
        HWND kb = Make();
        Down(kb, FrameX(50), kStripY);
        Move(kb, FrameX(60), kStripY);
        // A key drag confines the cursor, which affects the whole desktop, so every way out of the
        // drag has to lift the confinement.
        EXPECT_FALSE(ClipIsFree());
        if (killFocus)
            SetFocus(parent.hwnd());
        else
            SendMessageA(kb, WM_CANCELMODE, 0, 0);
        EXPECT_TRUE(ClipIsFree());
        Up(kb, FrameX(60), kStripY);
        // The cancel sends nothing: the last word is the CHANGING of the move, and the key stays
        // at 60, as the list shows further down.
        EXPECT_EQ(Seq(), (Strings{"CHANGED f=50 k=1 m=0x8", "CHANGING f=60 k=1 m=0x100"}));

        // The next press on the track moves the thumb and drags no key.
        g_rec.Clear();
        // A drag that was not fully ended would take these moves for the key. Instead they are
        // ignored as in any track press, and the release sets the frame to 170.
        Down(kb, FrameX(150), kTrackY);
        Move(kb, FrameX(160), kTrackY);
        Up(kb, FrameX(170), kTrackY);
        EXPECT_EQ(Seq(), Strings{"CHANGED f=170 k=-1 m=0x0"});
        EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 60, 100, 251}));
        DestroyWindow(kb);
        g_rec.Clear();
    }
}

TEST_F(PressTest, DestroyingTheKeyBarDuringAKeyDragGivesTheCursorBack)
{
    HWND kb = Make();
    Down(kb, FrameX(50), kStripY);
    Move(kb, FrameX(60), kStripY);
    EXPECT_FALSE(ClipIsFree());
    // No release and no cancel comes first, so the destruction alone has to free both the cursor
    // and the capture.
    DestroyWindow(kb);
    EXPECT_TRUE(ClipIsFree());
    EXPECT_EQ(GetCapture(), nullptr);

    // The next key bar starts from a clean state.
    HWND next = Make();
    g_rec.Clear();
    Click(next, Btn(next, BTN_NEXTFRAME));
    EXPECT_EQ(Seq(), Strings{"CHANGED f=1 k=-1 m=0x2"});
}

TEST_F(PressTest, AnotherKeyBarsCancelOrDestroyLeavesThePressRunning)
{
    for (int destroy = 0; destroy < 2; destroy++) {
        SCOPED_TRACE(destroy ? "destroy" : "cancel mode");
        HWND a = Make(0, 0, {0, 50, 100, 251}, kLast, 10, 100);
        HWND b = Make(0, 0, {0, 50, 100, 251}, kLast, 80, 101);
        // The press is on a, and b is only cancelled or destroyed beside it. The key bar must
        // therefore check whose press is running before it ends one.
        Down(a, FrameX(0), kTrackY);
        Move(a, FrameX(10), kTrackY);
        if (destroy)
            DestroyWindow(b);
        else
            SendMessageA(b, WM_CANCELMODE, 0, 0);
        EXPECT_EQ(GetCapture(), a);
        Move(a, FrameX(20), kTrackY);
        Up(a, FrameX(20), kTrackY);
        Strings expected{"CHANGING f=10 k=-1 m=0x0", "CHANGING f=20 k=-1 m=0x0", "CHANGED f=20 k=-1 m=0x0"};
        // Destroying b tells the parent of it and uncovers the area below, which is then erased.
        // Both messages fall between the first and the second move of a, hence the place after the
        // first entry.
        if (destroy)
            expected.insert(expected.begin() + 1, {"WM_PARENTNOTIFY WM_DESTROY", "WM_ERASEBKGND"});
        EXPECT_EQ(Seq(), expected);
        DestroyWindow(a);
        // In the destroy round b is already gone.
        if (IsWindow(b))
            DestroyWindow(b);
        g_rec.Clear();
    }
}

// ---- a host that acts from inside its notifications ---------------------------

enum class Moment {
    // The values index the points table in Name and the ends table in ThePressEndsCleanly, so a
    // new or moved entry needs the same change in both.
    MarkerPress,
    RepeatStep,
    LeaveAfterRepeat,
    ThumbStep,
    KeyStep,
    SliderRelease,
    ButtonRelease,
    Between
};
// The values index the acts table in Name, in the same order.
enum class Act { Detach, Replace, SetFrame, Destroy, DestroyOther, CancelOther };

struct ReentryCase {
    Moment at;
    Act act;
};

std::string Name(const ReentryCase &c)
{
    static const char *points[] = {"marker press",  "repeat step",    "leave after repeat", "thumb step",
                                   "key drag step", "slider release", "button release",     "between"};
    static const char *acts[] = {"detach", "replace", "set frame", "destroy", "destroy another", "cancel another"};
    return std::string(points[static_cast<int>(c.at)]) + " / " + acts[static_cast<int>(c.act)];
}

// Each case pairs a moment of a press with one deed of the host. The fixture carries out the deed
// and keeps the memory that comes back to the host until TearDown.
class Reentry : public PressTest, public ::testing::WithParamInterface<ReentryCase> {
protected:
    // Does the host's deed, once.
    void DoDeed(HWND kb, Act act)
    {
        if (done)
            return;
        // Set before the deed, because a deed can send notifications itself, and these enter the
        // hook again while it is still running.
        done = true;
        switch (act) {
        case Act::Detach:
            // A detached list belongs to the host again. It is kept here and freed in TearDown,
            // not in the middle of the press.
            taken.push_back(reinterpret_cast<KEYLIST *>(SendMessageA(kb, KBM_DETACHKEYLIST, 0, 0)));
            break;
        case Act::Replace: {
            // The old descriptor goes with the handover; its keys stay the host's.
            oldKeys = list->keys;
            oldCount = list->keyCount;
            list = MakeList(kLast, {0, 30});
            SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
            break;
        }
        case Act::SetFrame:
            SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 1), 7);
            break;
        case Act::Destroy:
            DestroyWindow(kb);
            break;
        case Act::DestroyOther:
            DestroyWindow(bystander);
            break;
        case Act::CancelOther:
            SendMessageA(bystander, WM_CANCELMODE, 0, 0);
            break;
        }
    }
    void TearDown() override
    {
        PressTest::TearDown();
        for (KEYLIST *l : taken)
            FreeListAsHost(l);
        if (oldKeys) {
            // The values are reached through the key block, so they are freed before the block
            // itself.
            for (LONG i = 0; i < oldCount; i++)
                g_rec.FreeValue(static_cast<TestValue *>(oldKeys[i].value));
            FreeGlobalBlock(oldKeys);
        }
    }
    bool done = false;
    HWND bystander = nullptr;  // a second key bar, not pressed
    std::vector<KEYLIST *> taken;
    KEYENTRY *oldKeys = nullptr;
    LONG oldCount = 0;
};

TEST_P(Reentry, ThePressEndsCleanly)
{
    const ReentryCase c = GetParam();
    SCOPED_TRACE(Name(c));
    // Made before kb, so that list belongs to kb afterwards; the Replace deed takes the old keys
    // from list.
    bystander = Make(0, 0, {0, 50, 100, 251}, kLast, 80, 101);
    // The add button needs a frame without a key. Frame 0 has one, frame 60 has none.
    HWND kb = Make(0, c.at == Moment::ButtonRelease ? 60 : 0);
    POINT next = Btn(kb, BTN_NEXTFRAME);
    POINT add = Btn(kb, BTN_ADDKEY);
    size_t actedAt = 0;
    // Arms the hook for one notification code. The code is captured by value because the parameter
    // is gone when the hook runs; everything else is a local of the test and is captured by
    // reference.
    auto actOn = [&](WORD code) {
        g_rec.onNotify = [&, code](const Notification &n) {
            if (n.code == code && !done) {
                // The notification being handled is already in the count, so an unchanged size at
                // the end means that nothing came after it.
                actedAt = g_rec.notes.size();
                DoDeed(kb, c.act);
            }
        };
    };

    switch (c.at) {
    case Moment::MarkerPress:
        actOn(KBN_CHANGED);
        Down(kb, FrameX(50), kStripY);
        Move(kb, FrameX(60), kStripY);
        Up(kb, FrameX(60), kStripY);
        break;
    case Moment::RepeatStep:
        actOn(KBN_CHANGING);
        Down(kb, next.x, next.y);
        PumpFor(700);
        Up(kb, next.x, next.y);
        break;
    case Moment::LeaveAfterRepeat:
        Down(kb, next.x, next.y);
        PumpFor(700);
        // Armed only after the repeats, so that the deed falls on the closing notification sent
        // when the pointer leaves the button.
        actOn(KBN_CHANGED);
        Move(kb, next.x, next.y + 40);
        PumpFor(150);
        Up(kb, next.x, next.y);
        break;
    case Moment::ThumbStep:
        actOn(KBN_CHANGING);
        Down(kb, FrameX(0), kTrackY);
        Move(kb, FrameX(10), kTrackY);
        Move(kb, FrameX(20), kTrackY);
        Up(kb, FrameX(20), kTrackY);
        break;
    case Moment::KeyStep:
        actOn(KBN_CHANGING);
        Down(kb, FrameX(50), kStripY);
        Move(kb, FrameX(60), kStripY);
        Move(kb, FrameX(70), kStripY);
        Up(kb, FrameX(70), kStripY);
        break;
    case Moment::SliderRelease:
        Down(kb, FrameX(50), kStripY);
        Move(kb, FrameX(60), kStripY);
        // Armed after the drag: the release of a moved key is what sends KEYSCHANGED.
        actOn(KBN_KEYSCHANGED);
        Up(kb, FrameX(60), kStripY);
        break;
    case Moment::ButtonRelease:
        actOn(KBN_KEYSCHANGED);
        Click(kb, add);
        break;
    case Moment::Between:
        Down(kb, FrameX(50), kStripY);
        Move(kb, FrameX(60), kStripY);
        // Here the deed comes from outside a notification, between two moves, so no hook is used
        // and the count is taken by hand.
        actedAt = g_rec.notes.size();
        DoDeed(kb, c.act);
        Move(kb, FrameX(70), kStripY);
        Up(kb, FrameX(70), kStripY);
        break;
    }
    g_rec.onNotify = nullptr;
    ASSERT_TRUE(done);
    // A repeat timer left running would tick within this time.
    PumpFor(c.at == Moment::RepeatStep || c.at == Moment::LeaveAfterRepeat ? 150 : 0);

    EXPECT_TRUE(ClipIsFree());
    EXPECT_EQ(GetCapture(), nullptr);
    if (c.act == Act::Destroy) {
        EXPECT_FALSE(IsWindow(kb));
    } else if (c.act == Act::DestroyOther || c.act == Act::CancelOther) {
        // Another key bar's end leaves this press running to its release.
        static const WORD ends[] = {KBN_KEYSCHANGED, KBN_CHANGED,     KBN_CHANGED,     KBN_CHANGED,
                                    KBN_KEYSCHANGED, KBN_KEYSCHANGED, KBN_KEYSCHANGED, KBN_KEYSCHANGED};
        ASSERT_FALSE(g_rec.notes.empty());
        EXPECT_EQ(g_rec.notes.back().code, ends[static_cast<int>(c.at)]) << ::testing::PrintToString(Seq());
        // In the three excluded moments the deed hangs on the last notification of the press, so
        // none has to follow. In the others the rest of the press must still be reported.
        if (c.at != Moment::SliderRelease && c.at != Moment::ButtonRelease && c.at != Moment::LeaveAfterRepeat) {
            EXPECT_GT(g_rec.notes.size(), actedAt) << ::testing::PrintToString(Seq());
        }
    } else if (c.act != Act::SetFrame) {
        // The press is over: nothing follows but what the deed itself sent.
        size_t own = c.act == Act::Replace ? 1 : 0;
        EXPECT_EQ(g_rec.notes.size(), actedAt + own) << ::testing::PrintToString(Seq());
    }

    // A later press on any key bar works from a clean state.
    g_rec.Clear();
    // Make gives the focus back to the parent. If one of the earlier key bars kept it, the first
    // click here would be used up by the change of focus.
    HWND other = Make(0, 0, {0, 50, 100, 251}, kLast, 140, 102);
    Click(other, Btn(other, BTN_NEXTFRAME));
    Down(other, FrameX(50), kStripY);
    Up(other, FrameX(50), kStripY);
    EXPECT_EQ(Seq(), (Strings{"CHANGED f=1 k=-1 m=0x2", "CHANGED f=50 k=1 m=0x8", "CHANGED f=50 k=1 m=0x0"}));
}

// Every moment is combined with every deed: 8 x 6 = 48 cases.
std::vector<ReentryCase> AllReentryCases()
{
    std::vector<ReentryCase> v;
    for (Moment p : {Moment::MarkerPress, Moment::RepeatStep, Moment::LeaveAfterRepeat, Moment::ThumbStep,
                     Moment::KeyStep, Moment::SliderRelease, Moment::ButtonRelease, Moment::Between})
        for (Act a : {Act::Detach, Act::Replace, Act::SetFrame, Act::Destroy, Act::DestroyOther, Act::CancelOther})
            v.push_back({p, a});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Host, Reentry, ::testing::ValuesIn(AllReentryCases()),
                         [](const ::testing::TestParamInfo<ReentryCase> &info) {
                             // Test names may not contain spaces or slashes and must be unique
                             // within the suite. Keeping only letters and digits turns "marker
                             // press / set frame" into "markerpresssetframe".
                             std::string s = Name(info.param);
                             std::string out;
                             for (char ch : s)
                                 if (isalnum(static_cast<unsigned char>(ch)))
                                     out += ch;
                             return out;
                         });

}  // namespace

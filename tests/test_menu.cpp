// The context menu: its items after several handovers, when a right press
// shows it, the greying of Copy and Paste, and what Paste reports.
#include <gtest/gtest.h>

#include "testhost.h"
#include "../src/core/keybar_int.h"

using namespace kbtest;

namespace {

constexpr DWORD kLast = 251;        // one pixel per frame on a 300-pixel key bar
int FrameX(DWORD f) { return 24 + static_cast<int>(f); }
constexpr int kTrackY = 22;

using Strings = std::vector<std::string>;

HMENU MenuOf(HWND kb)
{
    return reinterpret_cast<KEYBARSTATE *>(GetWindowLongPtrA(kb, GWLP_USERDATA))->hMenu;
}

// "id text", "id text [disabled]", "id text [grey]" or "-" per item.
Strings Items(HMENU menu)
{
    Strings out;
    for (int i = 0; i < GetMenuItemCount(menu); i++) {
        UINT state = GetMenuState(menu, i, MF_BYPOSITION);
        if (state & MF_SEPARATOR) {
            out.push_back("-");
            continue;
        }
        char text[96] = {};
        GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
        std::string s = std::to_string(GetMenuItemID(menu, i)) + " " + text;
        if (state & MF_GRAYED)
            s += " [grey]";
        else if (state & MF_DISABLED)
            s += " [disabled]";
        out.push_back(s);
    }
    return out;
}

std::string KeyItem(int i, DWORD frame, bool current)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%d Key %3d\tFrame %6lu%s", IDM_KEYFIRST + i, i, static_cast<unsigned long>(frame),
             current ? "" : " [disabled]");
    return buf;
}

// What one opening of a menu showed, recorded by a subclass of the key bar
// and by a timer that closes the menu again.
struct Opening {
    int count = 0;
    HMENU menu = nullptr;
    LRESULT result = 0;
    UINT copyState = 0, pasteState = 0;
    RECT where{};
};
Opening g_open;
WNDPROC g_keyBarProc;
WPARAM g_closeKey;              // 0: EndMenu; otherwise a character for the menu

LRESULT CALLBACK Recording(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = CallWindowProcA(g_keyBarProc, hwnd, msg, wParam, lParam);
    if (msg == WM_INITMENUPOPUP) {
        HMENU m = reinterpret_cast<HMENU>(wParam);
        g_open.count++;
        g_open.menu = m;
        g_open.result = r;
        g_open.copyState = GetMenuState(m, IDM_COPY, MF_BYCOMMAND);
        g_open.pasteState = GetMenuState(m, IDM_PASTE, MF_BYCOMMAND);
    }
    return r;
}

// Closes an open menu: by the character g_closeKey first when one is set,
// and by EndMenu at the next tick if the menu is still open.
bool g_keySent;
void CALLBACK CloseMenu(HWND, UINT, UINT_PTR, DWORD)
{
    HWND popup = FindWindowA("#32768", nullptr);
    if (!popup || !IsWindowVisible(popup))
        return;             // not open yet, or never: the test ends the timer
    if (!g_keySent)
        GetWindowRect(popup, &g_open.where);
    if (g_closeKey && !g_keySent) {
        g_keySent = true;
        PostMessageA(popup, WM_CHAR, g_closeKey, 0);
    } else {
        EndMenu();
    }
}

class Menu : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_rec = Recorder{};
        g_open = Opening{};
        g_closeKey = 0;
    }
    void TearDown() override { EXPECT_EQ(g_rec.problems, ""); }

    HWND Make(DWORD contextMenu = 1, std::vector<DWORD> frames = {0, 50, 100, 150, 200, 251}, DWORD frame = 0,
              DWORD last = kLast)
    {
        kb = parent.CreateKeyBar(0, 300, 50);
        g_keyBarProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(kb, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Recording)));
        if (frame)
            SendMessageA(kb, KBM_SETFRAME, 0, frame);
        Hand(MakeList(last, frames, Storage::Separate, contextMenu));
        return kb;
    }
    void Hand(KEYLIST *l)
    {
        SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(l));
        UpdateWindow(kb);
        g_rec.Clear();
    }
    // A right press at client (x, y); a menu that opens is closed by the timer.
    void RightPress(int x = FrameX(0), int y = kTrackY)
    {
        g_keySent = false;
        UINT_PTR timer = SetTimer(nullptr, 0, 40, CloseMenu);
        SendMessageA(kb, WM_RBUTTONDOWN, MK_RBUTTON, Point(x, y));
        KillTimer(nullptr, timer);
        Pump();
    }

    Parent parent;
    HWND kb = nullptr;
};

TEST_F(Menu, EachHandoverWithKeysAppendsASnapshotOfThem)
{
    HWND kb = Make(1, {0, 50, 100});
    EXPECT_EQ(Items(MenuOf(kb)), (Strings{"301 &Copy\tCtrl+C", "302 &Paste\tCtrl+V", "-", KeyItem(0, 0, true),
                                          KeyItem(1, 50, false), KeyItem(2, 100, false)}));

    SendMessageA(kb, KBM_SETFRAME, 0, 20);
    Hand(MakeList(kLast, {0, 10, 20, 30}, Storage::Separate, 2));      // listed, never shown
    Hand(MakeList(kLast, {}, Storage::None, 1));                       // no key array: nothing
    Hand(MakeList(kLast, {0, 90}, Storage::Separate, 0));              // no menu wanted: nothing
    Hand(MakeList(kLast, {0, 251}, Storage::Inline, 1));               // no key at frame 20
    EXPECT_EQ(Items(MenuOf(kb)),
              (Strings{"301 &Copy\tCtrl+C", "302 &Paste\tCtrl+V",
                       "-", KeyItem(0, 0, true), KeyItem(1, 50, false), KeyItem(2, 100, false),
                       "-", KeyItem(0, 0, false), KeyItem(1, 10, false), KeyItem(2, 20, true), KeyItem(3, 30, false),
                       "-", KeyItem(0, 0, false), KeyItem(1, 251, false)}));

    // Later edits are not reflected.
    SendMessageA(kb, KBM_SETFRAME, 1, 0);
    SendMessageA(kb, KBM_SETFRAME, 1, 120);
    RECT add = reinterpret_cast<KEYBARSTATE *>(GetWindowLongPtrA(kb, GWLP_USERDATA))->btnRect[BTN_ADDKEY];
    Click(kb, Centre(add).x, Centre(add).y);
    EXPECT_EQ(Describe(g_rec.notes.at(0)), "KEYSCHANGED f=120 k=1 m=0x10");
    EXPECT_EQ(GetMenuItemCount(MenuOf(kb)), 14);
}

TEST_F(Menu, ARightPressShowsTheMenuOnlyOnAKeyWhenTheListAsksForIt)
{
    struct Case { const char *name; DWORD contextMenu; DWORD frame; DWORD last; bool leftHeld; bool shows; };
    const Case cases[] = {
        {"key at the current frame", 1, 50, kLast, false, true},
        {"no key at the current frame", 1, 60, kLast, false, false},
        {"the list only lists its keys", 2, 50, kLast, false, false},
        {"the list wants no menu", 0, 50, kLast, false, false},
        {"last frame 0", 1, 0, 0, false, false},
        {"during a left press", 1, 50, kLast, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_open = Opening{};
        HWND kb = Make(c.contextMenu, c.last ? std::vector<DWORD>{0, 50, 100} : std::vector<DWORD>{0}, c.frame,
                       c.last);
        if (c.leftHeld)
            SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(FrameX(200), kTrackY));
        RightPress(FrameX(120), kTrackY);
        if (c.leftHeld)
            SendMessageA(kb, WM_LBUTTONUP, 0, Point(FrameX(200), kTrackY));
        EXPECT_EQ(g_open.count, c.shows ? 1 : 0);
        if (c.shows) {
            EXPECT_EQ(g_open.menu, MenuOf(kb));
            EXPECT_EQ(g_open.result, 0);
            POINT pt = ToScreen(kb, FrameX(120), kTrackY);
            EXPECT_EQ(g_open.where.left, pt.x) << "the menu's corner is at the pointer";
            EXPECT_EQ(g_open.where.top, pt.y);
        }
        EXPECT_EQ(g_rec.notes.size(), c.leftHeld ? 1u : 0u) << "a right press sends nothing";
        DestroyWindow(kb);
    }
}

// Only the press is the key bar's: the release goes on to default processing,
// which offers the parent a context menu for the key bar, whether the key
// bar's own menu showed or not. Nothing else reaches the parent.
TEST_F(Menu, TheRightReleaseOffersTheParentItsContextMenu)
{
    for (DWORD frame : {50u, 60u}) {
        SCOPED_TRACE(frame == 50 ? "the menu shows" : "no key: no menu");
        HWND kb = Make(1, {0, 50, 100}, frame);
        Pump();
        g_rec.Clear();
        g_rec.parentLeftOut = FocusAndCursorTraffic();   // the closed menu gives the cursor back
        RightPress(FrameX(120), kTrackY);
        SendMessageA(kb, WM_RBUTTONUP, 0, Point(FrameX(120), kTrackY));
        EXPECT_EQ(g_open.count, frame == 50 ? 1 : 0);
        EXPECT_EQ(ParentSequence(), Strings{"WM_CONTEXTMENU"});
        for (const ParentMessage &m : g_rec.parentMessages) {
            if (m.msg == WM_CONTEXTMENU) {
                EXPECT_EQ(reinterpret_cast<HWND>(m.wParam), kb);
            }
        }
        DestroyWindow(kb);
        g_open = Opening{};
    }
}

TEST_F(Menu, RealInputOpensTheMenuAtThePointer)
{
    HWND kb = Make(1, {0, 50, 100}, 50);
    POINT pt = ToScreen(kb, FrameX(150), kTrackY);
    SetCursorPos(pt.x, pt.y);
    Pump();
    g_keySent = false;
    UINT_PTR timer = SetTimer(nullptr, 0, 40, CloseMenu);
    RealButton(MOUSEEVENTF_RIGHTDOWN);
    KillTimer(nullptr, timer);
    RealButton(MOUSEEVENTF_RIGHTUP);
    EXPECT_EQ(g_open.count, 1);
    EXPECT_EQ(g_open.where.left, pt.x);
    EXPECT_EQ(g_open.where.top, pt.y);
}

TEST_F(Menu, PasteIsGreyUntilTheFirstCopyAndReportsTheCurrentKey)
{
    HWND kb = Make(1, {0, 50, 100, 150, 200, 251}, 150);
    RightPress();
    ASSERT_EQ(g_open.count, 1);
    EXPECT_EQ(g_open.copyState & (MF_GRAYED | MF_DISABLED), 0u);
    EXPECT_EQ(g_open.pasteState & MF_GRAYED, static_cast<UINT>(MF_GRAYED));

    // Copy on key 3 through the menu itself, by its mnemonic.
    g_closeKey = 'c';
    RightPress();
    g_closeKey = 0;
    EXPECT_TRUE(g_rec.notes.empty()) << "Copy sends nothing";

    SendMessageA(kb, KBM_SETFRAME, 1, 251);
    SendMessageA(kb, WM_COMMAND, IDM_PASTE, 0);
    EXPECT_EQ(Strings{Describe(g_rec.notes.at(0))}, Strings{"KEYSCHANGED f=251 k=5 m=0x2"});

    RightPress();
    ASSERT_EQ(g_open.count, 3);
    EXPECT_EQ(g_open.pasteState & (MF_GRAYED | MF_DISABLED), 0u) << "Copy ran from the menu";

    // A new list keeps the copy; a key item chosen does nothing.
    g_rec.Clear();
    Hand(MakeList(kLast, {0, 10}, Storage::Separate, 1));
    SendMessageA(kb, WM_COMMAND, IDM_KEYFIRST + 1, 0);
    SendMessageA(kb, KBM_SETFRAME, 1, 10);
    RightPress();
    EXPECT_EQ(g_open.pasteState & MF_GRAYED, 0u);
    EXPECT_TRUE(g_rec.notes.empty());
}

// The first key is a key like any other to copy: Paste opens enabled, and
// reports the key current then.
TEST_F(Menu, CopyOnTheFirstKeyEnablesPaste)
{
    HWND kb = Make(1, {0, 50, 100}, 0);
    g_closeKey = 'c';
    RightPress();
    g_closeKey = 0;
    ASSERT_EQ(g_open.count, 1);
    EXPECT_NE(g_open.pasteState & MF_GRAYED, 0u) << "grey before the Copy";
    RightPress();
    ASSERT_EQ(g_open.count, 2);
    EXPECT_EQ(g_open.pasteState & (MF_GRAYED | MF_DISABLED), 0u) << "Copy on key 0 ran from the menu";
    SendMessageA(kb, KBM_SETFRAME, 1, 50);
    SendMessageA(kb, WM_COMMAND, IDM_PASTE, 0);
    EXPECT_EQ(Strings{Describe(g_rec.notes.at(0))}, Strings{"KEYSCHANGED f=50 k=1 m=0x1"});
}

// Copy once greyed by an opening without a key array stays grey.
TEST_F(Menu, WithoutAKeyArrayBothCommandsAreGreyAndCopyStaysSo)
{
    HWND kb = Make(1, {0, 50}, 50);
    Hand(MakeList(kLast, {}, Storage::None, 1));   // the current key stays as it was
    RightPress();
    ASSERT_EQ(g_open.count, 1);
    EXPECT_NE(g_open.copyState & MF_GRAYED, 0u);
    EXPECT_NE(g_open.pasteState & MF_GRAYED, 0u);
    EXPECT_EQ(GetMenuItemCount(MenuOf(kb)), 5) << "no items for a list without keys";

    Hand(MakeList(kLast, {0, 50}, Storage::Separate, 1));
    SendMessageA(kb, WM_COMMAND, IDM_COPY, 0);
    RightPress();
    ASSERT_EQ(g_open.count, 2);
    EXPECT_NE(g_open.copyState & MF_GRAYED, 0u);
    EXPECT_EQ(g_open.pasteState & MF_GRAYED, 0u);
}

TEST_F(Menu, InitMenuPopupServesOnlyTheOfferedMenu)
{
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    HMENU other = CreatePopupMenu();
    EXPECT_EQ(SendMessageA(kb, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(MenuOf(kb)), 0), -1) << "no list";
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(MakeList(kLast, {0}, Storage::Separate, 2)));
    EXPECT_EQ(SendMessageA(kb, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(MenuOf(kb)), 0), -1);
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(MakeList(kLast, {0}, Storage::Separate, 1)));
    EXPECT_EQ(SendMessageA(kb, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(other), 0), 0);
    EXPECT_EQ(GetMenuItemCount(other), 0);
    EXPECT_EQ(SendMessageA(kb, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(MenuOf(kb)), 0), 0);
    DestroyMenu(other);
}

}  // namespace

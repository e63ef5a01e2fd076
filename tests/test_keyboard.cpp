// The keyboard: with KBS_KEYBOARD each key of the table does what its
// button, track click or menu command does, a held key repeats as a held
// button does, and a focus rectangle shows while the key bar has the focus;
// without the style the keys reach the key bar as they reach a plain window.
// Keys are real input (SendInput) to the focused key bar, dispatched by a
// dialog's loop (IsDialogMessage), as in a host's dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "kbprobe.h"
#include "picture.h"

using namespace kbtest;
using namespace kbprobe;

namespace {

// A 300 x 50 key bar: the track runs from x 24 to 275, so with lastFrame 251
// one frame is one pixel, frame f at x 24 + f.
constexpr DWORD kLast = 251;
constexpr int kTrackY = 22;
int FrameX(DWORD f)
{
    return 24 + static_cast<int>(f);
}

using Strings = std::vector<std::string>;

// ---- real keys, dispatched as a dialog dispatches them ------------------------------

HWND g_dialog;

void DialogPump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (g_dialog && IsDialogMessageA(g_dialog, &m))
            continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

INPUT KeyInput(WORD vk, bool up)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // The arrows and the keys of their block are extended keys.
    if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_PRIOR || vk == VK_NEXT || vk == VK_HOME || vk == VK_END ||
        vk == VK_INSERT || vk == VK_DELETE || vk == VK_APPS)
        in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    return in;
}

void SendKeys(std::vector<INPUT> in)
{
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
    DialogPump();
}

void Down(WORD vk)
{
    SendKeys({KeyInput(vk, false)});
}
void Up(WORD vk)
{
    SendKeys({KeyInput(vk, true)});
}

// One stroke of a key, with Ctrl or Shift held around it when asked.
struct Stroke {
    WORD vk;
    WORD modifier = 0;
};

// In one go, as fingers type it: a menu that the key opens takes the rest.
void Type(const Stroke &s)
{
    std::vector<INPUT> in;
    if (s.modifier)
        in.push_back(KeyInput(s.modifier, false));
    in.push_back(KeyInput(s.vk, false));
    in.push_back(KeyInput(s.vk, true));
    if (s.modifier)
        in.push_back(KeyInput(s.modifier, true));
    SendKeys(in);
}

const char *Name(const Stroke &s)
{
    switch (s.vk) {
    case VK_LEFT:
        return s.modifier ? "Ctrl+Left" : "Left";
    case VK_RIGHT:
        return s.modifier ? "Ctrl+Right" : "Right";
    case VK_PRIOR:
        return "PageUp";
    case VK_NEXT:
        return "PageDown";
    case VK_HOME:
        return "Home";
    case VK_END:
        return "End";
    case VK_INSERT:
        return "Insert";
    case VK_DELETE:
        return "Delete";
    case 'R':
        return "Ctrl+R";
    case 'C':
        return "Ctrl+C";
    case 'V':
        return "Ctrl+V";
    case VK_APPS:
        return "Apps";
    case VK_F10:
        return "Shift+F10";
    }
    return "?";
}

const Stroke kTable[] = {
    {VK_LEFT},
    {VK_RIGHT},
    {VK_PRIOR},
    {VK_NEXT},
    {VK_HOME},
    {VK_END},
    {VK_INSERT},
    {VK_DELETE},
    {VK_LEFT, VK_CONTROL},
    {VK_RIGHT, VK_CONTROL},
    {'R', VK_CONTROL},
    {'C', VK_CONTROL},
    {'V', VK_CONTROL},
    {VK_APPS},
    {VK_F10, VK_SHIFT},
};

// ---- menus -------------------------------------------------------------------------

// A menu that opens is closed again at the next tick, and where it stood is noted.
struct MenuSeen {
    int opened = 0;
    RECT where{};
};
MenuSeen g_menu;

void CALLBACK CloseMenu(HWND, UINT, UINT_PTR, DWORD)
{
    HWND popup = FindWindowA("#32768", nullptr);
    if (popup && IsWindowVisible(popup)) {
        g_menu.opened++;
        GetWindowRect(popup, &g_menu.where);
    }
    // Also the menu mode of a window whose menu shows nothing yet.
    EndMenu();
}

// While it lives, every menu that opens is closed: Shift+F10 also starts the
// top window's menu mode when no context menu takes its release.
class MenuCloser {
public:
    MenuCloser() : timer_(SetTimer(nullptr, 0, 30, CloseMenu)) { g_menu = MenuSeen{}; }
    ~MenuCloser() { KillTimer(nullptr, timer_); }

private:
    UINT_PTR timer_;
};

// ---- the fixture ---------------------------------------------------------------

KEYBARSTATE *St(HWND kb)
{
    return State(kb);
}

class KeyTest : public ProbeTest {
protected:
    void SetUp() override
    {
        ProbeTest::SetUp();
        g_dialog = parent.hwnd();
        // A control after the key bar, for Tab to move to.
        after = CreateWindowExA(0, "BUTTON", "after", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 10, 200, 80,
                                24, parent.hwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(200)),
                                GetModuleHandleA(nullptr), nullptr);
    }
    void TearDown() override
    {
        g_dialog = nullptr;
        EXPECT_TRUE(ClipIsFree());
        ProbeTest::TearDown();
    }
    // A key bar with the list handed over and painted, at `frame`, with the
    // focus and nothing recorded yet.
    HWND Make(DWORD style, DWORD frame = 0, std::vector<DWORD> frames = {0, 50, 100, 251}, DWORD last = kLast,
              DWORD contextMenu = 1)
    {
        HWND kb = parent.CreateKeyBar(style | WS_TABSTOP, 300, 50, 100, 10, 10);
        list = MakeList(last, frames, Storage::Separate, contextMenu);
        HandOver(kb, list);
        if (frame)
            SetFrame(kb, frame, true);
        UpdateWindow(kb);
        Focus(kb);
        log.Clear();
        return kb;
    }
    void Focus(HWND hwnd)
    {
        SetFocus(hwnd);
        DialogPump();
    }
    void Press(HWND kb, int x, int y) { SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y)); }
    void Release(HWND kb, int x, int y) { SendMessageA(kb, WM_LBUTTONUP, 0, Point(x, y)); }
    void ClickAt(HWND kb, POINT pt)
    {
        Press(kb, pt.x, pt.y);
        Release(kb, pt.x, pt.y);
    }
    POINT Btn(HWND kb, int i) { return Centre(St(kb)->btnRect[i]); }

    HWND after = nullptr;
    KEYLIST *list = nullptr;
};

// What a key bar shows and holds after an action, to compare a key with the
// mouse action it stands for.
struct Outcome {
    Strings events;
    std::string states;
    DWORD frame = 0;
    std::vector<DWORD> frames;
    std::vector<DWORD> pixels;
};

// The notifications alone, in order.
Strings Notes()
{
    Strings out;
    for (const Notification &n : g_rec.notes)
        out.push_back(Describe(n));
    return out;
}

Outcome Observe(HWND kb, const EventLog &log, const KEYLIST *list)
{
    Outcome o;
    o.events = log.events;
    o.states = States(kb);
    o.frame = GetFrame(kb);
    o.frames = Frames(list);
    o.pixels = kbcap::ReadClient(kb);
    return o;
}

// ---- the dialog ----------------------------------------------------------------------

// A dialog template in memory, as a resource compiler writes one: a key bar
// of the given style, then a button, both tab stops.
std::vector<WORD> DialogTemplate(DWORD barStyle)
{
    std::vector<WORD> t;
    auto dword = [&](DWORD v) {
        t.push_back(LOWORD(v));
        t.push_back(HIWORD(v));
    };
    auto text = [&](const wchar_t *w) {
        do
            t.push_back(static_cast<WORD>(*w));
        while (*w++);
    };
    auto box = [&](short x, short y, short cx, short cy) {
        for (short v : {x, y, cx, cy})
            t.push_back(static_cast<WORD>(v));
    };
    dword(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT | DS_MODALFRAME);
    dword(0);
    t.push_back(2);
    box(0, 0, 230, 70);
    t.push_back(0);  // no menu
    t.push_back(0);  // the dialog class
    text(L"keys");
    t.push_back(8);
    text(L"MS Shell Dlg");
    // Each item starts on a DWORD: style, extended style, box, id, class, text, no data.
    auto item = [&](DWORD style, short y, short cy, WORD id, const wchar_t *cls, const wchar_t *title) {
        if (t.size() % 2)
            t.push_back(0);
        dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | style);
        dword(0);
        box(5, y, 220, cy);
        t.push_back(id);
        text(cls);
        text(title);
        t.push_back(0);
    };
    item(barStyle, 5, 30, 100, L"Veltramore50", L"");
    item(BS_PUSHBUTTON, 45, 14, 200, L"BUTTON", L"after");
    return t;
}

Strings g_dialogNotes;

INT_PTR CALLBACK DialogNotes(HWND, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG)
        return TRUE;
    if (msg == WM_COMMAND && LOWORD(wParam) == 100 && lParam) {
        Notification n;
        n.code = HIWORD(wParam);
        n.hasNote = true;
        n.note = *reinterpret_cast<const KEYNOTIFY *>(lParam);
        g_dialogNotes.push_back(Describe(n));
    }
    return FALSE;
}

TEST_F(KeyTest, InADialogTheKeyBarTakesTheArrowsAndTabStillMovesOn)
{
    for (DWORD style : {DWORD{0}, DWORD{KBS_KEYBOARD}}) {
        SCOPED_TRACE(style ? "KBS_KEYBOARD" : "no style");
        std::vector<WORD> t = DialogTemplate(style);
        HWND dlg = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(t.data()),
                                              parent.hwnd(), DialogNotes, 0);
        ASSERT_NE(dlg, nullptr);
        HWND kb = GetDlgItem(dlg, 100), button = GetDlgItem(dlg, 200);
        HandOver(kb, MakeList(kLast, {0, 50, 100, 251}));
        g_dialog = dlg;
        SetForegroundWindow(dlg);
        Focus(kb);
        g_dialogNotes.clear();
        EXPECT_EQ(SendMessageA(kb, WM_GETDLGCODE, 0, 0), style ? DLGC_WANTARROWS : 0);

        Type({VK_RIGHT});
        EXPECT_EQ(GetFocus(), style ? kb : button) << "without the style the dialog moves on at an arrow";
        Focus(kb);
        for (WORD vk : {VK_UP, VK_DOWN}) {
            Type({vk});
            EXPECT_EQ(GetFocus(), style ? kb : button)
                << "the key bar takes all four arrows, and does nothing with these";
            Focus(kb);
        }
        Type({VK_END});
        Type({VK_PRIOR});
        EXPECT_EQ(GetFrame(kb), style ? 100u : 0u);
        EXPECT_EQ(g_dialogNotes,
                  style ? (Strings{"CHANGED f=1 k=-1 m=0x2", "CHANGED f=251 k=3 m=0x0", "CHANGED f=100 k=2 m=0x4"})
                        : Strings{});
        Type({VK_TAB});
        EXPECT_EQ(GetFocus(), button);
        Type({VK_TAB, VK_SHIFT});
        EXPECT_EQ(GetFocus(), kb);
        DestroyWindow(dlg);
        g_dialog = parent.hwnd();
    }
}

// ---- each key does what its mouse action does ---------------------------------------

enum class Mouse { Button, Track };

struct Row {
    const char *what;
    DWORD style;
    DWORD frame;
    Stroke key;
    Mouse mouse;
    int target;  // the button, or the frame of the track click
    Strings expect;
};

TEST_F(KeyTest, EachKeyDoesWhatItsButtonOrTrackClickDoes)
{
    const Row rows[] = {
        {"previous frame", 0, 51, {VK_LEFT}, Mouse::Button, BTN_PREVFRAME, {"CHANGED f=50 k=1 m=0x1"}},
        {"next frame",
         0,
         0,
         {VK_RIGHT},
         Mouse::Button,
         BTN_NEXTFRAME,
         {"INTERPOLATE(1, 0..50)", "CHANGED f=1 k=-1 m=0x2"}},
        {"previous key", 0, 60, {VK_PRIOR}, Mouse::Button, BTN_PREVKEY, {"CHANGED f=50 k=1 m=0x4"}},
        {"next key", 0, 0, {VK_NEXT}, Mouse::Button, BTN_NEXTKEY, {"CHANGED f=50 k=1 m=0x8"}},
        {"frame 0", 0, 60, {VK_HOME}, Mouse::Track, 0, {"CHANGED f=0 k=0 m=0x0"}},
        {"last frame", 0, 60, {VK_END}, Mouse::Track, static_cast<int>(kLast), {"CHANGED f=251 k=3 m=0x0"}},
        {"add key",
         0,
         60,
         {VK_INSERT},
         Mouse::Button,
         BTN_ADDKEY,
         {"CREATE", "INTERPOLATE(60, 50..100)", "KEYSCHANGED f=60 k=2 m=0x10"}},
        {"delete key",
         0,
         50,
         {VK_DELETE},
         Mouse::Button,
         BTN_DELKEY,
         {"DESTROY", "INTERPOLATE(50, 0..100)", "KEYSCHANGED f=50 k=-1 m=0x20"}},
        {"move key left", 0, 50, {VK_LEFT, VK_CONTROL}, Mouse::Button, BTN_MOVELEFT, {"KEYSCHANGED f=49 k=1 m=0x80"}},
        {"move key right",
         0,
         50,
         {VK_RIGHT, VK_CONTROL},
         Mouse::Button,
         BTN_MOVERIGHT,
         {"KEYSCHANGED f=51 k=1 m=0x100"}},
        {"reverse", 0, 0, {'R', VK_CONTROL}, Mouse::Button, BTN_REVERSE, {"KEYSCHANGED f=0 k=0 m=0x40"}},
        {"open end: move key left",
         KBS_OPENEND,
         50,
         {VK_LEFT, VK_CONTROL},
         Mouse::Button,
         BTN_OE_MOVELEFT,
         {"KEYSCHANGED f=49 k=1 m=0x80"}},
        {"open end: move key right",
         KBS_OPENEND,
         50,
         {VK_RIGHT, VK_CONTROL},
         Mouse::Button,
         BTN_OE_MOVERIGHT,
         {"KEYSCHANGED f=51 k=1 m=0x100"}},
        {"open end: frame 0", KBS_OPENEND, 60, {VK_HOME}, Mouse::Track, 0, {"CHANGED f=0 k=0 m=0x0"}},
        {"frame 0 at frame 0", 0, 0, {VK_HOME}, Mouse::Track, 0, {"CHANGED f=0 k=0 m=0x0"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        HWND kb = Make(r.style | KBS_KEYBOARD, r.frame);
        Type(r.key);
        log.Settle();
        EXPECT_EQ(log.events, r.expect) << Name(r.key);
        Outcome byKey = Observe(kb, log, list);
        DestroyWindow(kb);

        kb = Make(r.style | KBS_KEYBOARD, r.frame);
        if (r.mouse == Mouse::Button)
            ClickAt(kb, Btn(kb, r.target));
        else
            ClickAt(kb, POINT{FrameX(static_cast<DWORD>(r.target)), kTrackY});
        log.Settle();
        Outcome byMouse = Observe(kb, log, list);
        DestroyWindow(kb);

        EXPECT_EQ(byKey.events, byMouse.events);
        EXPECT_EQ(byKey.states, byMouse.states);
        EXPECT_EQ(byKey.frame, byMouse.frame);
        EXPECT_EQ(byKey.frames, byMouse.frames);
        EXPECT_TRUE(byKey.pixels == byMouse.pixels) << "the key bar looks as after the click";
    }
}

TEST_F(KeyTest, CopyAndPasteAreTheMenuCommands)
{
    HWND kb = Make(KBS_KEYBOARD, 50);
    Type({'V', VK_CONTROL});
    EXPECT_EQ(log.Joined(), "") << "Paste is grey before any Copy";
    Type({'C', VK_CONTROL});
    EXPECT_EQ(St(kb)->copyKey, 1);
    EXPECT_EQ(log.Joined(), "") << "Copy tells nothing";
    Type({VK_NEXT});
    log.Clear();
    Type({'V', VK_CONTROL});
    EXPECT_EQ(log.Joined(), "KEYSCHANGED f=100 k=2 m=0x8");

    // Off a key the menu does not open, so neither command is there.
    Type({VK_RIGHT});
    log.Clear();
    Type({'C', VK_CONTROL});
    Type({'V', VK_CONTROL});
    EXPECT_EQ(log.Joined(), "");
    EXPECT_EQ(St(kb)->copyKey, 1);
    DestroyWindow(kb);

    // A list that offers no menu offers neither command.
    for (DWORD contextMenu : {DWORD{0}, DWORD{2}}) {
        kb = Make(KBS_KEYBOARD, 50, {0, 50, 100, 251}, kLast, contextMenu);
        Type({'C', VK_CONTROL});
        EXPECT_EQ(St(kb)->copyKey, -1);
        DestroyWindow(kb);
    }
}

// ---- keys that do nothing ---------------------------------------------------------

TEST_F(KeyTest, AKeyWhoseButtonIsDisabledOrHiddenDoesNothing)
{
    struct Case {
        const char *what;
        DWORD style;
        DWORD frame;
        Stroke key;
        DWORD later = 0;
    };
    const Case cases[] = {
        {"previous frame at frame 0", 0, 0, {VK_LEFT}},
        {"next frame at the last frame", 0, kLast, {VK_RIGHT}},
        {"previous key from the first key", 0, 0, {VK_PRIOR}},
        {"next key from the last key", 0, kLast, {VK_NEXT}},
        {"add on a key", 0, 50, {VK_INSERT}},
        {"delete off a key", 0, 60, {VK_DELETE}},
        {"delete the first key", 0, 0, {VK_DELETE}},
        {"delete the end key", 0, kLast, {VK_DELETE}},
        {"move the first key", 0, 0, {VK_RIGHT, VK_CONTROL}},
        {"move off a key", 0, 60, {VK_LEFT, VK_CONTROL}},
        {"reverse under KBS_OPENEND", KBS_OPENEND, 0, {'R', VK_CONTROL}},
        {"hidden move buttons", KBS_NOMOVEBUTTONS, 50, {VK_RIGHT, VK_CONTROL}},
        {"hidden move buttons, open end", KBS_NOMOVEBUTTONS | KBS_OPENEND, 50, {VK_LEFT, VK_CONTROL}},
        // Their rectangles stay those of the creation, but they are no longer drawn.
        {"move buttons hidden after the creation", 0, 50, {VK_RIGHT, VK_CONTROL}, KBS_NOMOVEBUTTONS},
        {"Shift+Right is no key of the table", 0, 0, {VK_RIGHT, VK_SHIFT}},
        {"Ctrl+Home is no key of the table", 0, 60, {VK_HOME, VK_CONTROL}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HWND kb = Make(c.style | KBS_KEYBOARD, c.frame);
        if (c.later) {
            SetWindowLongA(kb, GWL_STYLE, GetWindowLongA(kb, GWL_STYLE) | c.later);
            InvalidateRect(kb, nullptr, TRUE);
            UpdateWindow(kb);
        }
        std::vector<DWORD> before = kbcap::ReadClient(kb);
        Type(c.key);
        EXPECT_EQ(log.Joined(), "");
        EXPECT_EQ(GetFrame(kb), c.frame);
        EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 50, 100, 251}));
        EXPECT_TRUE(kbcap::ReadClient(kb) == before);
        DestroyWindow(kb);
    }

    // A button the host greyed, and every key without frames to move over.
    HWND kb = Make(KBS_KEYBOARD, 60);
    SendMessageA(kb, KBM_SETBUTTONSTATE, 1u << BTN_NEXTFRAME, 0);
    Type({VK_RIGHT});
    EXPECT_EQ(log.Joined(), "");
    DestroyWindow(kb);
    for (int withList = 0; withList < 2; withList++) {
        SCOPED_TRACE(withList ? "lastFrame 0" : "no list");
        kb = parent.CreateKeyBar(KBS_KEYBOARD | WS_TABSTOP, 300, 50);
        if (withList)
            HandOver(kb, MakeList(0, {0}));
        Focus(kb);
        log.Clear();
        {
            MenuCloser closer;
            for (const Stroke &s : kTable)
                Type(s);
            EXPECT_EQ(g_menu.opened, 0);
        }
        EXPECT_TRUE(g_rec.notes.empty());
        EXPECT_TRUE(g_rec.calls.empty());
        EXPECT_EQ(ParentSequence().front(), "WM_CONTEXTMENU") << "the parent hears of the menu keys";
        DestroyWindow(kb);
    }
}

// ---- held keys ------------------------------------------------------------------

TEST_F(KeyTest, AHeldKeyRepeatsAsAHeldButtonAndItsReleaseClosesTheSeries)
{
    struct Case {
        const char *what;
        DWORD style;
        DWORD frame;
        Stroke key;
        Strings expect;
    };
    const Case cases[] = {
        {"next frame",
         0,
         0,
         {VK_RIGHT},
         {"CHANGED f=1 k=-1 m=0x2", "CHANGING f=2 k=-1 m=0x2", "CHANGING f=3 k=-1 m=0x2", "CHANGED f=3 k=-1 m=0x2"}},
        {"previous frame",
         0,
         53,
         {VK_LEFT},
         {"CHANGED f=52 k=-1 m=0x1", "CHANGING f=51 k=-1 m=0x1", "CHANGING f=50 k=1 m=0x1", "CHANGED f=50 k=1 m=0x1"}},
        {"move key right",
         0,
         50,
         {VK_RIGHT, VK_CONTROL},
         {"KEYSCHANGED f=51 k=1 m=0x100", "CHANGING f=52 k=1 m=0x100", "CHANGING f=53 k=1 m=0x100",
          "KEYSCHANGED f=53 k=1 m=0x100"}},
        {"open end: move key left",
         KBS_OPENEND,
         50,
         {VK_LEFT, VK_CONTROL},
         {"KEYSCHANGED f=49 k=1 m=0x80", "CHANGING f=48 k=1 m=0x80", "CHANGING f=47 k=1 m=0x80",
          "KEYSCHANGED f=47 k=1 m=0x80"}},
        // Buttons that do not repeat act once, and their release sends nothing.
        {"next key", 0, 0, {VK_NEXT}, {"CHANGED f=50 k=1 m=0x8"}},
        {"add key", 0, 60, {VK_INSERT}, {"KEYSCHANGED f=60 k=2 m=0x10"}},
        {"last frame", 0, 60, {VK_END}, {"CHANGED f=251 k=3 m=0x0"}},
        // The button disabled in the middle of the repeat: the next repeat ends
        // the series as a move off the held button does.
        {"next frame up to the last frame",
         0,
         249,
         {VK_RIGHT},
         {"CHANGED f=250 k=-1 m=0x2", "CHANGING f=251 k=3 m=0x2", "CHANGED f=251 k=3 m=0x2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HWND kb = Make(c.style | KBS_KEYBOARD, c.frame);
        if (c.key.modifier)
            Down(c.key.modifier);
        for (int i = 0; i < 3; i++)
            Down(c.key.vk);
        Up(c.key.vk);
        if (c.key.modifier)
            Up(c.key.modifier);
        EXPECT_EQ(Notes(), c.expect);
        DestroyWindow(kb);
    }
}

TEST_F(KeyTest, TheSeriesOfAHeldKeyIsClosedByWhateverEndsItFirst)
{
    const Strings right = {"CHANGED f=1 k=-1 m=0x2", "CHANGING f=2 k=-1 m=0x2", "CHANGING f=3 k=-1 m=0x2"};
    const Strings moveRight = {"KEYSCHANGED f=51 k=1 m=0x100", "CHANGING f=52 k=1 m=0x100",
                               "CHANGING f=53 k=1 m=0x100"};
    struct Case {
        const char *what;
        DWORD frame;
        WORD modifier;
        std::function<void(HWND)> end;
        bool repeatAfter;  // Right still reaches the key bar: a repeat then steps nothing
        Strings expect;
    };
    const Case cases[] = {
        {"the focus goes", 0, 0, [this](HWND) { Focus(parent.hwnd()); }, false, {"CHANGED f=3 k=-1 m=0x2"}},
        {"another key goes down",
         0,
         0,
         [](HWND) {
             Down(VK_SHIFT);
             Up(VK_SHIFT);
         },
         true,
         {"CHANGED f=3 k=-1 m=0x2"}},
        {"Ctrl goes up: Right repeats alone",
         50,
         VK_CONTROL,
         [](HWND) { Up(VK_CONTROL); },
         true,
         {"KEYSCHANGED f=53 k=1 m=0x100"}},
        {"a left press on the track",
         0,
         0,
         [this](HWND kb) {
             Press(kb, FrameX(100), kTrackY);
             Release(kb, FrameX(100), kTrackY);
         },
         true,
         {"CHANGED f=3 k=-1 m=0x2", "CHANGED f=100 k=2 m=0x0"}},
        {"a right press",
         0,
         0,
         [](HWND kb) { SendMessageA(kb, WM_RBUTTONDOWN, MK_RBUTTON, Point(FrameX(3), kTrackY)); },
         true,
         {"CHANGED f=3 k=-1 m=0x2"}},
        {"WM_CANCELMODE",
         0,
         0,
         [](HWND kb) { SendMessageA(kb, WM_CANCELMODE, 0, 0); },
         true,
         {"CHANGED f=3 k=-1 m=0x2"}},
        // The series belonged to the list handed over before: the new one hears only of itself.
        {"a handover",
         0,
         0,
         [this](HWND kb) {
             HandOver(kb, MakeList(kLast, {0, 50, 100, 251}));
         },
         true,
         {"KEYSCHANGED f=3 k=-1 m=0x1"}},
        // Gone from sight, it loses the focus: the series ends with it.
        {"hidden", 0, 0, [](HWND kb) { ShowWindow(kb, SW_HIDE); }, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HWND kb = Make(KBS_KEYBOARD, c.frame);
        if (c.modifier)
            Down(c.modifier);
        for (int i = 0; i < 3; i++)
            Down(VK_RIGHT);
        const Strings &held = c.modifier ? moveRight : right;
        EXPECT_EQ(Notes(), held);
        log.Clear();
        c.end(kb);
        if (c.repeatAfter)
            Down(VK_RIGHT);
        Up(VK_RIGHT);
        if (c.modifier == VK_CONTROL && GetKeyState(VK_CONTROL) < 0)
            Up(VK_CONTROL);
        EXPECT_EQ(Notes(), c.expect);
        DestroyWindow(kb);
    }
}

TEST_F(KeyTest, AHostMayDestroyTheKeyBarFromTheNotificationOfAKey)
{
    for (size_t at : {size_t{1}, size_t{2}}) {
        // DestroyWindow hides the key bar, and the focus leaves it, before WM_DESTROY.
        SCOPED_TRACE(at == 1 ? "at the first press" : "at the first repeat");
        HWND kb = Make(KBS_KEYBOARD, 0);
        log.onNotify = [&](const Notification &) {
            if (g_rec.notes.size() == at)
                DestroyWindow(kb);
        };
        for (int i = 0; i < 3; i++)
            Down(VK_RIGHT);
        Up(VK_RIGHT);
        log.onNotify = nullptr;
        EXPECT_FALSE(IsWindow(kb));
        EXPECT_EQ(g_rec.notes.size(), at) << "nothing after the destruction: " << log.Joined();
    }
}

// ---- keys and the mouse ------------------------------------------------------------

TEST_F(KeyTest, KeysAreIgnoredWhileAMousePressIsInProgress)
{
    HWND kb = Make(KBS_KEYBOARD, 60);
    // The real cursor stands where the press is, so that no move of its own reaches the press.
    POINT next = Btn(kb, BTN_NEXTFRAME);
    POINT at = ToScreen(kb, next.x, next.y);
    SetCursorPos(at.x, at.y);
    Press(kb, next.x, next.y);
    for (const Stroke &s : {Stroke{VK_RIGHT}, Stroke{VK_HOME}, Stroke{VK_INSERT}, Stroke{'C', VK_CONTROL}})
        Type(s);
    EXPECT_EQ(log.Joined(), "");
    Release(kb, next.x, next.y);
    EXPECT_EQ(Notes(), Strings{"CHANGED f=61 k=-1 m=0x2"});
    EXPECT_EQ(St(kb)->copyKey, -1);

    // A press on a key marker holds the press from before its capture.
    g_rec.Clear();
    at = ToScreen(kb, FrameX(100), 36);
    SetCursorPos(at.x, at.y);
    Press(kb, FrameX(100), 36);
    Type({VK_END});
    Release(kb, FrameX(100), 36);
    EXPECT_EQ(Notes(), (Strings{"CHANGED f=100 k=2 m=0x8", "CHANGED f=100 k=2 m=0x0"}));
}

// ---- the menu keys ------------------------------------------------------------------

TEST_F(KeyTest, TheMenuKeysOpenTheMenuAtTheThumbUnderTheRulesOfARightPress)
{
    for (const Stroke &s : {Stroke{VK_APPS}, Stroke{VK_F10, VK_SHIFT}}) {
        SCOPED_TRACE(Name(s));
        HWND kb = Make(KBS_KEYBOARD, 100);
        {
            MenuCloser closer;
            Type(s);
            EXPECT_EQ(g_menu.opened, 1);
        }
        POINT thumb = ToScreen(kb, FrameX(100), St(kb)->rcTrack.bottom);
        EXPECT_EQ(g_menu.where.left, thumb.x);
        EXPECT_EQ(g_menu.where.top, thumb.y);
        EXPECT_EQ(log.Joined(), "") << "the key bar took the request";

        // No key at the current frame: the request goes on to the parent, as a right press would.
        Type({VK_RIGHT});
        log.Clear();
        {
            MenuCloser closer;
            Type(s);
            EXPECT_EQ(g_menu.opened, 0);
        }
        EXPECT_EQ(ParentSequence().front(), "WM_CONTEXTMENU");
        DestroyWindow(kb);
    }

    // The menu of the mouse's right button up goes on to the parent as before.
    HWND kb = Make(KBS_KEYBOARD, 100);
    POINT at = ToScreen(kb, FrameX(100), kTrackY);
    {
        MenuCloser closer;
        SendMessageA(kb, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(kb), MAKELPARAM(at.x, at.y));
        EXPECT_EQ(g_menu.opened, 0);
    }
    EXPECT_EQ(log.Joined(), "WM_CONTEXTMENU");
}

// ---- the focus cue ------------------------------------------------------------------

using Pixels = std::vector<DWORD>;

// What the window shows now with DrawFocusRect drawn over it at rc, as the platform draws it.
Pixels WithFocusRect(HWND hwnd, int w, int h, const RECT &rc)
{
    HDC window = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(window);
    HBITMAP copy = CreateCompatibleBitmap(window, w, h);
    Pixels out;
    if (mem && copy) {
        HGDIOBJ old = SelectObject(mem, copy);
        BitBlt(mem, 0, 0, w, h, window, 0, 0, SRCCOPY);
        DrawFocusRect(mem, &rc);
        out = kbcap::ReadPixels(mem, 0, 0, w, h);
        SelectObject(mem, old);
    }
    if (copy)
        DeleteObject(copy);
    if (mem)
        DeleteDC(mem);
    ReleaseDC(hwnd, window);
    return out;
}

// The cue: inside the outline, one pixel in, above the separator, which is
// the first black row down the column two pixels inside the outline.
RECT CueRect(HWND kb, const Pixels &px, int w)
{
    RECT o = Layout(kb);
    int x = o.left + 2;
    int y = o.top + 1;
    while (y < o.bottom && (px[static_cast<size_t>(y) * w + x] & 0xFFFFFF) != 0)
        y++;
    return RECT{o.left + 1, o.top + 1, o.right - 1, y};
}

TEST_F(KeyTest, TheFocusCueShowsWhileTheKeyBarHasTheFocusAndTheUiStateShowsCues)
{
    struct Shape {
        DWORD style;
        int w, h;
    };
    for (Shape s : {Shape{0, 300, 50}, Shape{KBS_ONEROW | KBS_OPENEND, 420, 30}}) {
        SCOPED_TRACE(s.style ? "one row, small" : "default");
        HWND kb = parent.CreateKeyBar(s.style | KBS_KEYBOARD | WS_TABSTOP, s.w, s.h);
        HandOver(kb, MakeList(kLast, {0, 50, 100, 251}));
        SetFrame(kb, kLast, true);  // the thumb as near the cue as it comes
        UpdateWindow(kb);
        Focus(after);
        int w = 0, h = 0;
        const Pixels away = kbcap::ReadClient(kb, &w, &h);
        const RECT cue = CueRect(kb, away, w);
        const Pixels focused = WithFocusRect(kb, w, h, cue);
        ASSERT_FALSE(focused.empty());
        ASSERT_FALSE(focused == away);

        Focus(kb);
        EXPECT_TRUE(kbcap::ReadClient(kb) == focused) << "the cue, and nothing else, drawn at the focus";
        InvalidateRect(kb, nullptr, TRUE);
        UpdateWindow(kb);
        EXPECT_TRUE(kbcap::ReadClient(kb) == focused) << "a repaint draws it whole";
        RECT part = {cue.left + 30, 0, cue.left + 50, h};
        InvalidateRect(kb, &part, TRUE);
        UpdateWindow(kb);
        EXPECT_TRUE(kbcap::ReadClient(kb) == focused) << "a repaint of part of it draws that part";

        SendMessageA(kb, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
        EXPECT_TRUE(kbcap::ReadClient(kb) == away) << "the UI state hides focus cues";
        InvalidateRect(kb, &part, TRUE);
        UpdateWindow(kb);
        EXPECT_TRUE(kbcap::ReadClient(kb) == away);
        SendMessageA(kb, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
        EXPECT_TRUE(kbcap::ReadClient(kb) == focused);

        // Steps of the thumb and the buttons leave it as it is.
        Type({VK_LEFT});
        Type({VK_RIGHT});
        EXPECT_TRUE(kbcap::ReadClient(kb) == focused);

        SetWindowLongA(kb, GWL_STYLE, GetWindowLongA(kb, GWL_STYLE) & ~KBS_KEYBOARD);
        EXPECT_TRUE(kbcap::ReadClient(kb) == away) << "the style gone, the cue goes at once";
        SetWindowLongA(kb, GWL_STYLE, GetWindowLongA(kb, GWL_STYLE) | KBS_KEYBOARD);
        EXPECT_TRUE(kbcap::ReadClient(kb) == focused);

        Focus(after);
        EXPECT_TRUE(kbcap::ReadClient(kb) == away) << "it goes with the focus";
        DestroyWindow(kb);
    }
}

// ---- without the style ------------------------------------------------------------

// What a window's procedure did with the keyboard's messages, and what it returned.
Strings g_seen;
WNDPROC g_inner;

LRESULT CALLBACK Watching(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = CallWindowProcA(g_inner, hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_GETDLGCODE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
        g_seen.push_back(MessageName(msg) + " " + std::to_string(wParam) + " -> " + std::to_string(r));
        break;
    case WM_CONTEXTMENU:
    case WM_UPDATEUISTATE:
    case WM_CHANGEUISTATE:
        g_seen.push_back(MessageName(msg) + " -> " + std::to_string(r));
        break;
    }
    return r;
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(KeyTest, WithoutTheStyleTheKeysDoWhatTheyDoToAPlainWindow)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = "KbPlainChild";
    RegisterClassA(&wc);

    struct Seen {
        Strings window;
        Strings parent;
        std::vector<HWND> focus;
    };
    auto run = [&](HWND target) {
        g_seen.clear();
        g_inner =
            reinterpret_cast<WNDPROC>(SetWindowLongPtrA(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Watching)));
        Seen seen;
        // Both runs start from the same focus, with nothing waiting to be painted.
        Focus(after);
        RedrawWindow(parent.hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        DialogPump();
        size_t from = g_rec.parentMessages.size();
        MenuCloser closer;
        for (const Stroke &s : kTable) {
            Focus(target);
            Type(s);
            Down(s.vk);  // and held
            Down(s.vk);
            Up(s.vk);
            seen.focus.push_back(GetFocus() == target ? nullptr : GetFocus());
        }
        seen.window = g_seen;
        seen.parent = ParentSequence(from);
        // A menu loop sends WM_ENTERIDLE each time it waits, as often as the
        // scheduler makes it wait: not part of what a key does.
        seen.parent.erase(std::remove(seen.parent.begin(), seen.parent.end(), "WM_ENTERIDLE"), seen.parent.end());
        SetWindowLongPtrA(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_inner));
        return seen;
    };

    HWND kb = Make(0, 50);
    Focus(after);
    const Pixels before = kbcap::ReadClient(kb);
    Seen byKeyBar = run(kb);
    EXPECT_EQ(GetFrame(kb), 50u);
    EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 50, 100, 251}));
    EXPECT_EQ(St(kb)->copyKey, -1);
    Focus(kb);
    EXPECT_TRUE(kbcap::ReadClient(kb) == before) << "no focus cue, nothing moved";
    // The style is read at every message: set now, the next key acts.
    SetWindowLongA(kb, GWL_STYLE, GetWindowLongA(kb, GWL_STYLE) | KBS_KEYBOARD);
    Type({VK_RIGHT});
    EXPECT_EQ(GetFrame(kb), 51u);
    DestroyWindow(kb);

    HWND plain =
        CreateWindowExA(0, "KbPlainChild", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 300, 50, parent.hwnd(),
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(100)), GetModuleHandleA(nullptr), nullptr);
    Seen byPlain = run(plain);
    DestroyWindow(plain);

    EXPECT_EQ(byKeyBar.window, byPlain.window);
    EXPECT_EQ(byKeyBar.parent, byPlain.parent);
    EXPECT_EQ(byKeyBar.focus, byPlain.focus);
    EXPECT_FALSE(byKeyBar.window.empty());
}

}  // namespace

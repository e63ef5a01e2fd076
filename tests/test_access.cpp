// The key bar as an MSAA client sees it, in process: the tree with its
// names, roles, states, values and locations, hit tests and navigation,
// every default action against the click it stands for, put_accValue, the
// WinEvents through an out-of-context hook, calls from another thread and
// from inside a notification, and the object after the window is gone.
#include <gtest/gtest.h>

#include <thread>

#include "access.h"
#include "kbprobe.h"

using namespace kbprobe;
using namespace kbaccess;

namespace {

// Last frame of each list in these tests. The default keys include one on it, so key 2 stands at
// the very end of the range.
constexpr DWORD kLast = 100;

// Every event a hook of this process hears for one window's client area.
struct HeardEvent {
    DWORD event;
    LONG child;
};
// Globals, because a WinEvent callback gets no pointer of its own to the test. Listen() names the
// window and empties the vector, and TearDown() resets the window to null.
std::vector<HeardEvent> g_heard;
HWND g_listenTo;

// The hook is out of context, so this runs on the test's own thread while it pumps messages, and
// the vector needs no lock. Events of other windows and of objects other than the client area are
// dropped.
void CALLBACK Hear(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD)
{
    if (hwnd == g_listenTo && object == OBJID_CLIENT)
        g_heard.push_back({event, child});
}

// An event outside the table comes out as its hex number, so an unexpected one shows up readably
// in a failed comparison.
std::string EventName(DWORD e)
{
    switch (e) {
    case EVENT_OBJECT_VALUECHANGE: return "VALUE";
    case EVENT_OBJECT_STATECHANGE: return "STATE";
    case EVENT_OBJECT_REORDER: return "REORDER";
    case EVENT_OBJECT_SELECTION: return "SELECTION";
    case EVENT_OBJECT_FOCUS: return "FOCUS";
    }
    char text[16];
    snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(e));
    return text;
}

// Joins the events in the order heard. An event of the key bar itself has no suffix and a child's
// carries its id, so a value change followed by a state change of child 2 reads "VALUE STATE:2".
// Location and name changes are left out, so no test here checks them.
std::string Heard()
{
    std::string s;
    for (const HeardEvent &h : g_heard) {
        if (h.event == EVENT_OBJECT_LOCATIONCHANGE || h.event == EVENT_OBJECT_NAMECHANGE)
            continue;
        s += (s.empty() ? "" : " ") + EventName(h.event);
        if (h.child != CHILDID_SELF)
            s += ":" + std::to_string(h.child);
    }
    return s;
}

// The sample key bar of Make(): keys at 0, 40 and 100, standing at key 1.
const std::string kSampleTree =
    "0 slider 'Key bar' value=40 state=focusable action=- key=-\n"
    "1 pushbutton 'Previous frame' value=- state=- action=Press key=-\n"
    "2 pushbutton 'Next frame' value=- state=- action=Press key=-\n"
    "3 pushbutton 'Previous key' value=- state=- action=Press key=-\n"
    "4 pushbutton 'Next key' value=- state=- action=Press key=-\n"
    "5 pushbutton 'Add key' value=- state=unavailable action=Press key=-\n"
    "6 pushbutton 'Delete key' value=- state=- action=Press key=-\n"
    "7 pushbutton 'Reverse keys' value=- state=- action=Press key=-\n"
    "8 pushbutton 'Move key left' value=- state=- action=Press key=-\n"
    "9 pushbutton 'Move key right' value=- state=- action=Press key=-\n"
    "10 listitem 'Key 0' value=0 state=selectable action=Go to key=-\n"
    "11 listitem 'Key 1' value=40 state=selected+selectable action=Go to key=-\n"
    "12 listitem 'Key 2' value=100 state=selectable action=Go to key=-\n";

// Each test calls Make() or creates its own key bar, then works through `acc`. The fixture owns
// that one reference and the hook. A test that drops the reference early must set `acc` to null,
// or TearDown() releases it a second time.
class Access : public ProbeTest {
protected:
    void SetUp() override
    {
        ProbeTest::SetUp();
        CoInitialize(nullptr);
    }
    void TearDown() override
    {
        // The reference has to go before CoUninitialize(), which ends COM on this thread.
        if (acc)
            acc->Release();
        acc = nullptr;
        if (hook)
            UnhookWinEvent(hook);
        g_listenTo = nullptr;
        CoUninitialize();
        ProbeTest::TearDown();
    }
    // A key bar with keys at 0, 40 and 100 standing at frame `frame`.
    void Make(DWORD style = 0, DWORD frame = 40, std::vector<DWORD> keys = {0, 40, kLast})
    {
        kb = parent.CreateKeyBar(style | WS_VISIBLE, 300, 50);
        ASSERT_TRUE(kb);
        list = MakeList(kLast, keys);
        HandOver(kb, list);
        // The frame is set after the list is handed over, so that it falls within the list's range
        // and can land on a key.
        SetFrame(kb, frame, true);
        acc = FromWindow(kb);
        ASSERT_TRUE(acc);
        // Pumped before the log is cleared, so that messages still waiting from the setup do not
        // turn up in what the first action is seen to send.
        Pump();
        log.Clear();
    }
    void Listen()
    {
        // Set before the hook exists, since Hear() compares each event with it.
        g_listenTo = kb;
        // Limited to this process but not to one thread. Out-of-context events arrive through this
        // thread's message loop, so a test must Pump() before it reads Heard().
        hook = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, Hear, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
        ASSERT_TRUE(hook);
        Pump();
        g_heard.clear();
    }
    // What one default action made the parent hear, the action pumped through.
    std::string Act(LONG id)
    {
        log.Clear();
        HRESULT hr = acc->accDoDefaultAction(Child(id));
        Pump();
        // A refused action is marked by a leading "hr ". A refusal that also sends nothing is
        // therefore exactly "hr ", while a successful action gives the bare log.
        return (hr == S_OK ? "" : "hr ") + log.Joined();
    }
    POINT ScreenCentre(const RECT &rc) { return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; }

    HWND kb = nullptr;
    KEYLIST *list = nullptr;
    // An owned reference. Make() overwrites it without releasing the one before.
    IAccessible *acc = nullptr;
    HWINEVENTHOOK hook = nullptr;
};

TEST_F(Access, TheTreeNamesEveryButtonAndKeyWithRoleStateAndValue)
{
    Make();
    // Nine buttons and three keys. Buttons come first, so key k is child 10 + k here.
    EXPECT_EQ(ChildCount(acc), 12);
    EXPECT_EQ(Tree(acc), kSampleTree);
    BSTR text = nullptr;
    EXPECT_EQ(acc->get_accDescription(Child(CHILDID_SELF), &text), S_OK);
    EXPECT_EQ(Take(text), "Frame 40 of 0 to 100, key 1 of 3");

    // The window text names it; focus, and a disabled window, show in the states.
    SetWindowTextA(kb, "Opacity");
    // Focus is given by hand to bring "focused" into the state. Without it the same key bar reads
    // plain "focusable", as in the sample tree.
    SetFocus(kb);
    BSTR name = nullptr;
    acc->get_accName(Child(CHILDID_SELF), &name);
    EXPECT_EQ(Take(name), "Opacity");
    EXPECT_EQ(StateWords(StateOf(acc, CHILDID_SELF)), "focused+focusable");
    // A button held by the mouse is pressed until its release.
    POINT held = Centre(LayoutRects(kb)[BTN_PREVKEY]);
    Press(kb, held.x, held.y);
    EXPECT_EQ(StateWords(StateOf(acc, 3)), "pressed");
    EXPECT_EQ(acc->accDoDefaultAction(Child(2)), E_FAIL);     // not during a press
    // Released 200 pixels to the right, away from the button: the pressed state must clear
    // wherever the mouse goes up.
    Release(kb, held.x + 200, held.y);
    EXPECT_EQ(StateWords(StateOf(acc, 3)), "-");
    EnableWindow(kb, FALSE);
    // Disabling takes "focused" away and marks the buttons and keys unavailable too, but key 1
    // stays selected because the frame still stands on it.
    EXPECT_EQ(StateWords(StateOf(acc, CHILDID_SELF)), "unavailable+focusable");
    EXPECT_EQ(StateWords(StateOf(acc, 2)), "unavailable");
    EXPECT_EQ(StateWords(StateOf(acc, 11)), "unavailable+selected+selectable");
}

TEST_F(Access, TheModesShowTheirOwnButtonsAndKeyboardKeys)
{
    Make(KBS_OPENEND | KBS_NOMOVEBUTTONS | KBS_KEYBOARD, 50);
    // Six buttons and three keys. With three buttons fewer, the ids close up and the first key is
    // child 7 instead of 10. Frame 50 lies between keys, so adding is available, deleting is not,
    // and no key is selected.
    EXPECT_EQ(ChildCount(acc), 9);
    EXPECT_EQ(Tree(acc),
              "0 slider 'Key bar' value=50 state=focusable action=- key=-\n"
              "1 pushbutton 'Previous frame' value=- state=- action=Press key=Left\n"
              "2 pushbutton 'Next frame' value=- state=- action=Press key=Right\n"
              "3 pushbutton 'Previous key' value=- state=- action=Press key=Page Up\n"
              "4 pushbutton 'Next key' value=- state=- action=Press key=Page Down\n"
              "5 pushbutton 'Add key' value=- state=- action=Press key=Insert\n"
              "6 pushbutton 'Delete key' value=- state=unavailable action=Press key=Delete\n"
              "7 listitem 'Key 0' value=0 state=selectable action=Go to key=-\n"
              "8 listitem 'Key 1' value=40 state=selectable action=Go to key=-\n"
              "9 listitem 'Key 2' value=100 state=selectable action=Go to key=-\n");
    BSTR text = nullptr;
    acc->get_accDescription(Child(CHILDID_SELF), &text);
    EXPECT_EQ(Take(text), "Frame 50 of 0 to 100, no key of 3");

    // Without the move buttons' style the open end's move buttons come back, named by their role.
    SetWindowLongA(kb, GWL_STYLE, GetWindowLongA(kb, GWL_STYLE) & ~KBS_NOMOVEBUTTONS);
    // Eight buttons and three keys. An open end has no reverse button, so the move buttons are
    // children 7 and 8 here, not 8 and 9.
    EXPECT_EQ(ChildCount(acc), 11);
    EXPECT_EQ(Describe(acc, 7), "7 pushbutton 'Move key left' value=- state=unavailable+invisible action=Press key=Ctrl+Left");
    EXPECT_EQ(Describe(acc, 8), "8 pushbutton 'Move key right' value=- state=unavailable+invisible action=Press key=Ctrl+Right");
    // A button without a place cannot be clicked, so it cannot be pressed either.
    SetFrame(kb, 40, true);
    log.Clear();
    EXPECT_EQ(Describe(acc, 7), "7 pushbutton 'Move key left' value=- state=invisible action=Press key=Ctrl+Left");
    EXPECT_EQ(acc->accDoDefaultAction(Child(7)), E_FAIL);
    Pump();
    EXPECT_EQ(log.Joined(), "");
}

TEST_F(Access, WithoutAListTheKeyBarHasOnlyItsButtons)
{
    kb = parent.CreateKeyBar(WS_VISIBLE, 300, 50);
    acc = FromWindow(kb);
    ASSERT_TRUE(acc);
    // The nine buttons are there without a list, but an action on them fails because there is no
    // frame range to move in.
    EXPECT_EQ(ChildCount(acc), 9);
    BSTR text = nullptr;
    acc->get_accDescription(Child(CHILDID_SELF), &text);
    EXPECT_EQ(Take(text), "Frame 0, no key list");
    EXPECT_EQ(acc->accDoDefaultAction(Child(2)), E_FAIL);

    // A list with a range but no keys, to tell "no keys" apart from "no key list" in the
    // description.
    list = MakeList(kLast, {}, Storage::None);
    HandOver(kb, list);
    acc->get_accDescription(Child(CHILDID_SELF), &text);
    EXPECT_EQ(Take(text), "Frame 0 of 0 to 100, no keys");
}

TEST_F(Access, LocationsAreScreenRectanglesAndHitTestsFindTheirElements)
{
    Make();
    RECT window;
    GetWindowRect(kb, &window);
    RECT self = Location(acc, CHILDID_SELF);
    EXPECT_TRUE(EqualRect(&self, &window));

    std::vector<RECT> layout = LayoutRects(kb);
    KEYBARSTATE *st = State(kb);
    for (LONG i = 0; i < 9; i++) {
        RECT expect = layout[i];
        // Converts both corners of the rectangle from client to screen coordinates, which is what
        // accLocation reports.
        MapWindowPoints(kb, nullptr, reinterpret_cast<POINT *>(&expect), 2);
        RECT got = Location(acc, i + 1);
        EXPECT_TRUE(EqualRect(&got, &expect)) << "button " << i;
        EXPECT_EQ(HitAt(acc, ScreenCentre(got)), i + 1) << "button " << i;
    }
    for (LONG k = 0; k < 3; k++) {
        // A key's mark is an 11 by 11 pixel square whose left edge is keyX and whose top is the
        // strip's top.
        RECT expect = {st->keyX[k], st->rcStrip.top, st->keyX[k] + 11, st->rcStrip.top + 11};
        MapWindowPoints(kb, nullptr, reinterpret_cast<POINT *>(&expect), 2);
        RECT got = Location(acc, 10 + k);
        EXPECT_TRUE(EqualRect(&got, &expect)) << "key " << k;
        EXPECT_EQ(HitAt(acc, ScreenCentre(got)), 10 + k) << "key " << k;
    }
    // The track is the key bar itself; outside the window nothing is hit.
    EXPECT_EQ(HitAt(acc, ToScreen(kb, (st->rcTrack.left + st->rcTrack.right) / 3, st->rcTrack.top + 2)), CHILDID_SELF);
    EXPECT_EQ(HitAt(acc, {window.right + 5, window.bottom + 5}), -1);
}

TEST_F(Access, NavigationWalksTheChildrenInOrder)
{
    Make();
    // An id of -1 stands for a result that is not a VT_I4. The step from 9 to 10 crosses from the
    // last button to the first key. Walking off either end gives S_FALSE, while asking a child for
    // its own children, or starting from id 13 when there are 12, is an invalid argument.
    struct Case { LONG direction; LONG from; HRESULT hr; LONG to; } cases[] = {
        {NAVDIR_FIRSTCHILD, CHILDID_SELF, S_OK, 1},
        {NAVDIR_LASTCHILD, CHILDID_SELF, S_OK, 12},
        {NAVDIR_NEXT, 1, S_OK, 2},
        {NAVDIR_NEXT, 9, S_OK, 10},
        {NAVDIR_PREVIOUS, 10, S_OK, 9},
        {NAVDIR_NEXT, 12, S_FALSE, -1},
        {NAVDIR_PREVIOUS, 1, S_FALSE, -1},
        {NAVDIR_NEXT, CHILDID_SELF, S_FALSE, -1},
        {NAVDIR_FIRSTCHILD, 3, E_INVALIDARG, -1},
        {NAVDIR_NEXT, 13, E_INVALIDARG, -1},
    };
    for (const Case &c : cases) {
        VARIANT end;
        VariantInit(&end);
        EXPECT_EQ(acc->accNavigate(c.direction, Child(c.from), &end), c.hr) << c.direction << " from " << c.from;
        EXPECT_EQ(V_VT(&end) == VT_I4 ? V_I4(&end) : -1, c.to) << c.direction << " from " << c.from;
    }
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(acc->get_accSelection(&v), S_OK);
    // Key 1 stands under frame 40: nine buttons before the keys, then the second key, gives child
    // 11.
    EXPECT_EQ(V_I4(&v), 11);
    SetFocus(kb);
    EXPECT_EQ(acc->get_accFocus(&v), S_OK);
    EXPECT_EQ(V_I4(&v), CHILDID_SELF);
    SetFocus(parent.hwnd());
    EXPECT_EQ(acc->get_accFocus(&v), S_FALSE);
    EXPECT_EQ(V_VT(&v), VT_EMPTY);
}

// Each default action sends the parent what the click it stands for sends:
// the same key bar set up twice, once pressed by the client and once clicked.
TEST_F(Access, EveryDefaultActionSendsWhatItsClickSends)
{
    // The mask m has one bit per kind of button, 0x1 for previous frame up to 0x100 for move
    // right. The bits do not close up as the ids do: in the open-end rows child 7 sends 0x80, the
    // bit of move left. Reversing 0, 40, 100 gives 0, 60, 100, so frame 40 is then interpolated
    // between 0 and 60. Going to a key sends two notifications, the second with mask 0, even for
    // child 11, where the frame already stands.
    struct Case { DWORD style; DWORD frame; LONG id; const char *heard; } cases[] = {
        {0, 40, 1, "INTERPOLATE(39, 0..40) | CHANGED f=39 k=-1 m=0x1"},
        {0, 40, 2, "INTERPOLATE(41, 40..100) | CHANGED f=41 k=-1 m=0x2"},
        {0, 40, 3, "CHANGED f=0 k=0 m=0x4"},
        {0, 40, 4, "CHANGED f=100 k=2 m=0x8"},
        {0, 50, 5, "CREATE | INTERPOLATE(50, 40..100) | KEYSCHANGED f=50 k=2 m=0x10"},
        {0, 40, 6, "DESTROY | INTERPOLATE(40, 0..100) | KEYSCHANGED f=40 k=-1 m=0x20"},
        {0, 40, 7, "INTERPOLATE(40, 0..60) | KEYSCHANGED f=40 k=-1 m=0x40"},
        {0, 40, 8, "KEYSCHANGED f=39 k=1 m=0x80"},
        {0, 40, 9, "KEYSCHANGED f=41 k=1 m=0x100"},
        {KBS_OPENEND, 40, 7, "KEYSCHANGED f=39 k=1 m=0x80"},
        {KBS_OPENEND, 40, 8, "KEYSCHANGED f=41 k=1 m=0x100"},
        {0, 40, 12, "CHANGED f=100 k=2 m=0x8 | CHANGED f=100 k=2 m=0x0"},
        {0, 40, 10, "CHANGED f=0 k=0 m=0x4 | CHANGED f=0 k=0 m=0x0"},
        {0, 40, 11, "CHANGED f=40 k=1 m=0x4 | CHANGED f=40 k=1 m=0x0"},
    };
    for (const Case &c : cases) {
        Make(c.style, c.frame);
        std::string pressed = Act(c.id);
        EXPECT_EQ(pressed, c.heard) << "child " << c.id;
        // A mouse click can move the focus to the key bar and a client's action need not. With the
        // focus put back on the parent both times, the two trees can be compared word for word.
        SetFocus(parent.hwnd());
        std::string tree = Tree(acc);
        // Read while the first key bar still exists. The second is made with the same size, style
        // and frame, so the same screen place leads to the same element.
        RECT where = Location(acc, c.id);
        // Make() is about to store a new reference and a new window, so the old ones are given up
        // here first.
        acc->Release();
        acc = nullptr;
        DestroyWindow(kb);

        Make(c.style, c.frame);
        POINT pt = ScreenCentre(where);
        ScreenToClient(kb, &pt);
        log.Clear();
        Click(kb, pt.x, pt.y);
        Pump();
        EXPECT_EQ(log.Joined(), pressed) << "child " << c.id;
        SetFocus(parent.hwnd());
        // Equal messages are not enough: the state left behind, seen as names, values and states,
        // has to match too.
        EXPECT_EQ(Tree(acc), tree) << "child " << c.id;
        acc->Release();
        acc = nullptr;
        DestroyWindow(kb);
    }
}

TEST_F(Access, AnUnavailableButtonOrADisabledKeyBarRefusesAndSendsNothing)
{
    Make();
    // Frame 40 already has a key, so the add button is unavailable.
    EXPECT_EQ(Act(5), "hr ");      // add key over a key
    EnableWindow(kb, FALSE);
    EXPECT_EQ(Act(2), "hr ");
    EXPECT_EQ(Act(10), "hr ");
    EXPECT_EQ(GetFrame(kb), 40u);
    // The key bar as a whole has no default action, which is a different answer from an action
    // refused for now.
    EXPECT_EQ(acc->accDoDefaultAction(Child(CHILDID_SELF)), DISP_E_MEMBERNOTFOUND);
}

// A key held down on a repeating button ends with its closing notification
// before a client's action, as it ends before a mouse press.
TEST_F(Access, AnActionEndsAKeyHeldDownFirst)
{
    Make(KBS_KEYBOARD);
    SetFocus(kb);
    SendMessageA(kb, WM_KEYDOWN, VK_RIGHT, 1);
    // Bit 30 says the key was down before, which makes this an auto-repeat. The two messages take
    // the frame from 40 to 42.
    SendMessageA(kb, WM_KEYDOWN, VK_RIGHT, 1 | (1 << 30));
    // Act() clears the log first, so this is what the action alone causes: the closing
    // notification of the held key at 42, then the jump back to key 1 at 40.
    EXPECT_EQ(Act(3), "INTERPOLATE(42, 40..100) | CHANGED f=42 k=-1 m=0x2 | CHANGED f=40 k=1 m=0x4");
    SendMessageA(kb, WM_KEYUP, VK_RIGHT, 0xC0000001);
    Pump();
    // The log is the same as before the key-up, because the repeat was already closed and must not
    // be closed twice.
    EXPECT_EQ(log.Joined(), "INTERPOLATE(42, 40..100) | CHANGED f=42 k=-1 m=0x2 | CHANGED f=40 k=1 m=0x4");
}

TEST_F(Access, PutValueJumpsLikeATrackClickAndRefusesAnythingButAFrame)
{
    Make();
    // The rows run in order on one key bar, and the refused ones keep the frame 0 that the row "0"
    // left. 4000000000 fits in 32 bits and is cut to the last frame, 100. 4294967296 is 2 to the
    // power of 32, one more than fits, and is refused. A jump to the frame already shown still
    // sends CHANGED.
    struct Case { const wchar_t *text; HRESULT hr; const char *heard; DWORD frame; } cases[] = {
        {L"70", S_OK, "INTERPOLATE(70, 40..100) | CHANGED f=70 k=-1 m=0x0", 70},
        {L" 100 ", S_OK, "CHANGED f=100 k=2 m=0x0", 100},
        {L"4000000000", S_OK, "CHANGED f=100 k=2 m=0x0", 100},
        {L"0", S_OK, "CHANGED f=0 k=0 m=0x0", 0},
        {L"", E_INVALIDARG, "", 0},
        {L"abc", E_INVALIDARG, "", 0},
        {L"-5", E_INVALIDARG, "", 0},
        {L"12x", E_INVALIDARG, "", 0},
        {L"4294967296", E_INVALIDARG, "", 0},
        {nullptr, E_INVALIDARG, "", 0},
    };
    for (const Case &c : cases) {
        log.Clear();
        BSTR value = c.text ? SysAllocString(c.text) : nullptr;
        EXPECT_EQ(acc->put_accValue(Child(CHILDID_SELF), value), c.hr);
        SysFreeString(value);
        Pump();
        EXPECT_EQ(log.Joined(), c.heard);
        EXPECT_EQ(GetFrame(kb), c.frame);
    }
    BSTR value = SysAllocString(L"5");
    // The value belongs to the key bar as a whole. A key reports its frame as a value but does not
    // take a new one this way.
    EXPECT_EQ(acc->put_accValue(Child(11), value), DISP_E_MEMBERNOTFOUND);
    SysFreeString(value);
}

TEST_F(Access, TakingAKeysSelectionGoesToIt)
{
    Make();
    log.Clear();
    EXPECT_EQ(acc->accSelect(SELFLAG_TAKESELECTION, Child(12)), S_OK);
    Pump();
    EXPECT_EQ(log.Joined(), "CHANGED f=100 k=2 m=0x8 | CHANGED f=100 k=2 m=0x0");
    // One key at most is selected, the one under the frame, so adding to the selection is refused.
    // The button below is refused because it cannot be selected at all.
    EXPECT_EQ(acc->accSelect(SELFLAG_ADDSELECTION, Child(10)), E_INVALIDARG);
    EXPECT_EQ(acc->accSelect(SELFLAG_TAKESELECTION, Child(2)), E_INVALIDARG);
    EXPECT_EQ(acc->accSelect(SELFLAG_TAKEFOCUS, Child(CHILDID_SELF)), S_OK);
    EXPECT_EQ(GetFocus(), kb);
}

// The events of each change, as a hook outside the key bar's context hears them.
TEST_F(Access, EachChangeIsAnnouncedOnceItIsMade)
{
    Make();
    Listen();
    // The steps share one key bar and each starts where the last ended, so their order matters.
    // Next frame goes to 41, and adding there gives keys 0, 40, 41, 100 with the new one as child
    // 12. STATE:8 is missing after the add because the key at 40 blocks a move left. Setting the
    // frame without redraw brings no button events: the add button stays unavailable, so the later
    // disabling announces the others and not child 5.
    struct Step { const char *what; std::function<void()> act; const char *heard; } steps[] = {
        {"focus", [&] { SetFocus(kb); }, "FOCUS"},
        // Pressed at the press, released at the release with the availability it changed.
        {"next frame clicked", [&] { ClickButton(kb, BTN_NEXTFRAME); }, "STATE:2 VALUE STATE:2 STATE:5 STATE:6 STATE:8 STATE:9"},
        {"add key clicked", [&] { ClickButton(kb, BTN_ADDKEY); }, "STATE:5 REORDER STATE:5 STATE:6 STATE:9 SELECTION:12"},
        {"delete key pressed", [&] { acc->accDoDefaultAction(Child(6)); }, "REORDER STATE:5 STATE:6 STATE:9"},
        {"frame set", [&] { SetFrame(kb, 40, true); }, "VALUE STATE:5 STATE:6 STATE:8 STATE:9 SELECTION:11"},
        {"move right pressed", [&] { acc->accDoDefaultAction(Child(9)); }, "REORDER VALUE"},
        {"reverse pressed", [&] { acc->accDoDefaultAction(Child(7)); }, "REORDER STATE:5 STATE:6 STATE:8 STATE:9"},
        {"key 2 gone to", [&] { acc->accDoDefaultAction(Child(12)); }, "VALUE STATE:2 STATE:4 STATE:5 SELECTION:12"},
        // The press jumps to the key, the step moves it and the frame with it.
        {"key 1 dragged", [&] {
             KEYBARSTATE *st = State(kb);
             // Five pixels in from the left and top is the middle of the 11 pixel mark. The move 9
             // pixels to the left then drags the key to an earlier frame.
             LONG x = st->keyX[1] + 5, y = st->rcStrip.top + 5;
             Press(kb, x, y);
             SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Point(x - 9, y));
             Release(kb, x - 9, y);
         }, "VALUE SELECTION:11 REORDER VALUE STATE:2 STATE:4 STATE:6 STATE:8 STATE:9"},
        {"frame set without redraw", [&] { SetFrame(kb, 20, false); }, "VALUE"},
        {"disabled", [&] { EnableWindow(kb, FALSE); }, "STATE STATE:1 STATE:2 STATE:3 STATE:4 STATE:6 STATE:7 STATE:8 STATE:9"},
        {"detached", [&] { FreeListAsHost(reinterpret_cast<KEYLIST *>(SendMessageA(kb, KBM_DETACHKEYLIST, 0, 0))); },
         "REORDER"},
        {"move buttons hidden", [&] { SetWindowLongA(kb, GWL_STYLE, GetWindowLongA(kb, GWL_STYLE) | KBS_NOMOVEBUTTONS); },
         "REORDER"},
    };
    for (const Step &s : steps) {
        g_heard.clear();
        s.act();
        // Out-of-context events are delivered only while messages are pumped, so without this
        // Heard() could miss the step's events.
        Pump();
        EXPECT_EQ(Heard(), s.heard) << s.what;
    }
}

TEST_F(Access, WithoutAClientNothingIsAllocatedAndEventsNeedNoObject)
{
    kb = parent.CreateKeyBar(WS_VISIBLE, 300, 50);
    list = MakeList(kLast, {0, 40, kLast});
    HandOver(kb, list);
    Listen();
    ClickButton(kb, BTN_NEXTFRAME);
    Pump();
    // Frame 0 to 1: the click takes the focus, and the previous frame, previous key and add
    // buttons change their availability. Child 2 appears twice, once for the press and once for
    // the release.
    EXPECT_EQ(Heard(), "FOCUS STATE:2 VALUE STATE:1 STATE:2 STATE:3 STATE:5");
    // FromWindow() was not called in this test, so no client has asked for the object, and
    // announcing events must not have created it.
    EXPECT_EQ(State(kb)->announced.object, nullptr);
    // Other object ids are the system's.
    EXPECT_EQ(SendMessageA(kb, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_WINDOW)),
              DefWindowProcA(kb, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_WINDOW)));
    EXPECT_EQ(State(kb)->announced.object, nullptr);
    // The key bar's own posted actions carry its token; a stranger's message does nothing.
    g_rec.Clear();
    // The low word is the button and the high word the token. One flipped bit makes the token
    // wrong, so the frame must stay at 1.
    PostMessageA(kb, WM_USER + 201, MAKEWPARAM(BTN_NEXTFRAME, State(kb)->announced.token ^ 1), 0);
    Pump();
    EXPECT_TRUE(g_rec.notes.empty());
    EXPECT_EQ(GetFrame(kb), 1u);
}

// A client may call from inside a notification, and the host may destroy
// the key bar from the notification an action sends.
TEST_F(Access, CallsInsideANotificationAndADestroyInsideAnActionAreSafe)
{
    Make();
    std::string inside;
    log.onNotify = [&](const Notification &) {
        inside += Value(acc) + " ";
        LONG n = ChildCount(acc);
        inside += std::to_string(n) + "; ";
    };
    Act(6);
    // The notification comes after the key is gone from the list: the value is still 40, and the
    // children are 11 instead of 12.
    EXPECT_EQ(inside, "40 11; ");

    // Inside the value callback too: the add's create and interpolation.
    inside.clear();
    log.onNotify = nullptr;
    log.onCall = [&](const Call &) { inside += Value(acc) + " " + std::to_string(ChildCount(acc)) + "; "; };
    Act(5);
    // The key is put into the list between the two callbacks. CREATE still sees 11 children,
    // INTERPOLATE sees 12.
    EXPECT_EQ(inside, "40 11; 40 12; ");
    log.onCall = nullptr;

    // Nothing is announced before the outermost message ends, whatever the host sends meanwhile.
    DWORD announcedInside = 0;
    // GetFrame() sends the key bar a message nested in the one being handled. The end of that
    // inner message must not trigger the announcement, so announced.frame is still 40 inside and
    // becomes 39 after the action.
    log.onNotify = [&](const Notification &) {
        GetFrame(kb);
        announcedInside = State(kb)->announced.frame;
    };
    Act(1);
    EXPECT_EQ(announcedInside, 40u);
    EXPECT_EQ(State(kb)->announced.frame, 39u);
    // Back to 40, so that the next action goes to 41 as its expected text says.
    SetFrame(kb, 40, true);

    log.onNotify = [&](const Notification &) { DestroyWindow(kb); };
    std::string heard = Act(2);
    // Compared only up to the parent's background erase, since the repainting after the window is
    // gone is not what is tested. If no erase was logged, find() returns npos and the whole text
    // is compared.
    EXPECT_EQ(heard.substr(0, heard.find(" | WM_ERASEBKGND")),
              "INTERPOLATE(41, 40..100) | CHANGED f=41 k=-1 m=0x2 | WM_PARENTNOTIFY WM_DESTROY");
    EXPECT_FALSE(IsWindow(kb));
    EXPECT_EQ(Value(acc), "-");
    log.onNotify = nullptr;
}

TEST_F(Access, AClientOnAnotherThreadIsServedOnTheWindowsThread)
{
    Make();
    std::string seen;
    // Starts as a failure, so a client that never gets its object or never presses cannot pass the
    // check for S_OK.
    HRESULT pressed = E_UNEXPECTED;
    bool done = false;
    std::thread client([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (IAccessible *other = FromWindow(kb)) {
            seen = Value(other) + " " + std::to_string(ChildCount(other)) + " " + Describe(other, 2);
            pressed = other->accDoDefaultAction(Child(2));
            other->Release();
        }
        CoUninitialize();
        done = true;
    });
    // The client's calls are served by this thread, so joining without pumping would leave both
    // waiting for each other. The 50 ms limit lets the loop look at `done` again even when no
    // message arrives to wake it.
    while (!done) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        Pump();
    }
    client.join();
    Pump();
    EXPECT_EQ(seen, "40 12 2 pushbutton 'Next frame' value=- state=- action=Press key=-");
    EXPECT_EQ(pressed, S_OK);
    EXPECT_EQ(log.Joined(), "INTERPOLATE(41, 40..100) | CHANGED f=41 k=-1 m=0x2");
}

TEST_F(Access, AfterTheWindowIsGoneEveryMethodSaysDisconnected)
{
    Make();
    // Taken while the first object is alive. A second request and its release must leave nothing
    // behind, and at the end the window, its list and the object must not have added blocks.
    HeapFigures before = ProcessHeapFigures();
    IAccessible *second = FromWindow(kb);
    ASSERT_TRUE(second);
    second->Release();
    // `acc` still holds its reference, so the object outlives its window and has to answer for
    // itself from here on.
    DestroyWindow(kb);
    VARIANT self = Child(CHILDID_SELF), v;
    VariantInit(&v);
    BSTR b = nullptr;
    LONG n = 0, x, y, w, h;
    IDispatch *d = nullptr;
    EXPECT_EQ(acc->get_accChildCount(&n), RPC_E_DISCONNECTED);
    EXPECT_EQ(acc->get_accName(self, &b), RPC_E_DISCONNECTED);
    EXPECT_EQ(acc->get_accValue(self, &b), RPC_E_DISCONNECTED);
    EXPECT_EQ(acc->get_accRole(self, &v), RPC_E_DISCONNECTED);
    EXPECT_EQ(acc->get_accState(self, &v), RPC_E_DISCONNECTED);
    EXPECT_EQ(acc->get_accParent(&d), RPC_E_DISCONNECTED);
    EXPECT_EQ(acc->accLocation(&x, &y, &w, &h, self), RPC_E_DISCONNECTED);
    EXPECT_EQ(acc->accHitTest(0, 0, &v), RPC_E_DISCONNECTED);
    EXPECT_EQ(acc->accNavigate(NAVDIR_FIRSTCHILD, self, &v), RPC_E_DISCONNECTED);
    EXPECT_EQ(acc->accDoDefaultAction(Child(2)), RPC_E_DISCONNECTED);
    // A null value is an invalid argument on a living key bar. Here the lost window is reported
    // first, before the argument is looked at.
    EXPECT_EQ(acc->put_accValue(self, nullptr), RPC_E_DISCONNECTED);
    EXPECT_EQ(acc->accSelect(SELFLAG_TAKESELECTION, Child(10)), RPC_E_DISCONNECTED);
    // The failed calls left the output values empty, so there is nothing to free.
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(V_VT(&v), VT_EMPTY);
    acc->Release();
    acc = nullptr;
    Pump();
    HeapFigures after = ProcessHeapFigures();
    EXPECT_LE(after.blocks, before.blocks);
}

// The same from another process: what it reads, what the parent hears from
// its presses, and what it gets once the window is gone.
TEST_F(Access, AClientInAnotherProcessReadsPressesAndHears)
{
    Make();
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dir(exe);
    // Keeps the path up to and including the last separator. The client program and its output
    // file are looked for beside this test program.
    dir.resize(dir.find_last_of("\\/") + 1);
    // The process id in the event and file names keeps test programs that run at the same time
    // apart.
    std::string tag = std::to_string(GetCurrentProcessId());
    std::string readyName = "kbaccess-ready-" + tag, goName = "kbaccess-go-" + tag;
    std::string output = dir + "access_client-" + tag + ".txt";
    // Manual-reset events that start unsignalled: the client signals the first when its work on
    // the living window is done, and waits for the second before it tries the object again.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, goName.c_str());
    char command[1024];
    // KEYBAR_ACCESS_CLIENT may name the client of the other width.
    std::string client = dir + "access_client.exe";
    if (const char *other = getenv("KEYBAR_ACCESS_CLIENT"))
        client = other;
    // The window handle travels as a hex number, followed by the output file and the names of the
    // two events.
    snprintf(command, sizeof command, "\"%s\" %llx \"%s\" %s %s", client.c_str(),
             static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(kb)), output.c_str(), readyName.c_str(),
             goName.c_str());
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) << command;

    // Served while the client works: its calls and actions come in as messages.
    auto pumpUntil = [&](HANDLE h) {
        // The process is waited for along with the event, so a client that ends early does not
        // leave the test waiting for a signal that never comes.
        HANDLE handles[2] = {h, pi.hProcess};
        // With two handles, WAIT_OBJECT_0 + 2 means that messages are waiting. They are pumped and
        // the wait starts again, while a signalled handle ends the loop.
        while (MsgWaitForMultipleObjects(2, handles, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 2)
            Pump();
    };
    pumpUntil(ready);
    // Copied before the window is destroyed, so that the messages of the destroy do not mix with
    // those of the client's actions.
    std::string heard = log.Joined();
    DestroyWindow(kb);
    // Signalled after the destroy, so the client's last calls are sure to meet a window that is
    // gone.
    SetEvent(go);
    pumpUntil(pi.hProcess);
    WaitForSingleObject(pi.hProcess, INFINITE);
    // Starts as a failure, so the check for 0 cannot pass if the exit code is not read.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(ready);
    CloseHandle(go);

    // Stays empty if the client wrote no file, and the comparison with the expected text then
    // fails.
    std::string seen;
    if (FILE *f = fopen(output.c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, f))
            seen += line;
        fclose(f);
    }
    DeleteFileA(output.c_str());
    EXPECT_EQ(code, 0u);
    // The client's actions in order: next frame to 41, put 70, go to key 0, back to 70, and add a
    // key there, which becomes key 2 between 40 and 100. The refused put of "abc" leaves no trace.
    EXPECT_EQ(heard,
              "INTERPOLATE(41, 40..100) | CHANGED f=41 k=-1 m=0x2 | "
              "INTERPOLATE(70, 40..100) | CHANGED f=70 k=-1 m=0x0 | "
              "CHANGED f=0 k=0 m=0x4 | CHANGED f=0 k=0 m=0x0 | "
              "INTERPOLATE(70, 40..100) | CHANGED f=70 k=-1 m=0x0 | "
              "CREATE | INTERPOLATE(70, 40..100) | KEYSCHANGED f=70 k=2 m=0x10");
    // The same tree as in process comes first. 0x80070057 is E_INVALIDARG for the text that is no
    // number, and 0x80010108 is RPC_E_DISCONNECTED once the window is gone. After the add there
    // are 13 children, and the new key at 70 is child 12.
    EXPECT_EQ(seen, kSampleTree +
              std::string(              "description: Frame 40 of 0 to 100, key 1 of 3\n"
              "location: window\n"
              "hit at next frame: 2\n"
              "press next frame: 0x00000000 heard\n"
              "value: 41\n"
              "put 70: 0x00000000 heard\n"
              "value: 70\n"
              "put abc: 0x80070057\n"
              "go to key 0: 0x00000000 heard\n"
              "value: 0\n"
              "press add key: 0x00000000 heard\n"
              "children: 13\n"
              "12 listitem 'Key 2' value=70 state=selected+selectable action=Go to key=-\n"
              "events: VALUE STATE:5 STATE:6 STATE:8 STATE:9 VALUE VALUE STATE:1 STATE:3 STATE:5 SELECTION:10 "
              "VALUE STATE:1 STATE:3 STATE:5 REORDER STATE:5 STATE:6 STATE:8 STATE:9 SELECTION:12\n"
              "after: value 0x80010108, children 0x80010108, press 0x80010108\n"));
}

}  // namespace

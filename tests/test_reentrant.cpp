// Re-entrant hosts: inside a notification the parent sets the frame with a
// notification of its own, hands over a new list, takes the list back (and
// frees it at once), or destroys the key bar, for every action that sends a
// notification. Nothing may crash, touch freed memory or keep a press alive
// on a list that is gone; what the key bar does next is printed per case.
#include <gtest/gtest.h>

#include <functional>

#include "reliability.h"

using namespace kbtest;
using namespace kbrel;

namespace {

constexpr DWORD kLast = 100;

struct Context {
    HWND parent = nullptr;
    HWND kb = nullptr;
    KEYLIST *attached = nullptr;
    Geometry g;
    std::function<void()> reaction;     // run inside the first trigger after Arm()
    LONG trigger = -1;                  // a KVP_ operation, or -1 for a notification
    bool armed = false;
    int depth = 0;
    size_t reactionFirst = 0;           // notifications sent inside the reaction: [first, last)
    size_t reactionLast = 0;
    bool reacted = false;
    std::string problems;
    TestValue *dying = nullptr;         // the value a KVP_DESTROY is destroying right now
    TestValue *created = nullptr;       // the value the reacting KVP_CREATE made
    bool alive() const { return kb && IsWindow(kb); }
};
Context *g_ctx;

// A handover as a host makes it: the previous list's key array and values
// come back to the host, which frees them at once.
void HandOver(Context &c, KEYLIST *l)
{
    KEYLIST *old = c.attached;
    std::vector<TestValue *> values;
    KEYENTRY *keys = nullptr;
    bool isInline = false;
    if (old && old->keys) {
        keys = old->keys;
        isInline = IsInline(old);
        for (LONG i = 0; i < old->keyCount; i++)
            values.push_back(static_cast<TestValue *>(old->keys[i].value));
    }
    c.attached = l;
    SendMessageA(c.kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(l));
    for (TestValue *v : values)
        if (v != c.dying)
            g_rec.FreeValue(v);
    if (keys && !isInline)
        FreeGlobalBlock(keys);
}

// What a host does with a list it took back; a value the key bar is
// destroying at this moment is already gone.
void FreeTakenBack(Context &c, KEYLIST *l)
{
    if (l && l->keys)
        for (LONG i = 0; i < l->keyCount; i++)
            if (l->keys[i].value == c.dying)
                l->keys[i].value = nullptr;
    FreeListAsHost(l);
}

void Detach(Context &c)
{
    auto *l = reinterpret_cast<KEYLIST *>(SendMessageA(c.kb, KBM_DETACHKEYLIST, 0, 0));
    if (l != c.attached)
        c.problems += "detach gave back another list; ";
    c.attached = nullptr;
    FreeTakenBack(c, l);    // the host may free what it took back at once
}

bool ValueIsAlive(const void *v)
{
    return !v || static_cast<const TestValue *>(v)->magic == kValueMagic;
}

void React(Context &c)
{
    c.armed = false;
    c.depth++;
    c.reactionFirst = g_rec.notes.size();
    c.reaction();
    c.reactionLast = g_rec.notes.size();
    c.depth--;
    c.reacted = true;
}

void OnNotify(const Notification &n)
{
    Context &c = *g_ctx;
    // Whatever happened, a record may name only the attached list and live values.
    if (n.hasNote && n.note.keyList != c.attached && n.note.keyList != nullptr)
        c.problems += "a notification names a list that is not attached; ";
    if (n.hasNote && !ValueIsAlive(n.note.value))
        c.problems += "a notification carries a destroyed value; ";
    if (c.armed && c.depth == 0 && c.trigger < 0)
        React(c);
}

void OnCall(const Call &call)
{
    Context &c = *g_ctx;
    if (c.armed && c.depth == 0 && c.trigger == call.op) {
        c.dying = call.op == KVP_DESTROY ? call.slotValue : nullptr;
        c.created = call.op == KVP_CREATE ? static_cast<TestValue *>(*call.slot) : nullptr;
        React(c);
    }
}

void Arm(Context &c)
{
    c.armed = true;
}

// ---- the senders ------------------------------------------------------------------

POINT Marker(const Context &c, DWORD f) { return POINT{c.g.FrameX(f), c.g.stripTop + 5}; }
POINT OnTrack(const Context &c, DWORD f) { return POINT{c.g.FrameX(f), (c.g.trackTop + c.g.trackBottom) / 2}; }

void Down(Context &c, POINT p) { SendMessageA(c.kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(p.x, p.y)); }
void Move(Context &c, POINT p) { SendMessageA(c.kb, WM_MOUSEMOVE, MK_LBUTTON, Point(p.x, p.y)); }
void Up(Context &c, POINT p) { SendMessageA(c.kb, WM_LBUTTONUP, 0, Point(p.x, p.y)); }
void SetFrame(Context &c, DWORD f) { SendMessageA(c.kb, KBM_SETFRAME, MAKEWPARAM(1, 0), f); }

struct Sender {
    const char *name;
    std::function<void(Context &)> run;
    LONG trigger = -1;      // react inside this value callback operation instead
    DWORD style = 0;
    bool dropsTheValue = false; // an edit dropped by the reaction leaves its new value to the host
};

const Sender kSenders[] = {
    {"handover", [](Context &c) {
         Arm(c);
         HandOver(c, MakeList(kLast, {0, 40, 80}));
     }},
    {"KBM_SETFRAME", [](Context &c) {
         Arm(c);
         SendMessageA(c.kb, KBM_SETFRAME, MAKEWPARAM(1, 1), 45);
     }},
    {"frame button step", [](Context &c) {
         SetFrame(c, 45);
         POINT p = ButtonCentre(c.kb, BTN_NEXTFRAME);
         Down(c, p);
         Arm(c);
         Up(c, p);
     }},
    {"add button step", [](Context &c) {
         SetFrame(c, 45);
         POINT p = ButtonCentre(c.kb, BTN_ADDKEY);
         Down(c, p);
         Arm(c);
         Up(c, p);
     }},
    {"key-marker press", [](Context &c) {
         Arm(c);
         Down(c, Marker(c, 30));
         Move(c, Marker(c, 40));
         Up(c, Marker(c, 40));
     }},
    {"thumb-drag step", [](Context &c) {
         Down(c, OnTrack(c, 0));
         Arm(c);
         Move(c, OnTrack(c, 20));
         Move(c, OnTrack(c, 25));
         Up(c, OnTrack(c, 25));
     }},
    {"key-drag step", [](Context &c) {
         Down(c, Marker(c, 30));
         Arm(c);
         Move(c, Marker(c, 40));
         Move(c, Marker(c, 45));
         Up(c, Marker(c, 45));
     }},
    {"release", [](Context &c) {
         Down(c, OnTrack(c, 50));
         Arm(c);
         Up(c, OnTrack(c, 50));
     }},
    {"auto-repeat", [](Context &c) {
         SetFrame(c, 45);
         POINT p = ButtonCentre(c.kb, BTN_NEXTFRAME);
         Down(c, p);
         SendMessageA(c.kb, WM_TIMER, 500, 0);
         Arm(c);
         SendMessageA(c.kb, WM_TIMER, 501, 0);
         SendMessageA(c.kb, WM_TIMER, 501, 0);
         Up(c, p);
     }},
    {"leaving a repeating button", [](Context &c) {
         SetFrame(c, 45);
         POINT p = ButtonCentre(c.kb, BTN_NEXTFRAME);
         Down(c, p);
         SendMessageA(c.kb, WM_TIMER, 500, 0);
         SendMessageA(c.kb, WM_TIMER, 501, 0);
         Arm(c);
         Move(c, OnTrack(c, 50));
         SendMessageA(c.kb, WM_TIMER, 501, 0);
         Up(c, OnTrack(c, 50));
     }},
    {"Paste", [](Context &c) {
         SendMessageA(c.kb, WM_COMMAND, IDM_COPY, 0);
         Arm(c);
         SendMessageA(c.kb, WM_COMMAND, IDM_PASTE, 0);
     }},
    // The same reactions from inside the value callback.
    {"work value at a handover", [](Context &c) {
         Arm(c);
         HandOver(c, MakeList(kLast, {0, 40, 80}));
     }, KVP_CREATE},
    {"interpolation for a notice", [](Context &c) {
         Arm(c);
         SendMessageA(c.kb, KBM_SETFRAME, MAKEWPARAM(1, 1), 45);
     }, KVP_INTERPOLATE},
    {"interpolation, open end", [](Context &c) {
         SetFrame(c, 44);
         Arm(c);
         ClickAt(c.kb, ButtonCentre(c.kb, BTN_NEXTFRAME));
     }, KVP_INTERPOLATE, KBS_OPENEND},
    {"value of an added key", [](Context &c) {
         SetFrame(c, 45);
         Arm(c);
         ClickAt(c.kb, ButtonCentre(c.kb, BTN_ADDKEY));
     }, KVP_CREATE, 0, true},
    {"interpolation of an added key", [](Context &c) {
         SetFrame(c, 45);
         Arm(c);
         ClickAt(c.kb, ButtonCentre(c.kb, BTN_ADDKEY));
     }, KVP_INTERPOLATE},
    {"value of a deleted key", [](Context &c) {
         SetFrame(c, 30);
         Arm(c);
         ClickAt(c.kb, ButtonCentre(c.kb, BTN_DELKEY));
     }, KVP_DESTROY},
};

struct Reaction {
    const char *name;
    std::function<void(Context &)> run;
};

const Reaction kReactions[] = {
    {"KBM_SETFRAME with notify", [](Context &c) { SendMessageA(c.kb, KBM_SETFRAME, MAKEWPARAM(1, 1), 70); }},
    {"KBM_SETKEYLIST", [](Context &c) { HandOver(c, MakeList(kLast, {0, 10, 90}, Storage::Inline)); }},
    {"KBM_DETACHKEYLIST", [](Context &c) { Detach(c); }},
    {"DestroyWindow", [](Context &c) {
         DestroyWindow(c.kb);
         c.attached = nullptr;
     }},
};

std::string DescribeNotes(size_t first, size_t last)
{
    std::string s;
    for (size_t i = first; i < last; i++)
        s += (s.empty() ? "" : ", ") + Describe(g_rec.notes[i]);
    return s.empty() ? "nothing" : s;
}

TEST(Reentrant, EveryNotificationSurvivesEveryHostReaction)
{
    Parent parent(440, 120);
    Figures before = TakeFigures();
    int cases = 0, reacted = 0;
    for (const Sender &s : kSenders) {
        for (const Reaction &r : kReactions) {
            SCOPED_TRACE(std::string(s.name) + " / " + r.name);
            g_rec = Recorder{};
            Context c;
            g_ctx = &c;
            c.parent = parent.hwnd();
            c.kb = parent.CreateKeyBar(s.style, 400, 48);
            ASSERT_NE(c.kb, nullptr);
            c.g = GeometryOf(c.kb, kLast);
            c.reaction = [&c, &r] { r.run(c); };
            HandOver(c, MakeList(kLast, {0, 30, 60}));
            c.trigger = s.trigger;
            g_rec.onNotify = OnNotify;
            g_rec.onCall = OnCall;
            g_rec.Clear();

            s.run(c);
            cases++;
            reacted += c.reacted;
            EXPECT_TRUE(c.reacted) << "no notification reached the host";

            // Outcomes: what was sent after the reaction, and the press left.
            bool captured = c.alive() && GetCapture() == c.kb;
            std::string inside = DescribeNotes(c.reactionFirst, c.reactionLast);
            std::string after = DescribeNotes(c.reactionLast, g_rec.notes.size());
            printf("%-30s / %-24s -> inside: %s; then: %s; %s%s%s\n", s.name, r.name, inside.c_str(), after.c_str(),
                   c.alive() ? "alive" : "destroyed", captured ? ", capture held" : "",
                   CursorIsFree() ? "" : ", cursor confined");
            EXPECT_FALSE(captured) << "the press outlived the gesture";
            EXPECT_TRUE(CursorIsFree()) << "the cursor stays confined";
            EXPECT_TRUE(HeapIsSound());
            if (s.dropsTheValue && c.created && c.created->magic == kValueMagic) {
                bool kept = false;
                for (LONG i = 0; c.attached && c.attached->keys && i < c.attached->keyCount; i++)
                    kept |= c.attached->keys[i].value == c.created;
                if (!kept)
                    g_rec.FreeValue(c.created);
                printf("%-30s   the new value %s\n", "", kept ? "stays with its key" : "is left to the host");
            }

            // The key bar, if it lives, goes on working with the list it has:
            // a click on the track moves the frame and names that list.
            if (c.alive()) {
                g_rec.Clear();
                Click(c.kb, OnTrack(c, 20).x, OnTrack(c, 20).y);
                if (c.attached) {
                    ASSERT_EQ(g_rec.notes.size(), 1u);
                    EXPECT_EQ(g_rec.notes[0].note.frame, 20u);
                    EXPECT_EQ(g_rec.notes[0].note.keyList, c.attached);
                } else {
                    EXPECT_TRUE(g_rec.notes.empty()) << "a press without a list is passed on";
                }
                SendMessageA(c.kb, KBM_SETFRAME, 0, 10);
                EXPECT_EQ(SendMessageA(c.kb, KBM_GETFRAME, 0, 0), 10);
                DestroyWindow(c.kb);
            }
            g_rec.onNotify = nullptr;
            g_rec.onCall = nullptr;
            EXPECT_EQ(c.problems, "");
            EXPECT_EQ(g_rec.problems, "");
            EXPECT_EQ(g_rec.live, 0) << "values left alive";
            EXPECT_TRUE(HeapIsSound());
            g_ctx = nullptr;
            if (HasFatalFailure())
                return;
        }
    }
    Figures after = TakeFigures();
    printf("re-entrant hosts: %d cases, %d reactions ran; before: %s; after: %s\n", cases, reacted,
           Describe(before).c_str(), Describe(after).c_str());
}

// The openings of each watched key bar's context menu.
struct MenuWatch {
    HWND kb = nullptr;
    WNDPROC proc = nullptr;
    int openings = 0;
};
MenuWatch g_watch[2];
HWND g_other;       // the second key bar

LRESULT CALLBACK Watching(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    for (MenuWatch &w : g_watch) {
        if (w.kb != hwnd)
            continue;
        if (msg == WM_INITMENUPOPUP)
            w.openings++;
        return CallWindowProcA(w.proc, hwnd, msg, wParam, lParam);
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void Watch(MenuWatch &w, HWND kb)
{
    w = MenuWatch{};
    w.kb = kb;
    w.proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(kb, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Watching)));
}

// A host that ends a marker press from inside its KBN_CHANGED, which goes
// out before the press takes the capture: afterwards no press is left, none
// holds the capture, and the context menu of every key bar opens again (one
// press at a time in the process: a press left over would keep them shut).
TEST(Reentrant, AMarkerPressEndedByItsNotificationLeavesNoPress)
{
    Parent parent(440, 160);
    const Reaction reactions[] = {
        kReactions[1],
        kReactions[2],
        kReactions[3],
        {"WM_CANCELMODE", [](Context &c) { SendMessageA(c.kb, WM_CANCELMODE, 0, 0); }},
        // The focus moved first, another key bar takes a press of its own.
        {"a press on another key bar", [](Context &c) {
             SetFocus(g_other);
             POINT p = OnTrack(c, 50);
             SendMessageA(g_other, WM_LBUTTONDOWN, MK_LBUTTON, Point(p.x, p.y));
         }},
    };
    for (const Reaction &r : reactions) {
        SCOPED_TRACE(r.name);
        g_rec = Recorder{};
        Context c;
        g_ctx = &c;
        c.kb = parent.CreateKeyBar(0, 400, 48, 100, 10, 10);
        HWND other = parent.CreateKeyBar(0, 400, 48, 101, 10, 80);
        g_other = other;
        c.g = GeometryOf(c.kb, kLast);
        c.reaction = [&c, &r] { r.run(c); };
        HandOver(c, MakeList(kLast, {0, 30, 60}));
        KEYLIST *theirs = MakeList(kLast, {0, 30, 60});
        SendMessageA(other, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(theirs));
        Watch(g_watch[0], c.kb);
        Watch(g_watch[1], other);
        g_rec.onNotify = OnNotify;

        Arm(c);
        Down(c, Marker(c, 30));
        g_rec.onNotify = nullptr;
        EXPECT_TRUE(c.reacted);
        if (GetCapture() == other) {
            // The other key bar's press goes on to its release.
            POINT p = OnTrack(c, 50);
            SendMessageA(other, WM_LBUTTONUP, 0, Point(p.x, p.y));
        }
        EXPECT_EQ(GetCapture(), nullptr) << "the press outlived its notification";
        EXPECT_TRUE(CursorIsFree());

        POINT p = OnTrack(c, 50);
        SendMessageA(other, KBM_SETFRAME, MAKEWPARAM(1, 0), 0);    // on a key
        SendRightPress(other, Point(p.x, p.y));
        EXPECT_EQ(g_watch[1].openings, 1) << "another key bar's menu";
        if (c.alive() && c.attached) {
            SetFrame(c, 0);     // on a key in every list
            SendRightPress(c.kb, Point(p.x, p.y));
            EXPECT_EQ(g_watch[0].openings, 1) << "the key bar's own menu";
        }
        if (c.alive())
            DestroyWindow(c.kb);
        DestroyWindow(other);
        g_watch[0] = g_watch[1] = MenuWatch{};
        EXPECT_EQ(c.problems, "");
        EXPECT_EQ(g_rec.problems, "");
        EXPECT_EQ(g_rec.live, 0) << "values left alive";
        g_ctx = nullptr;
    }
}

}  // namespace

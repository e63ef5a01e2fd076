// A real Win32 host for the key bar tests: a parent window that records
// every message it receives, a recording value callback, and key lists built
// in global memory exactly as a host builds them.
#pragma once

#include <windows.h>
#include <functional>
#include <string>
#include <vector>

#include "keybar.hpp"
#include "hostwindow.h"

namespace kbtest {

// ---- notifications --------------------------------------------------------
struct Notification {
    WORD id = 0;
    WORD code = 0;
    bool hasNote = false;
    KEYNOTIFY note{};  // copied when the WM_COMMAND arrives
    const KEYNOTIFY *where = nullptr;
};

// A message to the parent window, as its window procedure received it.
struct ParentMessage {
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    int note = -1;  // a key bar's notification: its index in Recorder::notes
};

// ---- value callback -------------------------------------------------------
// Values are small host objects: a number that interpolates linearly.
struct TestValue {
    DWORD magic;     // kValueMagic while alive
    int id;          // unique per object
    double x;        // the interpolated quantity
    BYTE field[16];  // target of KBM_SETKEYFIELD
};
constexpr DWORD kValueMagic = 0x56414C55;

struct Call {
    LONG op = 0;
    DWORD frame = 0;
    void **slot = nullptr;
    KEYENTRY *prev = nullptr;
    KEYENTRY *next = nullptr;
    DWORD prevFrame = 0, nextFrame = 0;  // read at the call, when given
    TestValue *slotValue = nullptr;      // *slot at entry
};

// One recorder serves the whole test program (the callback has no context).
struct Recorder {
    std::vector<Call> calls;
    std::vector<Notification> notes;            // the parent's WM_COMMANDs
    std::vector<ParentMessage> parentMessages;  // every message of the parent
    // Kinds a test leaves out of the parent's sequence, saying why: the
    // system's doing rather than the key bar's (the focus moving, say).
    std::vector<UINT> parentLeftOut;
    int live = 0;  // values alive now
    int nextId = 1;
    bool failCreate = false;  // KVP_CREATE returns 0 and leaves the slot
    bool createNull = false;  // KVP_CREATE returns 1 and leaves the slot null
    std::string problems;     // misuse seen by the callback (double destroy, bad slot)
    // Called inside the parent's WM_COMMAND handling, after recording.
    std::function<void(const Notification &)> onNotify;
    // Called inside the parent's window procedure for every other message, after recording.
    std::function<void(const ParentMessage &)> onParentMessage;
    // Called inside the value callback, after recording.
    std::function<void(const Call &)> onCall;

    void Clear()
    {
        calls.clear();
        notes.clear();
        parentMessages.clear();
    }
    TestValue *NewValue(double x);
    void FreeValue(TestValue *v);
};
extern Recorder g_rec;

LONG CALLBACK RecordingValueProc(LONG op, DWORD frame, void **slot, KEYENTRY *prev, KEYENTRY *next);

// ---- key lists --------------------------------------------------------------
struct KeySpec {
    DWORD frame;
    bool withValue = true;
};

enum class Storage { Inline, Separate, None };

// Builds a KEYLIST in a movable, zero-filled, locked global block. Values
// (x = frame) are made through the recorder unless withValue is false.
KEYLIST *MakeList(DWORD lastFrame, const std::vector<DWORD> &frames, Storage storage = Storage::Separate,
                  DWORD contextMenu = 1, bool withValues = true, KEYVALUEPROC proc = RecordingValueProc);
// What a host does with a list it took back: destroy values, free blocks.
void FreeListAsHost(KEYLIST *list);
std::vector<DWORD> Frames(const KEYLIST *list);
using keybar::IsInline;
// Blocks as a host allocates them: keybar.hpp's.
inline void *GlobalBlock(SIZE_T bytes)
{
    return keybar::AllocBlock(bytes);
}
inline void FreeGlobalBlock(void *p)
{
    keybar::FreeBlock(p);
}
bool IsLiveBlock(const void *p);  // GlobalHandle finds it

// ---- windows ----------------------------------------------------------------
class Parent {
public:
    explicit Parent(int w = 640, int h = 240);
    ~Parent();
    HWND hwnd() const { return hwnd_; }
    // A key bar child: client size w x h (the window has no border).
    HWND CreateKeyBar(DWORD style, int w, int h, int id = 100, int x = 10, int y = 10);

private:
    HWND hwnd_ = nullptr;
};

using kbhost::Pump;                              // dispatch what is queued
void PumpFor(DWORD ms);                          // dispatch for about ms milliseconds
COLORREF Pixel(HWND hwnd, int x, int y);         // from the window's device context
RECT Layout(HWND keybar, int *count = nullptr);  // KBM_GETLAYOUT; returns rcFrame
std::vector<RECT> LayoutRects(HWND keybar);
LPARAM Point(int x, int y);             // MAKELPARAM for client coordinates
void Click(HWND keybar, int x, int y);  // WM_LBUTTONDOWN + WM_LBUTTONUP messages
POINT Centre(const RECT &rc);

// Short text for a notification sequence, e.g. "KEYSCHANGED f=100 k=-1 m=0x1".
std::string Describe(const Notification &n);
// What the parent received from message `from` on, one string a message: a
// key bar's notification as Describe gives it, any other message by its name
// ("WM_PARENTNOTIFY WM_DESTROY"). Messages the system sends any top-level
// window for reasons of its own (icons, input method, accessibility) are left
// out, as Wine's message tests leave them out, and so are the kinds in
// Recorder::parentLeftOut.
std::vector<std::string> ParentSequence(size_t from = 0);
std::string Describe(const ParentMessage &m);  // "" for one left out
// The kinds the system sends the parent as the focus moves between it and a
// key bar, and as the real cursor passes over it: a test that presses or
// pumps leaves them out unless it is about them.
std::vector<UINT> FocusAndCursorTraffic();
std::string MessageName(UINT msg);
std::string DescribeCalls(const std::vector<Call> &calls);

// Counts busy blocks and bytes of the process heap.
struct HeapFigures {
    SIZE_T blocks = 0;
    SIZE_T bytes = 0;
};
HeapFigures ProcessHeapFigures();

// ---- real input -------------------------------------------------------------
// Mouse input through SendInput goes to the window under the cursor (or the
// one holding the capture); each helper pumps what the input queued.
POINT ToScreen(HWND hwnd, int x, int y);
void RealMoveTo(HWND hwnd, int x, int y);   // absolute move to a client point
void RealButton(DWORD flags);               // MOUSEEVENTF_LEFTDOWN, ... at the cursor
void RealPressAt(HWND hwnd, int x, int y);  // the cursor put on a client point, then a left press
POINT CursorIn(HWND hwnd);                  // the cursor in client coordinates
RECT ClipNow();                             // GetClipCursor
bool ClipIsFree();                          // the clip is the whole virtual screen

}  // namespace kbtest

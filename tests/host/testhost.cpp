/*
 * Drives a key bar control inside a live parent window and keeps a record of what comes back.
 * RecordingValueProc logs value callbacks and ParentProc logs window messages, both into g_rec,
 * and each then runs the test's hook, if set. MakeList and FreeListAsHost build and release the
 * key lists whose values the callback creates, interpolates and destroys. Clicks and layout
 * queries are sent straight to the control, while the Real helpers go through the system's input
 * queue. Describe, ParentSequence and DescribeCalls turn the record into text that a test can
 * compare.
 */
#include "testhost.h"

#include <cstdio>
#include <set>

namespace kbtest {

// Shared by every test in the program, so a test that needs a clean record assigns a fresh
// Recorder. That resets the live count and the ids but not g_liveValues, which lies outside it: a
// value left over from an earlier test still counts as alive.
Recorder g_rec;

// Destroyed values are kept (marked dead) so that a second destroy or a use
// after destroy is seen instead of corrupting the heap.
static std::set<TestValue *> g_liveValues;

TestValue *Recorder::NewValue(double x)
{
    auto *v = new TestValue{};
    v->magic = kValueMagic;
    v->id = nextId++;
    v->x = x;
    g_liveValues.insert(v);
    live++;
    return v;
}

// Null is accepted without complaint. The memory is never given back, so no later value can get
// the same address, and absence from the set proves that this very object was destroyed.
void Recorder::FreeValue(TestValue *v)
{
    if (!v)
        return;
    if (!g_liveValues.count(v)) {
        problems += "destroy of a value that is not alive; ";
        return;
    }
    g_liveValues.erase(v);
    v->magic = 0xDEADDEAD;
    live--;
}

// A missing key or a null value reads as 0 and is no problem here; only a pointer outside the live
// set is reported, and it is not dereferenced.
static double ValueX(const KEYENTRY *k)
{
    if (!k || !k->value)
        return 0;
    auto *v = static_cast<TestValue *>(k->value);
    if (!g_liveValues.count(v)) {
        g_rec.problems += "interpolation from a dead value; ";
        return 0;
    }
    return v->x;
}

LONG CALLBACK RecordingValueProc(LONG op, DWORD frame, void **slot, KEYENTRY *prev, KEYENTRY *next)
{
    Call c;
    c.op = op;
    c.frame = frame;
    c.slot = slot;
    c.prev = prev;
    c.next = next;
    // The frames are copied now because the key pointers may no longer be good when a test reads
    // the record after the action.
    if (prev)
        c.prevFrame = prev->frame;
    if (next)
        c.nextFrame = next->frame;
    if (slot)
        c.slotValue = static_cast<TestValue *>(*slot);
    // Recorded before the work below, so slotValue shows what the slot held on entry: the old
    // value for a destroy, whatever was there before a create.
    g_rec.calls.push_back(c);

    LONG result = 0;
    if (!slot) {
        g_rec.problems += "null slot; ";
    } else if (op == KVP_CREATE) {
        // The two failure switches differ in the result: failCreate returns 0, createNull returns
        // 1, and neither writes the slot. A normal create starts with x = 0.
        if (!g_rec.failCreate) {
            if (!g_rec.createNull)
                *slot = g_rec.NewValue(0);
            result = 1;
        }
    } else if (op == KVP_DESTROY) {
        if (!*slot)
            g_rec.problems += "destroy of a null value; ";
        // The slot keeps its pointer after the destroy, so a second destroy through the same slot
        // is caught by FreeValue.
        g_rec.FreeValue(static_cast<TestValue *>(*slot));
    } else if (op == KVP_INTERPOLATE) {
        if (!prev || !next)
            g_rec.problems += "interpolation without keys; ";
        auto *v = static_cast<TestValue *>(*slot);
        if (v && g_liveValues.count(v)) {
            double a = ValueX(prev), b = ValueX(next);
            DWORD fa = prev ? prev->frame : 0, fb = next ? next->frame : 0;
            // Keys at 0 and 50 with x = 0 and 50 give 0 + 50 * 20 / 50 = 20 at frame 20. The
            // subtraction is done in double because DWORDs would wrap when a frame lies before the
            // first key. Two keys on one frame yield the first one's value instead of a division
            // by zero.
            v->x = fb == fa ? a : a + (b - a) * (double(frame) - fa) / (double(fb) - fa);
        } else if (v) {
            g_rec.problems += "interpolation into a dead value; ";
        }
    }
    // Runs after the slot has been filled or the value freed, so the hook sees the finished state.
    if (g_rec.onCall)
        g_rec.onCall(g_rec.calls.back());
    return result;
}

bool IsLiveBlock(const void *p)
{
    return p && GlobalHandle(p) != nullptr && GlobalSize(GlobalHandle(p)) != 0;
}

KEYLIST *MakeList(DWORD lastFrame, const std::vector<DWORD> &frames, Storage storage, DWORD contextMenu,
                  bool withValues, KEYVALUEPROC proc)
{
    // Storage::None ignores the frames given: the list has no keys and ends with a null key
    // pointer.
    bool none = storage == Storage::None;
    LONG n = none ? 0 : static_cast<LONG>(frames.size());
    KEYLIST *list =
        keybar::NewList(lastFrame, n, proc,
                        storage == Storage::Inline ? keybar::Storage::Inline : keybar::Storage::Separate, contextMenu);
    if (!list)
        return nullptr;
    if (none) {
        // NewList gives an empty separate list one entry of room; a list
        // without a key array has none.
        FreeGlobalBlock(list->keys);
        list->keys = nullptr;
    }
    for (LONG i = 0; i < n; i++) {
        list->keys[i].frame = frames[i];
        // With x equal to the frame at every key, linear interpolation gives x equal to the frame
        // in between as well: keys at 10 and 30 give 20 at frame 20. A test can therefore check a
        // value against its frame number.
        list->keys[i].value = withValues ? g_rec.NewValue(frames[i]) : nullptr;
    }
    return list;
}

void FreeListAsHost(KEYLIST *list)
{
    if (!list)
        return;
    if (list->keys) {
        // Values go first, while the array that points to them still exists. A value the control
        // has already destroyed shows up in problems here.
        for (LONG i = 0; i < list->keyCount; i++)
            g_rec.FreeValue(static_cast<TestValue *>(list->keys[i].value));
        // Inline keys lie in the list's own block, which is freed below; freeing them separately
        // would free part of that block.
        if (!IsInline(list))
            FreeGlobalBlock(list->keys);
    }
    FreeGlobalBlock(list);
}

std::vector<DWORD> Frames(const KEYLIST *list)
{
    std::vector<DWORD> f;
    if (list && list->keys)
        for (LONG i = 0; i < list->keyCount; i++)
            f.push_back(list->keys[i].frame);
    return f;
}

// ---- windows ------------------------------------------------------------------
static LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    ParentMessage m;
    m.msg = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    // The size before the push below is the index this notification is about to get. It ties the
    // message to its note, so ParentSequence can show notifications in order among other messages.
    if (msg == WM_COMMAND)
        m.note = static_cast<int>(g_rec.notes.size());
    g_rec.parentMessages.push_back(m);
    if (msg == WM_COMMAND) {
        Notification n;
        n.id = LOWORD(wParam);
        n.code = HIWORD(wParam);
        if (lParam) {
            n.hasNote = true;
            n.where = reinterpret_cast<const KEYNOTIFY *>(lParam);
            // The record is copied while the sender is still waiting, since its memory may be
            // reused afterwards; where keeps only the address, for comparison.
            n.note = *n.where;
        }
        g_rec.notes.push_back(n);
        if (g_rec.onNotify)
            g_rec.onNotify(g_rec.notes.back());
        return 0;
    }
    if (g_rec.onParentMessage)
        g_rec.onParentMessage(g_rec.parentMessages.back());
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

Parent::Parent(int w, int h)
{
    TovexEntry();  // binds the program to the DLL, as a host does
    hwnd_ = kbhost::CreateParent("KbTestParent", ParentProc, "key bar test", w, h);
}

// A test may have destroyed the window itself, hence the check. Destroying it here still sends
// messages through ParentProc, so hooks that capture shorter-lived objects must be cleared first,
// as ProbeTest::TearDown does.
Parent::~Parent()
{
    if (IsWindow(hwnd_))
        DestroyWindow(hwnd_);
    Pump();
}

HWND Parent::CreateKeyBar(DWORD style, int w, int h, int id, int x, int y)
{
    // For a child window the menu argument carries the control id, which comes back in the low
    // word of WM_COMMAND's wParam.
    HWND kb = CreateWindowExA(0, KEYBAR_CLASS, "", WS_CHILD | WS_VISIBLE | style, x, y, w, h, hwnd_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    Pump();
    return kb;
}

void PumpFor(DWORD ms)
{
    DWORD end = GetTickCount() + ms;
    // The signed difference keeps working when the tick count wraps: from 0xFFFFFFF0 with ms = 32,
    // end is 0x10 and the difference is still 32.
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        // Sleeps until new input or 5 ms, so the loop neither spins nor overshoots the end by much
        // while idle.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        Pump();
    }
}

COLORREF Pixel(HWND hwnd, int x, int y)
{
    HDC hdc = GetDC(hwnd);
    COLORREF c = GetPixel(hdc, x, y);
    ReleaseDC(hwnd, hdc);
    return c;
}

std::vector<RECT> LayoutRects(HWND keybar)
{
    RECT rc[11];
    // The fill marks untouched entries, so the number of rectangles the control wrote can be read
    // off the array: if it writes four, the fifth still has left = -7777 and the loop stops there.
    // Eleven is the most this buffer can hold.
    for (RECT &r : rc)
        SetRect(&r, -7777, -7777, -7777, -7777);
    SendMessageA(keybar, KBM_GETLAYOUT, 0, reinterpret_cast<LPARAM>(rc));
    std::vector<RECT> out;
    for (RECT &r : rc) {
        if (r.left == -7777)
            break;
        out.push_back(r);
    }
    return out;
}

RECT Layout(HWND keybar, int *count)
{
    std::vector<RECT> r = LayoutRects(keybar);
    if (count)
        *count = static_cast<int>(r.size());
    // The frame is the last rectangle, after those of the buttons; with no answer the result is an
    // empty rectangle and the count 0.
    return r.empty() ? RECT{} : r.back();
}

LPARAM Point(int x, int y)
{
    // Negative coordinates, as in a drag outside the window, survive as 16-bit values: Point(-5,
    // 3) is 0x0003FFFB, and the receiver reads the low word back as -5.
    return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)), static_cast<WORD>(static_cast<SHORT>(y)));
}

void Click(HWND keybar, int x, int y)
{
    // Sent, not posted: the control has handled both messages, notifications included, when this
    // returns. The real cursor does not move.
    SendMessageA(keybar, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y));
    SendMessageA(keybar, WM_LBUTTONUP, 0, Point(x, y));
}

POINT Centre(const RECT &rc)
{
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

std::string Describe(const Notification &n)
{
    const char *code = n.code == KBN_CHANGED       ? "CHANGED"
                       : n.code == KBN_CHANGING    ? "CHANGING"
                       : n.code == KBN_KEYSCHANGED ? "KEYSCHANGED"
                                                   : "?";
    char buf[128];
    if (n.hasNote)
        snprintf(buf, sizeof buf, "%s f=%lu k=%ld m=0x%lx", code, static_cast<unsigned long>(n.note.frame),
                 static_cast<long>(n.note.keyIndex), static_cast<unsigned long>(n.note.changeMask));
    else
        snprintf(buf, sizeof buf, "%s (no record)", code);
    return buf;
}

std::string MessageName(UINT msg)
{
    static const struct {
        UINT msg;
        const char *name;
    } kNames[] = {
        {WM_CREATE, "WM_CREATE"},
        {WM_DESTROY, "WM_DESTROY"},
        {WM_MOVE, "WM_MOVE"},
        {WM_SIZE, "WM_SIZE"},
        {WM_ACTIVATE, "WM_ACTIVATE"},
        {WM_SETFOCUS, "WM_SETFOCUS"},
        {WM_KILLFOCUS, "WM_KILLFOCUS"},
        {WM_ENABLE, "WM_ENABLE"},
        {WM_PAINT, "WM_PAINT"},
        {WM_ERASEBKGND, "WM_ERASEBKGND"},
        {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
        {WM_ACTIVATEAPP, "WM_ACTIVATEAPP"},
        {WM_CANCELMODE, "WM_CANCELMODE"},
        {WM_SETCURSOR, "WM_SETCURSOR"},
        {WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE"},
        {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
        {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"},
        {WM_NOTIFY, "WM_NOTIFY"},
        {WM_NCHITTEST, "WM_NCHITTEST"},
        {WM_NCPAINT, "WM_NCPAINT"},
        {WM_NCACTIVATE, "WM_NCACTIVATE"},
        {WM_COMMAND, "WM_COMMAND"},
        {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
        {WM_TIMER, "WM_TIMER"},
        {WM_INITMENU, "WM_INITMENU"},
        {WM_INITMENUPOPUP, "WM_INITMENUPOPUP"},
        {WM_MENUSELECT, "WM_MENUSELECT"},
        {WM_ENTERIDLE, "WM_ENTERIDLE"},
        {WM_CTLCOLORBTN, "WM_CTLCOLORBTN"},
        {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
        {WM_NCMOUSEMOVE, "WM_NCMOUSEMOVE"},
        {WM_MOUSELEAVE, "WM_MOUSELEAVE"},
        {WM_NCMOUSELEAVE, "WM_NCMOUSELEAVE"},
        {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
        {WM_LBUTTONUP, "WM_LBUTTONUP"},
        {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
        {WM_RBUTTONUP, "WM_RBUTTONUP"},
        {WM_PARENTNOTIFY, "WM_PARENTNOTIFY"},
        {WM_ENTERMENULOOP, "WM_ENTERMENULOOP"},
        {WM_EXITMENULOOP, "WM_EXITMENULOOP"},
        {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
        {WM_SYSCOLORCHANGE, "WM_SYSCOLORCHANGE"},
        {WM_CONTEXTMENU, "WM_CONTEXTMENU"},
        {WM_UNINITMENUPOPUP, "WM_UNINITMENUPOPUP"},
    };
    // A message without an entry is shown as its number in hex, so it still appears in a sequence.
    for (const auto &n : kNames) {
        if (n.msg == msg)
            return n.name;
    }
    char buf[16];
    snprintf(buf, sizeof buf, "0x%04x", msg);
    return buf;
}

// The ones Wine's message tests ignore too: sent to any top-level window
// whatever the test does.
static bool SystemsOwn(UINT msg)
{
    switch (msg) {
    case WM_GETICON:
    case WM_GETOBJECT:
    case WM_TIMECHANGE:
    case WM_DEVICECHANGE:
    case WM_DISPLAYCHANGE:
    case WM_SETTINGCHANGE:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case 0x031f:  // WM_DWMNCRENDERINGCHANGED
        return true;
    }
    return msg >= 0xC000;  // registered messages
}

std::string Describe(const ParentMessage &m)
{
    if (SystemsOwn(m.msg))
        return "";
    for (UINT kind : g_rec.parentLeftOut) {
        if (m.msg == kind)
            return "";
    }
    // A message copy can outlive the notes it refers to, as after Recorder::Clear; it then falls
    // through and reads as plain WM_COMMAND.
    if (m.note >= 0 && static_cast<size_t>(m.note) < g_rec.notes.size())
        return Describe(g_rec.notes[m.note]);
    if (m.msg == WM_PARENTNOTIFY)
        return "WM_PARENTNOTIFY " + MessageName(LOWORD(m.wParam));
    return MessageName(m.msg);
}

std::vector<UINT> FocusAndCursorTraffic()
{
    return {WM_KILLFOCUS, WM_SETFOCUS,    WM_NCHITTEST,  WM_SETCURSOR,   WM_MOUSEACTIVATE,
            WM_MOUSEMOVE, WM_NCMOUSEMOVE, WM_MOUSELEAVE, WM_NCMOUSELEAVE};
}

std::vector<std::string> ParentSequence(size_t from)
{
    std::vector<std::string> seq;
    // from counts raw messages, including those left out of the text, so take it from
    // parentMessages.size() before the action under test.
    for (size_t i = from; i < g_rec.parentMessages.size(); i++) {
        std::string text = Describe(g_rec.parentMessages[i]);
        if (!text.empty())
            seq.push_back(text);
    }
    return seq;
}

std::string DescribeCalls(const std::vector<Call> &calls)
{
    // Indexed by the callback's op code, so the order must match the KVP_ values; a code outside 0
    // to 2 prints as "?".
    static const char *ops[] = {"INTERPOLATE", "CREATE", "DESTROY"};
    std::string s;
    for (const Call &c : calls) {
        char buf[96];
        const char *op = c.op >= 0 && c.op <= 2 ? ops[c.op] : "?";
        if (c.op == KVP_INTERPOLATE)
            snprintf(buf, sizeof buf, "%s(%lu, %lu..%lu) ", op, static_cast<unsigned long>(c.frame),
                     static_cast<unsigned long>(c.prevFrame), static_cast<unsigned long>(c.nextFrame));
        else
            snprintf(buf, sizeof buf, "%s ", op);
        s += buf;
    }
    if (!s.empty())
        s.pop_back();
    return s;
}

HeapFigures ProcessHeapFigures()
{
    HeapFigures f;
    HANDLE heap = GetProcessHeap();
    // The lock keeps other threads from changing the heap during the walk. The loop itself must
    // not allocate, or it would alter what it counts.
    HeapLock(heap);
    // A zeroed entry tells HeapWalk to start at the first block.
    PROCESS_HEAP_ENTRY e{};
    while (HeapWalk(heap, &e)) {
        if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
            f.blocks++;
            f.bytes += e.cbData;
        }
    }
    HeapUnlock(heap);
    return f;
}

// ---- real input ---------------------------------------------------------------
POINT ToScreen(HWND hwnd, int x, int y)
{
    POINT pt{x, y};
    ClientToScreen(hwnd, &pt);
    return pt;
}

static void SendMouse(DWORD flags, LONG dx = 0, LONG dy = 0)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
    Pump();
}

void RealMoveTo(HWND hwnd, int x, int y)
{
    POINT pt = ToScreen(hwnd, x, y);
    // Absolute input spans 0 to 65535 over the primary screen, so the point must lie there. At
    // 1920 wide, x = 100 becomes 3414, which maps back to 100; rounded down, 3413 would map to 99.
    LONG cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    // Rounded up so that the absolute coordinates map back onto the pixel.
    SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, (pt.x * 65536 + cx - 1) / cx, (pt.y * 65536 + cy - 1) / cy);
}

void RealButton(DWORD flags)
{
    SendMouse(flags);
}

void RealPressAt(HWND hwnd, int x, int y)
{
    POINT pt = ToScreen(hwnd, x, y);
    SetCursorPos(pt.x, pt.y);
    // The move is handled before the press, so the control sees the two in the order a user would
    // cause them.
    Pump();
    RealButton(MOUSEEVENTF_LEFTDOWN);
}

POINT CursorIn(HWND hwnd)
{
    POINT pt{};
    GetCursorPos(&pt);
    ScreenToClient(hwnd, &pt);
    return pt;
}

RECT ClipNow()
{
    // If the call fails the rectangle stays empty, and ClipIsFree answers false.
    RECT rc{};
    GetClipCursor(&rc);
    return rc;
}

bool ClipIsFree()
{
    RECT rc = ClipNow();
    // The virtual screen need not start at 0: with a 1920-wide monitor left of an equal primary
    // one, left is -1920 and the width 3840.
    return rc.left == GetSystemMetrics(SM_XVIRTUALSCREEN) && rc.top == GetSystemMetrics(SM_YVIRTUALSCREEN) &&
           rc.right - rc.left == GetSystemMetrics(SM_CXVIRTUALSCREEN) &&
           rc.bottom - rc.top == GetSystemMetrics(SM_CYVIRTUALSCREEN);
}

}  // namespace kbtest

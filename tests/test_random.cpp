// Seeded random use: a few key bars driven by a long sequence of handovers,
// host messages, mouse input, timers, focus, enabling, colour changes,
// detaches and re-creation, with the whole contract checked after each step.
//
// Replay a failure with: test_random.exe --seed=N --steps=N (the failure
// message gives both); --long runs many more steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <set>

#include "reliability.h"

using namespace kbtest;
using namespace kbrel;

namespace {

constexpr int kBars = 3;
constexpr DWORD kStyles[] = {KBS_OPENEND, KBS_NOMOVEBUTTONS, KBS_ONEROW, KBS_LASTKEYFREE};

struct Bar {
    HWND hwnd = nullptr;
    DWORD style = 0;
    int w = 0, h = 0, id = 0, y = 0;
    KEYLIST *list = nullptr;  // attached, as far as the host knows
    bool valid = false;       // the attached list keeps the invariants
    bool everDetached = false;
    void **workSlot = nullptr;  // the key bar's work value slot, learned at a handover
    const KEYNOTIFY *where = nullptr;
};

struct World {
    Bar bars[kBars];
    Bar *handover = nullptr;  // the key bar whose KBM_SETKEYLIST is running
    std::string problems;     // broken promises seen inside callbacks and notifications
    long handovers = 0, presses = 0, inputs = 0, messages = 0, notifications = 0, callbacks = 0;
    long creations = 0, destroys = 0, detaches = 0;
    long adds = 0, deletes = 0, interpolations = 0, refusals = 0;
    bool releasing = false;  // a detach or destroy of the host's is running
    HWND parent = nullptr;
};
World *g_world;
bool g_trace;

void Problem(const std::string &what)
{
    if (g_world->problems.size() < 2000)
        g_world->problems += what + "; ";
}

bool IsValidList(const KEYLIST *l)
{
    if (!l || !l->keys || l->keyCount < 1 || l->keys[0].frame != 0)
        return false;
    for (LONG i = 1; i < l->keyCount; i++)
        if (l->keys[i].frame <= l->keys[i - 1].frame)
            return false;
    return l->keys[l->keyCount - 1].frame <= l->lastFrame;
}

// The key bar whose attached key array holds the entry p, and its index.
Bar *OwnerOfEntry(const void *p, LONG *index)
{
    for (Bar &b : g_world->bars) {
        const KEYLIST *l = b.list;
        if (!b.hwnd || !l || !l->keys || l->keyCount <= 0)
            continue;
        ptrdiff_t off = reinterpret_cast<const BYTE *>(p) - reinterpret_cast<const BYTE *>(l->keys);
        if (off >= 0 && off < static_cast<ptrdiff_t>(l->keyCount * sizeof(KEYENTRY)) && off % sizeof(KEYENTRY) == 0) {
            *index = static_cast<LONG>(off / sizeof(KEYENTRY));
            return &b;
        }
    }
    return nullptr;
}

Bar *OwnerOfValueSlot(void **slot, LONG *index)
{
    return OwnerOfEntry(reinterpret_cast<BYTE *>(slot) - offsetof(KEYENTRY, value), index);
}

Bar *OwnerOfWorkSlot(void **slot)
{
    for (Bar &b : g_world->bars)
        if (b.hwnd && b.workSlot == slot)
            return &b;
    return nullptr;
}

Bar *OwnerOfNoteSlot(void **slot)
{
    for (Bar &b : g_world->bars)
        if (b.hwnd && b.where && &const_cast<KEYNOTIFY *>(b.where)->value == slot)
            return &b;
    return nullptr;
}

// A slot in a block the key bar is filling for an add: not yet installed,
// so the host can only see that it lies inside a busy block of the heap.
bool InLiveBlock(void **slot)
{
    HANDLE heap = GetProcessHeap();
    bool found = false;
    HeapLock(heap);
    PROCESS_HEAP_ENTRY e{};
    while (!found && HeapWalk(heap, &e)) {
        const BYTE *p = static_cast<const BYTE *>(e.lpData);
        const BYTE *s = reinterpret_cast<const BYTE *>(slot);
        found = (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) && s >= p && s + sizeof(void *) <= p + e.cbData;
    }
    HeapUnlock(heap);
    return found;
}

void CheckCall(const Call &c)
{
    g_world->callbacks++;
    if (c.op == KVP_CREATE && !g_world->handover)
        g_world->adds++;
    if (c.op == KVP_DESTROY && !g_world->handover && !g_world->releasing && !OwnerOfWorkSlot(c.slot))
        g_world->deletes++;
    if (c.op == KVP_INTERPOLATE)
        g_world->interpolations++;
    char where[96];
    snprintf(where, sizeof where, "op %ld frame %lu", static_cast<long>(c.op), static_cast<unsigned long>(c.frame));
    LONG index = -1;
    if (c.op == KVP_CREATE || c.op == KVP_DESTROY) {
        if (c.prev || c.next || c.frame)
            Problem(std::string(where) + ": keys or frame given");
        if (g_world->handover && c.op == KVP_CREATE) {
            Bar &b = *g_world->handover;
            if (b.workSlot && b.workSlot != c.slot)
                Problem("the work value moved");
            b.workSlot = c.slot;
            return;
        }
        if (OwnerOfWorkSlot(c.slot) || OwnerOfValueSlot(c.slot, &index))
            return;
        if (c.op == KVP_CREATE && InLiveBlock(c.slot))
            return;
        Problem(std::string(where) + ": slot outside every key array and work value");
        return;
    }
    if (c.op != KVP_INTERPOLATE) {
        Problem(std::string(where) + ": unknown operation");
        return;
    }
    LONG ip = -1, in = -1, is = -1;
    Bar *bp = OwnerOfEntry(c.prev, &ip);
    Bar *bn = OwnerOfEntry(c.next, &in);
    if (!bp || !bn || bp != bn) {
        Problem(std::string(where) + ": prev or next outside the key array");
        return;
    }
    Bar *bs = OwnerOfValueSlot(c.slot, &is);
    if (!bs && !OwnerOfNoteSlot(c.slot)) {
        // The first notification of a key bar may interpolate before the
        // host has seen where the record lies; it sits in the key bar's record.
        LONG_PTR rec = GetWindowLongPtrA(bp->hwnd, GWLP_USERDATA);
        if (!rec || !bp->workSlot || reinterpret_cast<BYTE *>(c.slot) < reinterpret_cast<BYTE *>(rec) ||
            reinterpret_cast<void **>(c.slot) == bp->workSlot ||
            reinterpret_cast<BYTE *>(c.slot) >= reinterpret_cast<BYTE *>(bp->workSlot))
            Problem(std::string(where) + ": interpolation into a slot that is neither a key nor the record");
    }
    if (bp->valid) {
        const KEYENTRY *prev = c.prev, *next = c.next;
        bool nextIsNew = bs && is == in;
        if (!(prev->frame <= c.frame) || !(next->frame > c.frame || nextIsNew) || ip >= in + (nextIsNew ? 1 : 0))
            Problem(std::string(where) + ": keys around the frame are wrong");
    }
}

Bar *BarById(WORD id)
{
    for (Bar &b : g_world->bars)
        if (b.hwnd && b.id == id)
            return &b;
    return nullptr;
}

void CheckNotification(const Notification &n)
{
    g_world->notifications++;
    Bar *b = BarById(n.id);
    if (!b) {
        Problem("notification from an unknown id");
        return;
    }
    if (n.code != KBN_CHANGED && n.code != KBN_CHANGING && n.code != KBN_KEYSCHANGED)
        Problem("unknown notification code");
    if (!n.hasNote) {
        Problem("notification without a record");
        return;
    }
    if (b->where && b->where != n.where)
        Problem("the notification record moved");
    b->where = n.where;
    const KEYNOTIFY &k = n.note;
    if (k.keyList != b->list)
        Problem("notification names another list than the attached one");
    if (k.changeMask & ~0x1FFu || (k.changeMask & (k.changeMask - 1)))
        Problem("change mask is not a single role");
    const KEYLIST *l = b->list;
    if (!l || !l->keys) {
        if (k.value)
            Problem("a value without a key array");
        return;
    }
    if (k.keyIndex < -1 || k.keyIndex >= std::max<LONG>(l->keyCount, 0)) {
        Problem("key index outside the key array");
        return;
    }
    void *expect = k.keyIndex >= 0 ? l->keys[k.keyIndex].value : (b->workSlot ? *b->workSlot : nullptr);
    if (k.value != expect)
        Problem("the value is neither the key's nor the work value");
    if (b->valid && k.frame > l->lastFrame)
        Problem("frame above lastFrame");
}

// ---- the host's side ------------------------------------------------------------

std::vector<DWORD> ValidFrames(Rng &r, DWORD last)
{
    std::vector<DWORD> f{0};
    int n = last == 0 ? 0 : r.Range(0, std::min<int>(12, static_cast<int>(last)));
    std::set<DWORD> s;
    for (int i = 0; i < n; i++)
        s.insert(static_cast<DWORD>(r.Range(1, static_cast<int>(last))));
    if (r.Chance(50) && last > 0)
        s.insert(last);
    f.insert(f.end(), s.begin(), s.end());
    return f;
}

DWORD RandomLastFrame(Rng &r)
{
    switch (r.Below(6)) {
    case 0:
        return static_cast<DWORD>(r.Range(0, 3));
    case 1:
        return static_cast<DWORD>(r.Range(4, 30));
    case 2:
        return static_cast<DWORD>(r.Range(31, 300));
    case 3:
        return static_cast<DWORD>(r.Range(301, 5000));
    case 4:
        return static_cast<DWORD>(r.Range(5000, 200000));
    default:
        return 100;
    }
}

// Lists that break the invariants in every way a careless host can.
KEYLIST *BrokenList(Rng &r, std::string &kind)
{
    DWORD last = RandomLastFrame(r);
    int n = r.Range(1, 10);
    std::vector<DWORD> f;
    Storage storage = r.Chance(50) ? Storage::Inline : Storage::Separate;
    KEYLIST *l = nullptr;
    switch (r.Below(7)) {
    case 0:
        kind = "unsorted";
        for (int i = 0; i < n; i++)
            f.push_back(static_cast<DWORD>(r.Range(0, static_cast<int>(std::min<DWORD>(last, 1000000)))));
        break;
    case 1:
        kind = "duplicates";
        f.push_back(0);
        for (int i = 1; i < n; i++)
            f.push_back(f.back() + static_cast<DWORD>(r.Below(2)));
        break;
    case 2:
        kind = "first above 0";
        f.push_back(static_cast<DWORD>(r.Range(1, 20)));
        for (int i = 1; i < n; i++)
            f.push_back(f.back() + static_cast<DWORD>(r.Range(1, 20)));
        break;
    case 3:
        kind = "above lastFrame";
        f.push_back(0);
        for (int i = 1; i < n; i++)
            f.push_back(f.back() + static_cast<DWORD>(r.Range(1, 40)));
        f.back() = last + static_cast<DWORD>(r.Range(1, 1000));
        break;
    case 4:
        kind = "zero keys";
        break;
    case 5:
        kind = "no key array";
        l = MakeList(last, {}, Storage::None, static_cast<DWORD>(r.Below(3)));
        if (r.Chance(50))
            l->keyCount = r.Range(1, 5);  // a count without an array
        return l;
    default:
        kind = "negative count";
        l = MakeList(last, {0}, Storage::Separate, static_cast<DWORD>(r.Below(3)), false);
        l->keyCount = -r.Range(1, 5);
        return l;
    }
    l = MakeList(last, f, storage, static_cast<DWORD>(r.Below(3)));
    for (LONG i = 0; i < l->keyCount; i++)
        if (r.Chance(20)) {
            g_rec.FreeValue(static_cast<TestValue *>(l->keys[i].value));
            l->keys[i].value = nullptr;
        }
    return l;
}

KEYLIST *RandomList(Rng &r, std::string &kind)
{
    if (r.Chance(30))
        return BrokenList(r, kind);
    kind = "valid";
    DWORD last = RandomLastFrame(r);
    std::vector<DWORD> frames = ValidFrames(r, last);
    Storage storage = r.Chance(40) ? Storage::Inline : Storage::Separate;
    DWORD menu = static_cast<DWORD>(r.Below(3));
    bool values = !r.Chance(10);
    return MakeList(last, frames, storage, menu, values);
}

// carried: the new list holds the previous list's keys, which stay in use.
void Handover(Bar &b, KEYLIST *l, bool carried = false)
{
    // What the key bar gives back at a handover: the previous list's key
    // array and values (its descriptor is the key bar's to free).
    KEYLIST *old = b.list;
    std::vector<TestValue *> oldValues;
    KEYENTRY *oldKeys = nullptr;
    bool oldInline = false;
    if (old && old != l && old->keys) {
        oldKeys = old->keys;
        oldInline = IsInline(old);
        for (LONG i = 0; i < old->keyCount; i++)
            oldValues.push_back(static_cast<TestValue *>(old->keys[i].value));
    }
    b.list = l;
    b.valid = IsValidList(l);
    g_world->handover = &b;
    {
        // Every list a host builds in its blocks is taken, the broken ones too.
        DebugCapture capture;
        SetLastError(0);
        SendMessageA(b.hwnd, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(l));
        if (!capture.seen.empty() || GetLastError() != 0)
            Problem("a list in the host's blocks was refused: " + capture.All());
    }
    g_world->handover = nullptr;
    g_world->handovers++;
    if (carried)
        return;
    if (old && old != l) {
        for (TestValue *v : oldValues)
            g_rec.FreeValue(v);
        if (oldKeys && !oldInline)
            FreeGlobalBlock(oldKeys);
    }
}

// ---- hostile handovers: each is refused whole, with one debug line ---------------

// Two pages, the second one without access, for pointers at its edge.
struct EdgePages {
    BYTE *base = static_cast<BYTE *>(VirtualAlloc(nullptr, 3 * 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    EdgePages()
    {
        DWORD old;
        VirtualProtect(base + 4096, 4096, PAGE_NOACCESS, &old);
    }
    ~EdgePages() { VirtualFree(base, 0, MEM_RELEASE); }
};

void ExpectRefused(Bar &b, LPARAM list, const std::string &kind)
{
    g_world->refusals++;
    g_rec.Clear();
    DebugCapture capture;
    SetLastError(0);
    SendMessageA(b.hwnd, KBM_SETKEYLIST, 0, list);
    DWORD error = GetLastError();
    if (capture.seen.size() != 1 || capture.seen[0].find("KBM_SETKEYLIST refused") == std::string::npos || !error)
        Problem(kind + ": not refused with one debug line and an error code: " + capture.All());
    if (!g_rec.calls.empty() || !g_rec.notes.empty())
        Problem(kind + ": a refused list called back or notified");
}

Bar *OtherBarWithList(Rng &r, const Bar &b)
{
    Bar *found = nullptr;
    for (Bar &o : g_world->bars)
        if (&o != &b && o.hwnd && o.list && (!found || r.Chance(50)))
            found = &o;
    return found;
}

// What a hostile or mistaken host hands over; the key bar keeps its list.
std::string HostileHandover(Rng &r, Bar &b)
{
    static EdgePages pages;
    switch (r.Below(7)) {
    case 0: {
        static const LONG_PTR edges[] = {4096 - 4, 4096 - 8, 8192};
        LPARAM at = r.Chance(50) ? (r.Chance(50) ? 1 : static_cast<LPARAM>(~static_cast<UINT_PTR>(0xF)))
                                 : reinterpret_cast<LPARAM>(pages.base + edges[r.Below(3)]);
        ExpectRefused(b, at, "a pointer that is no list");
        return "hostile: a pointer that is no list";
    }
    case 1: {
        DWORD last = RandomLastFrame(r);
        std::vector<DWORD> frames = ValidFrames(r, 100);
        KEYLIST *l = MakeList(last, frames, r.Chance(50) ? Storage::Inline : Storage::Separate);
        LONG real = l->keyCount;
        static const LONG huge[] = {0x40000001, 0x20000000, MAXLONG};
        l->keyCount = r.Chance(70) ? real + r.Range(1, 5000) : huge[r.Below(3)];
        ExpectRefused(b, reinterpret_cast<LPARAM>(l), "more keys than the block holds");
        l->keyCount = real;
        FreeListAsHost(l);
        return "hostile: more keys than the block holds";
    }
    case 2: {
        auto *l = static_cast<KEYLIST *>(GlobalBlock(sizeof(KEYLIST) + 4 * sizeof(KEYENTRY)));
        l->keys = reinterpret_cast<KEYENTRY *>(reinterpret_cast<BYTE *>(l) + (r.Chance(50) ? 0 : sizeof(KEYLIST) + 8));
        l->keyCount = 1;
        l->valueProc = RecordingValueProc;
        ExpectRefused(b, reinterpret_cast<LPARAM>(l), "keys elsewhere in the descriptor");
        FreeGlobalBlock(l);
        return "hostile: keys elsewhere in the descriptor";
    }
    case 3: {
        void *small = GlobalBlock(sizeof(KEYLIST) - 4);
        ExpectRefused(b, reinterpret_cast<LPARAM>(small), "a block smaller than a list");
        FreeGlobalBlock(small);
        return "hostile: a block smaller than a list";
    }
    case 4:
        if (Bar *o = OtherBarWithList(r, b)) {
            ExpectRefused(b, reinterpret_cast<LPARAM>(o->list), "another key bar's list");
            return "hostile: another key bar's list";
        }
        return "hostile: no other list";
    case 5:
        if (Bar *o = OtherBarWithList(r, b); o && o->list->keys) {
            auto *l = static_cast<KEYLIST *>(GlobalBlock(sizeof(KEYLIST)));
            l->keys = o->list->keys;
            l->keyCount = std::max<LONG>(o->list->keyCount, 0);
            l->lastFrame = o->list->lastFrame;
            l->valueProc = RecordingValueProc;
            ExpectRefused(b, reinterpret_cast<LPARAM>(l), "another key bar's keys");
            FreeGlobalBlock(l);
            return "hostile: another key bar's keys";
        }
        return "hostile: no other keys";
    default:
        // Lawful: the keys of the list being replaced, inline or not, go on.
        if (b.list && b.list->keys && !g_rec.failCreate) {
            auto *l = static_cast<KEYLIST *>(GlobalBlock(sizeof(KEYLIST)));
            *l = *b.list;
            bool wasInline = IsInline(b.list);
            const KEYENTRY *before = b.list->keys;
            Handover(b, l, true);
            if (wasInline && l->keys == before)
                Problem("inline keys were not copied out of the freed descriptor");
            return std::string("the replaced list's keys in a new list") + (wasInline ? " (inline)" : "");
        }
        return "hostile: no list to carry on";
    }
}

void Detach(Bar &b)
{
    g_world->releasing = true;
    auto *got = reinterpret_cast<KEYLIST *>(SendMessageA(b.hwnd, KBM_DETACHKEYLIST, 0, 0));
    if (got != b.list)
        Problem("detach gave back another list");
    b.list = nullptr;
    b.valid = false;
    b.everDetached = true;
    g_world->detaches++;
    g_world->releasing = false;
    FreeListAsHost(got);
}

void CreateBar(Rng &r, HWND parent, int slot)
{
    Bar &b = g_world->bars[slot];
    b = Bar{};
    for (DWORD s : kStyles)
        if (r.Chance(35))
            b.style |= s;
    b.h = r.Chance(50) ? r.Range(26, 42) : r.Range(43, 56);
    b.w = r.Range(160, 620);
    b.id = 100 + slot;
    b.y = 4 + slot * 62;
    b.hwnd = CreateWindowExA(0, KEYBAR_CLASS, "", WS_CHILD | WS_VISIBLE | b.style, 4, b.y, b.w, b.h, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), GetModuleHandleA(nullptr), nullptr);
    if (!b.hwnd)
        Problem("creation failed");
    g_world->creations++;
}

void DestroyBar(Rng &r, Bar &b)
{
    g_world->releasing = true;
    if (!b.everDetached) {
        DestroyWindow(b.hwnd);
    } else if (r.Chance(50)) {
        Detach(b);
        DestroyWindow(b.hwnd);
    } else {
        // After a detach the key bar releases nothing at its destroy: the
        // host takes back the list and the work value made for it.
        void *work = b.workSlot ? *b.workSlot : nullptr;
        KEYLIST *l = b.list;
        DestroyWindow(b.hwnd);
        FreeListAsHost(l);
        g_rec.FreeValue(static_cast<TestValue *>(work));
    }
    b = Bar{};
    g_world->releasing = false;
    g_world->destroys++;
}

// ---- mouse ------------------------------------------------------------------------

// x is drawn before y, in statements of their own: the order in which a
// call's arguments are evaluated is unspecified, and a seed must name one
// sequence whichever compiler built the run.
POINT RandomPoint(Rng &r, int x0, int x1, int y0, int y1)
{
    POINT p;
    p.x = r.Range(x0, x1);
    p.y = r.Range(y0, y1);
    return p;
}

POINT RandomTarget(Rng &r, const Bar &b)
{
    DWORD last = b.list ? b.list->lastFrame : 0;
    Geometry g = GeometryOf(b.hwnd, last);
    std::vector<RECT> rects = LayoutRects(b.hwnd);
    if (!rects.empty())
        rects.pop_back();
    DWORD cur = static_cast<DWORD>(SendMessageA(b.hwnd, KBM_GETFRAME, 0, 0));
    switch (r.Below(6)) {
    case 0:
    case 1:
        if (!rects.empty()) {
            const RECT &rc = rects[r.Below(static_cast<int>(rects.size()))];
            if (rc.right > rc.left && rc.bottom > rc.top)
                return RandomPoint(r, rc.left, rc.right - 1, rc.top, rc.bottom - 1);
        }
        break;
    case 2:  // the thumb
        return POINT{g.FrameX(std::min(cur, last)) + r.Range(-5, 5), (g.trackTop + g.trackBottom) / 2};
    case 3:  // a key marker
        if (b.list && b.list->keys && b.list->keyCount > 0) {
            const KEYENTRY &k = b.list->keys[r.Below(static_cast<int>(std::min<LONG>(b.list->keyCount, 1000)))];
            int x = g.FrameX(std::min(k.frame, last));
            return RandomPoint(r, x - 4, x + 4, g.stripTop, g.stripTop + 11);
        }
        break;
    case 4:  // the track
        return RandomPoint(r, g.trackLeft - 8, g.trackRight + 8, g.trackTop, g.trackBottom);
    default:
        break;
    }
    return RandomPoint(r, -20, b.w + 20, -10, b.h + 10);
}

void MessagePress(Rng &r, Bar &b)
{
    POINT p = RandomTarget(r, b);
    g_world->presses++;
    SendMessageA(b.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, Point(p.x, p.y));
    if (r.Chance(50)) {  // a plain click, now and then held through a repeat
        if (r.Chance(15)) {
            SendMessageA(b.hwnd, WM_TIMER, 500, 0);
            for (int i = r.Range(0, 4); i > 0; i--)
                SendMessageA(b.hwnd, WM_TIMER, 501, 0);
        }
        SendMessageA(b.hwnd, WM_LBUTTONUP, 0, Point(p.x, p.y));
        return;
    }
    int moves = r.Range(0, 6);
    for (int i = 0; i < moves && b.hwnd; i++) {
        if (r.Chance(25)) {
            SendMessageA(b.hwnd, WM_TIMER, r.Chance(50) ? 500 : 501, 0);
            continue;
        }
        POINT q = r.Chance(60) ? RandomPoint(r, p.x - 40, p.x + 40, p.y - 3, p.y + 3) : RandomTarget(r, b);
        SendMessageA(b.hwnd, WM_MOUSEMOVE, MK_LBUTTON, Point(q.x, q.y));
        p = r.Chance(70) ? q : p;
    }
    if (r.Chance(92)) {
        POINT q = r.Chance(70) ? p : RandomTarget(r, b);
        SendMessageA(b.hwnd, WM_LBUTTONUP, 0, Point(q.x, q.y));
    }
}

bool IsBar(HWND hwnd)
{
    for (const Bar &b : g_world->bars)
        if (b.hwnd && b.hwnd == hwnd)
            return true;
    return false;
}

// The run's message loop. A timer's ticks reach the queue by the clock, so
// how many come while the run pumps (over a press held into a pumping step,
// or a real press slowed by a loaded machine) is the machine's, not the
// seed's: a key bar's ticks are taken off the queue unseen, and every tick
// a key bar handles is one the sequence sends.
void PumpSequenced()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_TIMER && IsBar(m.hwnd))
            continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

void PumpSequencedFor(DWORD ms)
{
    DWORD end = GetTickCount() + ms;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        PumpSequenced();
    }
}

// Real input goes to whatever window lies under the cursor: when that is
// another program's (a second run on the same desktop), the step is no
// longer the seed's, and the run says so instead of going on out of step.
void CheckCursorIsOurs()
{
    if (GetCapture())  // held by a key bar of the run: the input goes there
        return;
    POINT at;
    GetCursorPos(&at);
    HWND w = WindowFromPoint(at);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != GetCurrentProcessId()) {
        char buf[160];
        snprintf(buf, sizeof buf,
                 "a real press at (%ld, %ld) would reach another program's window: run the random use on a desktop of "
                 "its own (a Wine prefix of its own)",
                 static_cast<long>(at.x), static_cast<long>(at.y));
        Problem(buf);
    }
}

void InputEvent(DWORD flags, int dx = 0, int dy = 0)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    in.mi.dx = dx;
    in.mi.dy = dy;
    SendInput(1, &in, sizeof in);
}

void RealPress(Rng &r, Bar &b)
{
    // Real presses stay inside the key bar: one on the parent's frame would
    // start the system's modal move or size loop.
    POINT c = RandomTarget(r, b);
    auto inside = [&](POINT q) {
        q.x = std::min<LONG>(std::max<LONG>(q.x, 0), b.w - 1);
        q.y = std::min<LONG>(std::max<LONG>(q.y, 0), b.h - 1);
        ClientToScreen(b.hwnd, &q);
        return q;
    };
    POINT p = inside(c);
    g_world->inputs++;
    SetCursorPos(p.x, p.y);
    PumpSequenced();
    CheckCursorIsOurs();
    InputEvent(MOUSEEVENTF_LEFTDOWN);
    PumpSequenced();
    int moves = r.Range(0, 4);
    for (int i = 0; i < moves; i++) {
        POINT q = inside(RandomPoint(r, c.x - 40, c.x + 40, c.y - 2, c.y + 2));
        SetCursorPos(q.x, q.y);
        InputEvent(MOUSEEVENTF_MOVE);
        PumpSequenced();
    }
    InputEvent(MOUSEEVENTF_LEFTUP);
    PumpSequenced();
}

// ---- checks after every step ---------------------------------------------------

std::string CheckWorld()
{
    if (!HeapIsSound())
        return "the process heap is damaged";
    if (!g_rec.problems.empty())
        return "value callback misuse: " + g_rec.problems;
    if (!g_world->problems.empty())
        return g_world->problems;
    std::set<const void *> seen;
    int expected = 0;
    for (Bar &b : g_world->bars) {
        if (!b.hwnd)
            continue;
        if (!IsWindow(b.hwnd))
            return IsWindow(g_world->parent) ? "a key bar vanished" : "a key bar vanished with the parent window";
        const KEYLIST *l = b.list;
        if (!l)
            continue;
        if (b.valid && !IsValidList(l))
            return "the key list lost its invariants";
        if (b.valid && static_cast<DWORD>(SendMessageA(b.hwnd, KBM_GETFRAME, 0, 0)) > l->lastFrame)
            return "the current frame lies above lastFrame";
        if (l->keys)
            for (LONG i = 0; i < l->keyCount; i++) {
                auto *v = static_cast<const TestValue *>(l->keys[i].value);
                if (!v)
                    continue;
                expected++;
                if (v->magic != kValueMagic)
                    return "a key holds a destroyed value";
                if (!seen.insert(v).second)
                    return "a value is held twice";
            }
        if (b.workSlot && *b.workSlot) {
            auto *v = static_cast<const TestValue *>(*b.workSlot);
            expected++;
            if (v->magic != kValueMagic)
                return "the work value is destroyed";
            if (!seen.insert(v).second)
                return "the work value is also held elsewhere";
        }
    }
    if (g_rec.live != expected) {
        char buf[96];
        snprintf(buf, sizeof buf, "%d values alive, %d held", g_rec.live, expected);
        return buf;
    }
    return "";
}

// ---- the run ------------------------------------------------------------------------

std::string DescribeBars()
{
    std::string out;
    for (Bar &b : g_world->bars) {
        if (!b.hwnd)
            continue;
        char buf[160];
        // The style now: a style change step may have toggled bits since the creation.
        snprintf(
            buf, sizeof buf, "bar %d: style 0x%lx (created 0x%lx), %dx%d, frame %ld",
            static_cast<int>(&b - g_world->bars), static_cast<unsigned long>(GetWindowLongA(b.hwnd, GWL_STYLE) & 0x1F),
            static_cast<unsigned long>(b.style), b.w, b.h, static_cast<long>(SendMessageA(b.hwnd, KBM_GETFRAME, 0, 0)));
        out += buf;
        if (b.list) {
            snprintf(buf, sizeof buf, ", lastFrame %lu, %ld keys:", static_cast<unsigned long>(b.list->lastFrame),
                     static_cast<long>(b.list->keyCount));
            out += buf;
            for (LONG i = 0; b.list->keys && i < b.list->keyCount && i < 40; i++)
                out += " " + std::to_string(b.list->keys[i].frame);
        }
        out += "\n";
    }
    return out;
}

struct RunResult {
    std::string failure;
    long stepsDone = 0;
    uint64_t digest = 0;  // of every step's name and the key bars after it
};

// FNV-1a: two runs of one seed print the same digest when they took the
// same steps and left the key bars the same after each.
uint64_t Mix(uint64_t h, const std::string &text)
{
    for (unsigned char c : text)
        h = (h ^ c) * 0x100000001B3ull;
    return h;
}

RunResult RunSeed(uint64_t seed, long steps, HWND parent)
{
    World world;
    world.parent = parent;
    g_world = &world;
    g_rec = Recorder{};
    g_rec.onCall = CheckCall;
    g_rec.onNotify = CheckNotification;
    Rng r(seed);
    std::deque<std::string> recent;
    RunResult result;
    result.digest = 0xCBF29CE484222325ull;

    for (int i = 0; i < kBars; i++)
        if (i == 0 || r.Chance(60))
            CreateBar(r, parent, i);

    int current = 0;
    for (long step = 0; step < steps; step++) {
        // A user works one key bar for a while: a press on another one
        // first only moves the focus there.
        if (r.Chance(8))
            current = r.Below(kBars);
        Bar &b = world.bars[current];
        std::string what;
        if (!b.hwnd) {
            CreateBar(r, parent, static_cast<int>(&b - world.bars));
            what = "create";
        } else {
            int pick = r.Below(1000);
            if (g_trace)
                fprintf(stderr, "%ld: pick %d\n", step, pick);
            if (pick < 12) {
                what = HostileHandover(r, b);
            } else if (pick < 40) {
                std::string kind;
                KEYLIST *l = (b.list && r.Chance(5)) ? b.list : RandomList(r, kind);
                if (l == b.list)
                    kind = "the same list again";
                bool fail = r.PerMille(30);
                g_rec.failCreate = fail;
                Handover(b, l);
                g_rec.failCreate = false;
                what = "handover " + kind + (fail ? " (work value refused)" : "");
            } else if (pick < 354) {
                MessagePress(r, b);
                what = "press";
            } else if (pick < 362) {
                RealPress(r, b);
                what = "real press";
            } else if (pick < 442) {
                DWORD last = b.list ? b.list->lastFrame : 1000;
                DWORD f = static_cast<DWORD>(r.Below(static_cast<int>(std::min<DWORD>(last, 0x7FFFFFFE)) + 1));
                WORD lo = static_cast<WORD>(r.Chance(50) ? r.Below(3) : 0);
                WORD hi = static_cast<WORD>(r.Chance(50) ? r.Below(3) : 0);
                SendMessageA(b.hwnd, KBM_SETFRAME, MAKEWPARAM(lo, hi), static_cast<LPARAM>(f));
                what = "KBM_SETFRAME";
            } else if (pick < 472) {
                BYTE bytes[16];
                for (BYTE &x : bytes)
                    x = static_cast<BYTE>(r.Next());
                WORD off = static_cast<WORD>(offsetof(TestValue, field) + r.Below(16));
                WORD count = static_cast<WORD>(r.Below(static_cast<int>(offsetof(TestValue, field) + 16 - off) + 1));
                LRESULT n =
                    SendMessageA(b.hwnd, KBM_SETKEYFIELD, MAKEWPARAM(off, count), reinterpret_cast<LPARAM>(bytes));
                if (n != (b.list ? (b.list->keys ? b.list->keyCount : n) : 0))
                    Problem("KBM_SETKEYFIELD answered another count");
                what = "KBM_SETKEYFIELD";
            } else if (pick < 492) {
                static const LONG states[] = {0, 1, 2, -1};
                WPARAM button = r.Next();
                LONG state = states[r.Below(4)];
                SendMessageA(b.hwnd, KBM_SETBUTTONSTATE, button, state);
                what = "KBM_SETBUTTONSTATE";
            } else if (pick < 512) {
                RECT rc[12];
                for (RECT &x : rc)
                    SetRect(&x, -7, -7, -7, -7);
                LONG hint[3] = {0, 0, -7};
                SendMessageA(b.hwnd, KBM_GETLAYOUT, 0, reinterpret_cast<LPARAM>(rc));
                SendMessageA(b.hwnd, KBM_GETSIZEHINT, 0, reinterpret_cast<LPARAM>(hint));
                if (rc[10].left != -7 || rc[11].left != -7 || hint[0] != 25 || hint[1] != 25 || hint[2] != -7)
                    Problem("a query wrote outside its room");
                what = "queries";
            } else if (pick < 552) {
                static const UINT timers[] = {500, 501, 502, 0};
                SendMessageA(b.hwnd, WM_TIMER, timers[r.Below(4)], 0);
                what = "WM_TIMER";
            } else if (pick < 555) {
                PumpSequencedFor(r.Chance(20) ? 650 : static_cast<DWORD>(r.Range(5, 120)));
                what = "pumping";
            } else if (pick < 595) {
                switch (r.Below(4)) {
                case 0:
                    SetFocus(parent);
                    break;
                case 1:
                    SetFocus(b.hwnd);
                    break;
                case 2:
                    SendMessageA(b.hwnd, WM_KILLFOCUS, 0, 0);
                    break;
                default:
                    SendMessageA(b.hwnd, WM_CANCELMODE, 0, 0);
                    break;
                }
                what = "focus";
            } else if (pick < 625) {
                EnableWindow(b.hwnd, r.Chance(80));
                what = "enable";
            } else if (pick < 645) {
                SendMessageA(b.hwnd, r.Chance(50) ? KBM_SYSCOLORCHANGE : WM_SYSCOLORCHANGE, 0, 0);
                what = "colours";
            } else if (pick < 675) {
                static const WORD ids[] = {IDM_COPY, IDM_PASTE, IDM_KEYFIRST, IDM_KEYFIRST + 3, 0};
                SendMessageA(b.hwnd, WM_COMMAND, ids[r.Below(5)], 0);
                what = "menu command";
            } else if (pick < 690) {
                POINT p = RandomTarget(r, b);
                SendRightPress(b.hwnd, Point(p.x, p.y));
                what = "right press";
            } else if (pick < 720) {
                InvalidateRect(b.hwnd, nullptr, r.Chance(50));
                UpdateWindow(b.hwnd);
                what = "repaint";
            } else if (pick < 730) {
                int w = r.Range(100, 620);
                int h = r.Range(20, 60);
                MoveWindow(b.hwnd, 4, b.y, w, h, TRUE);
                what = "resize";
            } else if (pick < 735) {
                DWORD toggle = kStyles[r.Below(4)];
                SetWindowLongA(b.hwnd, GWL_STYLE, GetWindowLongA(b.hwnd, GWL_STYLE) ^ toggle);
                what = "style change";
            } else if (pick < 765) {
                POINT p = RandomPoint(r, 0, b.w, 0, b.h);
                SendMessageA(b.hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, Point(p.x, p.y));
                SendMessageA(b.hwnd, WM_KEYDOWN, VK_RIGHT, 0);
                what = "stray messages";
            } else if (pick < 780) {
                Detach(b);
                what = "detach";
            } else if (pick < 790) {
                DestroyBar(r, b);
                what = "destroy";
            } else if (pick < 990) {
                // A click on a button picked by index, the way a user works the bar.
                std::vector<RECT> rects = LayoutRects(b.hwnd);
                if (rects.size() > 1) {
                    POINT p = Centre(rects[r.Below(static_cast<int>(rects.size()) - 1)]);
                    ClickAt(b.hwnd, p);
                }
                what = "button click";
            } else {
                DestroyBar(r, b);
                CreateBar(r, parent, static_cast<int>(&b - world.bars));
                what = "destroy and create";
            }
        }
        world.messages++;
        if (g_trace)
            fprintf(stderr, "%ld bar %d: %s\n%s", step, static_cast<int>(&b - world.bars), what.c_str(),
                    DescribeBars().c_str());
        recent.push_back(std::to_string(step) + " bar " + std::to_string(&b - world.bars) + ": " + what);
        result.digest = Mix(Mix(result.digest, recent.back()), DescribeBars());
        if (recent.size() > 12)
            recent.pop_front();
        g_rec.Clear();
        std::string bad = CheckWorld();
        if (!bad.empty()) {
            result.failure = "seed " + std::to_string(seed) + ", step " + std::to_string(step) +
                             " (replay: --seed=" + std::to_string(seed) + " --steps=" + std::to_string(step + 1) +
                             "): " + bad + "\nlast steps:\n";
            for (const std::string &s : recent)
                result.failure += "  " + s + "\n";
            result.failure += DescribeBars();
            result.stepsDone = step + 1;
            break;
        }
        result.stepsDone = step + 1;
    }

    // Every key bar goes; afterwards no value may be left alive.
    for (Bar &b : world.bars)
        if (b.hwnd)
            DestroyBar(r, b);
    if (result.failure.empty() && g_rec.live != 0)
        result.failure = "seed " + std::to_string(seed) + ": " + std::to_string(g_rec.live) +
                         " values alive after every key bar is gone";
    if (result.failure.empty() && !world.problems.empty())
        result.failure = "seed " + std::to_string(seed) + " at the end: " + world.problems;
    printf("seed %llu: %ld steps: %ld creations, %ld destroys, %ld handovers, %ld refused, %ld detaches, %ld presses, "
           "%ld real presses; %ld adds, %ld deletes, %ld interpolations, %ld notifications, %ld callbacks; "
           "digest %016llx\n",
           static_cast<unsigned long long>(seed), result.stepsDone, world.creations, world.destroys, world.handovers,
           world.refusals, world.detaches, world.presses, world.inputs, world.adds, world.deletes, world.interpolations,
           world.notifications, world.callbacks, static_cast<unsigned long long>(result.digest));
    g_rec.onCall = nullptr;
    g_rec.onNotify = nullptr;
    g_world = nullptr;
    return result;
}

TEST(RandomUse, EveryStepKeepsTheContract)
{
    Options o = ReadOptions();
    g_trace = o.trace;
    std::vector<uint64_t> seeds;
    if (o.seedGiven)
        seeds.push_back(o.seed);
    else if (o.firstSeed)
        for (uint64_t s = o.firstSeed; s <= o.lastSeed; s++)
            seeds.push_back(s);
    else
        for (uint64_t s = 1; s <= (o.longMode ? 40u : 4u); s++)
            seeds.push_back(s);
    long steps = o.steps > 0 ? o.steps : (o.longMode ? 50000 : 8000);

    Parent parent(660, 240);
    Figures before = TakeFigures();
    DWORD t0 = GetTickCount();
    long total = 0;
    for (uint64_t seed : seeds) {
        RunResult res = RunSeed(seed, steps, parent.hwnd());
        total += res.stepsDone;
        ASSERT_TRUE(res.failure.empty()) << res.failure;
        // Checked after each seed, so that a leak names the seed that shows it.
        HeapFigures now = LiveHeapFigures();
        printf("  heap after seed %llu: %lu blocks, %lu bytes\n", static_cast<unsigned long long>(seed),
               static_cast<unsigned long>(now.blocks), static_cast<unsigned long>(now.bytes));
        ASSERT_EQ(HeapGrowth(before.heap, now), "") << "after seed " << seed;
    }
    Figures after = TakeFigures();
    printf("random use: %zu seeds, %ld steps in %lu ms; before: %s; after: %s\n", seeds.size(), total,
           static_cast<unsigned long>(GetTickCount() - t0), Describe(before).c_str(), Describe(after).c_str());
    // Handle counts grow here by the system's one-time caches (the soak test
    // holds them to a steady state); menus the key bars made must all be gone.
    EXPECT_EQ(after.menus, before.menus);
}

// Found by the random use (seed 3): a frame set without redraw leaves the
// buttons as they were, and a press on delete then reached a key that no
// edit may delete.
TEST(RandomUseFindings, DeleteSparesTheFirstAndTheEndKeyWhateverTheButtonShows)
{
    struct Case {
        const char *name;
        DWORD style;
        std::vector<DWORD> frames;
        DWORD deletable, kept;
    };
    const Case cases[] = {
        {"first key", KBS_LASTKEYFREE | KBS_ONEROW, {0, 1, 2}, 2, 0},
        {"end key", 0, {0, 5, 10}, 5, 10},
    };
    g_rec = Recorder{};
    Parent parent(440, 120);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND kb = parent.CreateKeyBar(c.style, 300, 35);
        KEYLIST *l = MakeList(c.frames.back(), c.frames);
        SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(l));
        SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), c.deletable);  // delete is offered here
        SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(0, 0), c.kept);       // moves without an update
        g_rec.Clear();
        ClickAt(kb, ButtonCentre(kb, BTN_DELKEY));
        EXPECT_EQ(Frames(l), c.frames);
        EXPECT_EQ(DescribeCalls(g_rec.calls), "") << "no value is destroyed";
        DestroyWindow(kb);
    }
    EXPECT_EQ(g_rec.live, 0);
    EXPECT_EQ(g_rec.problems, "");
}

// Found by the long random use (seed 16, step 37650): a key bar created in
// the default mode and switched to KBS_OPENEND kept its ninth button's
// rectangle, which no longer shows; a click there ran action 8, which that
// mode does not have, and the notification carried the mask 0x200, no role
// at all. The test's rule was right: only the buttons of the mode are pressed.
TEST(RandomUseFindings, ASwitchToOpenEndLeavesNoNinthButtonToPress)
{
    g_rec = Recorder{};
    Parent parent(440, 120);
    HWND kb = parent.CreateKeyBar(0, 300, 48);
    KEYLIST *l = MakeList(100, {0, 44, 83});
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(l));
    std::vector<RECT> rects = LayoutRects(kb);
    ASSERT_EQ(rects.size(), 10u) << "nine buttons and the outline";
    SetWindowLongA(kb, GWL_STYLE, GetWindowLongA(kb, GWL_STYLE) | KBS_OPENEND);
    SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 44);  // key 1 could move right
    g_rec.Clear();
    ClickAt(kb, Centre(rects[BTN_MOVERIGHT]));
    EXPECT_EQ(Frames(l), (std::vector<DWORD>{0, 44, 83}));
    EXPECT_TRUE(g_rec.notes.empty()) << Describe(g_rec.notes.front());
    // The mode's own move right, at index 7, still moves the key.
    g_rec.Clear();
    ClickAt(kb, ButtonCentre(kb, BTN_OE_MOVERIGHT));
    EXPECT_EQ(Frames(l), (std::vector<DWORD>{0, 45, 83}));
    ASSERT_EQ(g_rec.notes.size(), 1u);
    EXPECT_EQ(g_rec.notes[0].note.changeMask, static_cast<DWORD>(KBCM_MOVERIGHT));
    DestroyWindow(kb);
    EXPECT_EQ(g_rec.live, 0);
    EXPECT_EQ(g_rec.problems, "");
}

}  // namespace

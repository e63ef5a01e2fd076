// Helpers of the reliability tests: a seeded generator, command-line
// switches, the heap checker and counts of the process's GDI and USER objects.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testhost.h"

namespace kbrel {

// splitmix64: small, fast, and the same sequence on every machine.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed) {}
    uint32_t Next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    int Range(int lo, int hi) { return lo + Below(hi - lo + 1); }  // both inclusive
    bool Chance(int percent) { return Below(100) < percent; }
    bool PerMille(int n) { return Below(1000) < n; }
};

// --seed=N, --steps=N, --cycles=N and --long, read from the program's own
// command line (GoogleTest leaves switches it does not know alone).
struct Options {
    bool seedGiven = false;
    uint64_t seed = 0;
    long steps = -1;
    long cycles = -1;
    bool longMode = false;
    bool trace = false;                    // --trace: every step to stderr as it starts
    uint64_t firstSeed = 0, lastSeed = 0;  // --seeds=A-B: a share of the run's seeds
};

inline Options ReadOptions()
{
    Options o;
    for (int i = 1; i < __argc; i++) {
        const char *a = __argv[i];
        if (!strncmp(a, "--seed=", 7)) {
            o.seedGiven = true;
            o.seed = strtoull(a + 7, nullptr, 0);
        } else if (!strncmp(a, "--steps=", 8)) {
            o.steps = strtol(a + 8, nullptr, 0);
        } else if (!strncmp(a, "--cycles=", 9)) {
            o.cycles = strtol(a + 9, nullptr, 0);
        } else if (!strcmp(a, "--long")) {
            o.longMode = true;
        } else if (!strncmp(a, "--seeds=", 8)) {
            char *end = nullptr;
            o.firstSeed = strtoull(a + 8, &end, 0);
            o.lastSeed = *end == '-' ? strtoull(end + 1, nullptr, 0) : o.firstSeed;
        } else if (!strcmp(a, "--trace")) {
            o.trace = true;
        }
    }
    return o;
}

// Wine checks block tails and freed blocks (WINEDEBUG=warn+heap) when the
// heap is validated; without the debug channel this still finds broken
// block headers.
inline bool HeapIsSound()
{
    return HeapValidate(GetProcessHeap(), 0, nullptr) != FALSE;
}

// GetGuiResources reports nothing under Wine. A handle whose high word is 0
// matches any generation of its table entry, so probing every index counts
// the live objects of the process.
inline int CountGdiObjects()
{
    int n = 0;
    for (UINT i = 1; i < 0x10000; i++)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(static_cast<ULONG_PTR>(i))))
            n++;
    return n;
}

inline int CountMenus()
{
    int n = 0;
    for (UINT i = 1; i < 0x10000; i++)
        if (IsMenu(reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(i))))
            n++;
    return n;
}

struct Figures {
    kbtest::HeapFigures heap;
    int gdi = 0;
    int menus = 0;
};

// Busy blocks and bytes of the process heap. With the heap checker on, Wine
// holds freed blocks back for a while, still marked busy but filled with its
// free pattern; those are not counted.
inline kbtest::HeapFigures LiveHeapFigures()
{
    kbtest::HeapFigures f;
    HANDLE heap = GetProcessHeap();
    HeapLock(heap);
    PROCESS_HEAP_ENTRY e{};
    while (HeapWalk(heap, &e)) {
        if (!(e.wFlags & PROCESS_HEAP_ENTRY_BUSY))
            continue;
        static const BYTE pattern[4] = {0xEE, 0xFE, 0xEE, 0xFE};  // 0xFEEEFEEE
        const BYTE *d = static_cast<const BYTE *>(e.lpData);
        bool freed = e.cbData > 0;
        for (SIZE_T i = 0; freed && i < e.cbData; i++)
            freed = d[i] == pattern[i % 4];
        if (!freed) {
            f.blocks++;
            f.bytes += e.cbData;
        }
    }
    HeapUnlock(heap);
    return f;
}

// The process heap after a run, against before it: a run of any length may
// leave at most kHeapSlackBlocks more live blocks, Wine's own one-time
// caches that the first key bars, menus and device contexts of a process
// fill; a leak grows with the run and passes it. "" when within.
constexpr SIZE_T kHeapSlackBlocks = 8;

inline std::string HeapGrowth(const kbtest::HeapFigures &before, const kbtest::HeapFigures &after,
                              SIZE_T slack = kHeapSlackBlocks)
{
    if (after.blocks <= before.blocks + slack)
        return "";
    char buf[160];
    snprintf(buf, sizeof buf, "the heap grew from %lu to %lu live blocks (%lu to %lu bytes), past the slack of %lu",
             static_cast<unsigned long>(before.blocks), static_cast<unsigned long>(after.blocks),
             static_cast<unsigned long>(before.bytes), static_cast<unsigned long>(after.bytes),
             static_cast<unsigned long>(slack));
    return buf;
}

inline Figures TakeFigures()
{
    Figures f;
    f.heap = LiveHeapFigures();
    f.gdi = CountGdiObjects();
    f.menus = CountMenus();
    return f;
}

inline std::string Describe(const Figures &f)
{
    char buf[128];
    snprintf(buf, sizeof buf, "heap %lu blocks %lu bytes, %d GDI objects, %d menus",
             static_cast<unsigned long>(f.heap.blocks), static_cast<unsigned long>(f.heap.bytes), f.gdi, f.menus);
    return buf;
}

// Closes a popup menu that a right press opened: the menu's modal loop
// dispatches thread timers, so the test does not hang in it.
// It keeps ticking until the press returns: a tick before the menu is up
// ends nothing.
inline void CALLBACK EndMenuTimer(HWND, UINT, UINT_PTR, DWORD)
{
    EndMenu();
}

inline void SendRightPress(HWND kb, LPARAM pt)
{
    UINT_PTR t = SetTimer(nullptr, 0, 20, EndMenuTimer);
    SendMessageA(kb, WM_RBUTTONDOWN, MK_RBUTTON, pt);
    SendMessageA(kb, WM_RBUTTONUP, 0, pt);
    KillTimer(nullptr, t);
    // Only the thread timer's ticks: a window's are left for its own pump.
    MSG m;
    while (PeekMessageA(&m, reinterpret_cast<HWND>(-1), WM_TIMER, WM_TIMER, PM_REMOVE)) {
    }
}

// No confinement: the clip rectangle is the whole virtual screen.
inline bool CursorIsFree()
{
    RECT clip, screen;
    GetClipCursor(&clip);
    SetRect(&screen, GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
            GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN));
    return EqualRect(&clip, &screen) != FALSE;
}

// What the process prints through OutputDebugStringA while a capture is
// alive: a vectored handler sees each string as the exception that carries
// it (on Windows and under Wine), before any debugger would.
struct DebugCapture {
    static inline std::vector<std::string> *lines = nullptr;
    std::vector<std::string> seen;
    PVOID handler = nullptr;

    static LONG CALLBACK Handler(EXCEPTION_POINTERS *e)
    {
        constexpr DWORD kPrint = 0x40010006;  // DBG_PRINTEXCEPTION_C
        const EXCEPTION_RECORD *r = e->ExceptionRecord;
        if (r->ExceptionCode != kPrint || r->NumberParameters < 2 || !lines)
            return EXCEPTION_CONTINUE_SEARCH;
        lines->emplace_back(reinterpret_cast<const char *>(r->ExceptionInformation[1]));
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    DebugCapture()
    {
        lines = &seen;
        handler = AddVectoredExceptionHandler(1, Handler);
    }
    ~DebugCapture()
    {
        RemoveVectoredExceptionHandler(handler);
        lines = nullptr;
    }
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;
    std::string All() const
    {
        std::string s;
        for (const std::string &l : seen)
            s += l;
        return s;
    }
};

// Geometry that a host can work out from KBM_GETLAYOUT and the size class.
struct Geometry {
    RECT frame{};
    int trackLeft = 0, trackRight = 0, trackTop = 0, trackBottom = 0, stripTop = 0;
    float scale = 0;  // pixels per frame
    int FrameX(DWORD f) const { return trackLeft + static_cast<int>(f * static_cast<double>(scale) + 0.5); }
};

inline Geometry GeometryOf(HWND kb, DWORD lastFrame)
{
    Geometry g;
    RECT client;
    GetClientRect(kb, &client);
    g.frame = kbtest::Layout(kb);
    g.trackLeft = g.frame.left + 9;
    g.trackRight = g.frame.right - 9;
    g.trackTop = g.frame.top + 2;
    g.trackBottom = g.trackTop + (client.bottom < 43 ? 8 : 10);
    g.stripTop = g.trackBottom + 4;
    g.scale = lastFrame
                  ? static_cast<float>(static_cast<double>(g.trackRight - g.trackLeft) / static_cast<LONG>(lastFrame))
                  : 0.0f;
    return g;
}

// Values from a fixed pool, for tests that count heap blocks: making or
// destroying one never touches the heap. Each call is logged in a ring.
struct PoolValue {
    DWORD magic;  // kPoolMagic while alive
    int id;
    double x;
};
constexpr DWORD kPoolMagic = 0x504F4F4C;

struct PoolCall {
    LONG op;
    DWORD frame;
    void **slot;
    KEYENTRY *prev;
    KEYENTRY *next;
};

struct ValuePool {
    static constexpr int kSize = 1024;
    PoolValue values[kSize];
    int live = 0;
    int calls = 0;     // since the last ResetLog
    int problems = 0;  // double or foreign destroys, destroys of null
    bool failCreate = false;
    PoolCall log[64];

    PoolValue *New()
    {
        for (PoolValue &v : values)
            if (v.magic != kPoolMagic) {
                static int ids;
                v.magic = kPoolMagic;
                v.id = ++ids;
                v.x = 0;
                live++;
                return &v;
            }
        problems++;
        return nullptr;
    }
    void Free(void *p)
    {
        auto *v = static_cast<PoolValue *>(p);
        if (!v)
            return;
        if (v < values || v >= values + kSize || v->magic != kPoolMagic) {
            problems++;
            return;
        }
        v->magic = 0;
        live--;
    }
    void ResetLog() { calls = 0; }
    int Count(LONG op) const
    {
        int n = 0;
        for (int i = 0; i < calls && i < 64; i++)
            n += log[i].op == op;
        return n;
    }
};
inline ValuePool g_pool;

inline LONG CALLBACK PoolValueProc(LONG op, DWORD frame, void **slot, KEYENTRY *prev, KEYENTRY *next)
{
    if (g_pool.calls < 64)
        g_pool.log[g_pool.calls] = PoolCall{op, frame, slot, prev, next};
    g_pool.calls++;
    if (!slot) {
        g_pool.problems++;
        return 0;
    }
    switch (op) {
    case KVP_CREATE:
        if (g_pool.failCreate)
            return 0;
        *slot = g_pool.New();
        return 1;
    case KVP_DESTROY:
        if (!*slot)
            g_pool.problems++;
        g_pool.Free(*slot);
        return 0;
    case KVP_INTERPOLATE:
        if (!prev || !next)
            g_pool.problems++;
        return 0;
    default:
        g_pool.problems++;
        return 0;
    }
}

// A host's key list with pool values: no heap block but the global ones.
inline KEYLIST *PoolList(DWORD lastFrame, const DWORD *frames, int n, bool inlineKeys, DWORD contextMenu = 1)
{
    SIZE_T bytes = sizeof(KEYLIST) + (inlineKeys ? n * sizeof(KEYENTRY) : 0);
    auto *l = static_cast<KEYLIST *>(kbtest::GlobalBlock(bytes));
    if (!l)
        return nullptr;
    l->contextMenu = contextMenu;
    l->lastFrame = lastFrame;
    l->keyCount = n;
    l->valueProc = PoolValueProc;
    l->keys = inlineKeys ? reinterpret_cast<KEYENTRY *>(l + 1)
                         : static_cast<KEYENTRY *>(kbtest::GlobalBlock(n * sizeof(KEYENTRY)));
    for (int i = 0; i < n; i++) {
        l->keys[i].frame = frames[i];
        l->keys[i].value = g_pool.New();
    }
    return l;
}

inline void FreePoolList(KEYLIST *l)
{
    if (!l)
        return;
    if (l->keys) {
        for (LONG i = 0; i < l->keyCount; i++)
            g_pool.Free(l->keys[i].value);
        if (reinterpret_cast<BYTE *>(l->keys) != reinterpret_cast<BYTE *>(l) + sizeof(KEYLIST))
            kbtest::FreeGlobalBlock(l->keys);
    }
    kbtest::FreeGlobalBlock(l);
}

// The centre of button i, from KBM_GETLAYOUT (the rectangles of the shown buttons).
inline POINT ButtonCentre(HWND kb, int i)
{
    RECT rc[11];
    for (RECT &r : rc)
        SetRectEmpty(&r);
    SendMessageA(kb, KBM_GETLAYOUT, 0, reinterpret_cast<LPARAM>(rc));
    return POINT{(rc[i].left + rc[i].right) / 2, (rc[i].top + rc[i].bottom) / 2};
}

inline void ClickAt(HWND kb, POINT p)
{
    SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, kbtest::Point(p.x, p.y));
    SendMessageA(kb, WM_LBUTTONUP, 0, kbtest::Point(p.x, p.y));
}

}  // namespace kbrel

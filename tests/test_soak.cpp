// Soak: tens of thousands of key bar lives in one process. Creation must go
// on succeeding, and after a warm-up the heap, the GDI objects and the menus
// of the process must come back to the same figures.
//
// --cycles=N sets the number of cycles; --long runs 100000.
#include <gtest/gtest.h>

#include "reliability.h"

using namespace kbtest;
using namespace kbrel;

namespace {

constexpr DWORD kStyles[] = {
    0,
    KBS_OPENEND,
    KBS_NOMOVEBUTTONS,
    KBS_ONEROW,
    KBS_LASTKEYFREE,
    KBS_OPENEND | KBS_ONEROW,
    KBS_NOMOVEBUTTONS | KBS_ONEROW,
    KBS_OPENEND | KBS_NOMOVEBUTTONS,
};

struct Totals {
    long cycles = 0, edits = 0, notifications = 0, detaches = 0;
};

// One life: create, hand over, edit a little, destroy. Returns false when
// the key bar could not be created.
bool Cycle(HWND parent, long i, Totals &t)
{
    DWORD style = kStyles[i % 8];
    int h = (i / 8) % 2 ? 36 : 48;  // both size classes
    HWND kb = CreateWindowExA(0, KEYBAR_CLASS, "", WS_CHILD | WS_VISIBLE | style, 4, 4, 400, h, parent,
                              reinterpret_cast<HMENU>(100), GetModuleHandleA(nullptr), nullptr);
    if (!kb)
        return false;
    // Every fourth life first takes a list without a key array, which the
    // next handover frees: none of the host's blocks of it may stay behind.
    if (i % 4 == 2)
        SendMessageA(kb, KBM_SETKEYLIST, 0,
                     reinterpret_cast<LPARAM>(MakeList(100, {}, Storage::None, 1, false, PoolValueProc)));
    static const DWORD frames[] = {0, 10, 50, 100};
    KEYLIST *list = PoolList(100, frames, 4, i % 3 == 0, i % 5 == 0 ? 2 : 1);
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));

    // A few edits: an add at 20 or a delete of the key at 10, the two paths
    // that replace the arrays; every eighth life also the other one, a step,
    // a thumb drag and a key drag.
    SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), i % 2 ? 10 : 20);
    ClickAt(kb, ButtonCentre(kb, i % 2 ? BTN_DELKEY : BTN_ADDKEY));
    t.edits++;
    if (i % 8 == 0) {
        Geometry g = GeometryOf(kb, 100);
        int yTrack = (g.trackTop + g.trackBottom) / 2;
        ClickAt(kb, ButtonCentre(kb, BTN_DELKEY));
        ClickAt(kb, ButtonCentre(kb, BTN_NEXTFRAME));
        SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(g.FrameX(21), yTrack));
        SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Point(g.FrameX(40), yTrack));
        SendMessageA(kb, WM_LBUTTONUP, 0, Point(g.FrameX(45), yTrack));
        SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(g.FrameX(50), g.stripTop + 5));
        SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Point(g.FrameX(60), g.stripTop + 5));
        SendMessageA(kb, WM_LBUTTONUP, 0, Point(g.FrameX(60), g.stripTop + 5));
        t.edits += 4;
    }
    if (i % 16 == 0) {
        InvalidateRect(kb, nullptr, TRUE);
        UpdateWindow(kb);
        SendMessageA(kb, KBM_SYSCOLORCHANGE, 0, 0);
        SendMessageA(kb, WM_COMMAND, IDM_COPY, 0);
        SendMessageA(kb, WM_COMMAND, IDM_PASTE, 0);
        EnableWindow(kb, FALSE);
        EnableWindow(kb, TRUE);
    }
    if (i % 3 == 1) {
        FreePoolList(reinterpret_cast<KEYLIST *>(SendMessageA(kb, KBM_DETACHKEYLIST, 0, 0)));
        t.detaches++;
    }
    DestroyWindow(kb);
    t.notifications += static_cast<long>(g_rec.notes.size());
    g_rec.Clear();
    t.cycles++;
    return true;
}

TEST(Soak, CreationKeepsSucceedingAndNothingGrows)
{
    Options o = ReadOptions();
    long cycles = o.cycles > 0 ? o.cycles : (o.longMode ? 100000 : 20000);
    const long warmUp = 400;
    g_rec = Recorder{};
    g_rec.notes.reserve(256);
    g_pool = ValuePool{};
    Parent parent(440, 120);
    Totals t;
    Figures start, before, after;
    start = TakeFigures();
    DWORD t0 = GetTickCount();
    for (long i = 0; i < cycles; i++) {
        if (i == warmUp)
            before = TakeFigures();
        ASSERT_TRUE(Cycle(parent.hwnd(), i, t)) << "creation failed at cycle " << i;
        ASSERT_TRUE(i % 1000 || HeapIsSound()) << "heap damaged by cycle " << i;
        ASSERT_EQ(g_pool.problems, 0) << "value misuse by cycle " << i;
        ASSERT_EQ(g_pool.live, 0) << "values left alive by cycle " << i;
    }
    after = TakeFigures();
    printf("soak: %ld cycles (%ld edits, %ld notifications, %ld detaches) in %lu ms\n"
           "  at start:           %s\n  after %4ld cycles:  %s\n  after %ld cycles: %s\n",
           t.cycles, t.edits, t.notifications, t.detaches, static_cast<unsigned long>(GetTickCount() - t0),
           Describe(start).c_str(), warmUp, Describe(before).c_str(), cycles, Describe(after).c_str());
    EXPECT_TRUE(HeapIsSound());
    // From the start too: the warm-up may fill Wine's one-time caches, and no more.
    EXPECT_EQ(HeapGrowth(start.heap, after.heap), "");
    EXPECT_EQ(after.heap.blocks, before.heap.blocks);
    EXPECT_EQ(after.heap.bytes, before.heap.bytes);
    EXPECT_EQ(after.gdi, before.gdi);
    EXPECT_EQ(after.menus, before.menus);
}

}  // namespace

// Benchmark of the key bar against the system trackbar, inside one run.
//
// For each list size N (keys at frames 0, 10, 20, ..., lastFrame = 10 N) on
// key bars of 1000 x 50 it times, with QueryPerformanceCounter and the median
// of several repetitions: a full repaint, a thumb-drag step, a key-drag step,
// a handover, an add and a delete (both by button clicks), and a handover
// with the context menu listing the keys. Beside each figure: the same kind of
// work on a comctl32 trackbar of the same size with N tick marks, and the
// floor, one BitBlt of the key bar's client area from a memory DC. Beside the
// repaint and the two drag steps, measured in turn with them: the platform's
// floor, what any window must spend on the same work (the repaint of a window
// whose whole paint is one BitBlt; for a step, one ClipCursor, GetDC and
// ReleaseDC, one transfer of the strip band and one WM_COMMAND). Heap bytes
// per key bar and per key come from walking the process heap, which also
// holds the global memory blocks (checked at the start of the run).
//
// Usage: kbbench [--quick] [--csv path] [--limit seconds] [--budget seconds] [--max-n N]
// Published figures are taken pinned: tools/bench.sh --pin runs the program
// and its wineserver on one CPU.
// The figures are printed, never judged: the exit code is 0 unless the
// program itself could not run.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "keybar.hpp"
#include "../common/hostwindow.h"

namespace {

// ---- options -----------------------------------------------------------------
struct Options {
    bool quick = false;
    const char *csv = nullptr;
    double repLimit = 1.0;     // s: one repetition longer than this ends the repetitions
    double cutLimit = 10.0;    // s: an operation projected longer than this is not run
    double opBudget = 1.5;     // s: repetitions of one operation stop after this much
    double runBudget = 480.0;  // s: what is not started by then is cut
    int reps = 21;
    std::vector<int> sizes{10, 100, 1000, 10000, 100000, 1000000};
};
Options g_opt;

// ---- clock -------------------------------------------------------------------
double g_ticksPerUs;
double g_runStart;

double NowUs()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / g_ticksPerUs;
}

double Elapsed()
{
    return (NowUs() - g_runStart) / 1e6;
}

// ---- host side: a value callback and key lists as a host builds them -----------
int g_valueObject;  // every key shares it; nothing is allocated per value
LONG g_callbacks;

LONG CALLBACK BenchValueProc(LONG op, DWORD, void **slot, KEYENTRY *, KEYENTRY *)
{
    g_callbacks++;
    if (op == KVP_CREATE && slot) {
        *slot = &g_valueObject;
        return 1;
    }
    return 0;
}

// Keys inline behind the descriptor, so that the key bar's release of the
// descriptor at the next handover takes the keys with it.
KEYLIST *MakeList(int n, DWORD contextMenu)
{
    KEYLIST *list =
        keybar::NewList(10u * static_cast<DWORD>(n), n, BenchValueProc, keybar::Storage::Inline, contextMenu);
    if (!list)
        return nullptr;
    for (int i = 0; i < n; i++) {
        list->keys[i].frame = 10u * static_cast<DWORD>(i);
        list->keys[i].value = &g_valueObject;
    }
    return list;
}

// ---- heap --------------------------------------------------------------------
SIZE_T HeapBytes()
{
    SIZE_T bytes = 0;
    HANDLE heap = GetProcessHeap();
    HeapLock(heap);
    PROCESS_HEAP_ENTRY e{};
    while (HeapWalk(heap, &e)) {
        if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            bytes += e.cbData;
    }
    HeapUnlock(heap);
    return bytes;
}

// The process's committed private memory: the heap, and what GDI keeps
// elsewhere (the pixels of DIB sections, for one).
SIZE_T PrivateBytes()
{
    SIZE_T bytes = 0;
    MEMORY_BASIC_INFORMATION mbi;
    for (const BYTE *p = nullptr; VirtualQuery(p, &mbi, sizeof mbi) == sizeof mbi;
         p = static_cast<const BYTE *>(mbi.BaseAddress) + mbi.RegionSize) {
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE)
            bytes += mbi.RegionSize;
        if (static_cast<const BYTE *>(mbi.BaseAddress) + mbi.RegionSize < p)
            break;
    }
    return bytes;
}

// Global blocks must show in the walk, or the heap figures would miss the
// control's memory: small and large ones are tried.
bool GlobalBlocksWalked(std::string &why)
{
    for (SIZE_T size : {SIZE_T(1000), SIZE_T(4u << 20)}) {
        SIZE_T before = HeapBytes();
        void *p = keybar::AllocBlock(size);
        SIZE_T after = HeapBytes();
        keybar::FreeBlock(p);
        if (after < before + size) {
            char buf[160];
            snprintf(buf, sizeof buf, "a global block of %lu bytes grew the walked heap by %ld bytes",
                     static_cast<unsigned long>(size), static_cast<long>(after - before));
            why = buf;
            return false;
        }
    }
    return true;
}

// ---- windows -----------------------------------------------------------------
constexpr int kW = 1000, kH = 50;
constexpr int kBarX = 10, kBarY = 10, kTrackbarY = 80, kFloorY = 140;
HWND g_parent;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND)
        return 0;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

using kbhost::Pump;

HWND CreateKeyBar()
{
    HWND kb = CreateWindowExA(0, KEYBAR_CLASS, "", WS_CHILD | WS_VISIBLE, kBarX, kBarY, kW, kH, g_parent,
                              reinterpret_cast<HMENU>(100), GetModuleHandleA(nullptr), nullptr);
    return kb;
}

LPARAM Pt(int x, int y)
{
    return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)), static_cast<WORD>(static_cast<SHORT>(y)));
}

void Redraw(HWND w)
{
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// The geometry a host can derive from the layout query: the slider's outline
// gives the track and the strip (normal size class, default layout).
struct Geometry {
    RECT add{}, del{}, frame{};
    int trackLeft = 0, trackTop = 0, trackRight = 0, stripTop = 0;
};

Geometry QueryGeometry(HWND kb)
{
    RECT rc[10];
    memset(rc, 0, sizeof rc);
    SendMessageA(kb, KBM_GETLAYOUT, 0, reinterpret_cast<LPARAM>(rc));
    Geometry g;
    g.add = rc[BTN_ADDKEY];
    g.del = rc[BTN_DELKEY];
    g.frame = rc[9];
    g.trackLeft = g.frame.left + 9;
    g.trackTop = g.frame.top + 2;
    g.trackRight = g.frame.right - 9;
    g.stripTop = g.trackTop + 10 + 4;
    return g;
}

// The frame-to-pixel rounding of the control, for choosing press points.
int PixelOf(const Geometry &g, DWORD lastFrame, DWORD f)
{
    float ppf = lastFrame ? static_cast<float>(static_cast<double>(g.trackRight - g.trackLeft) / lastFrame) : 0.f;
    return static_cast<int>(static_cast<double>(f) * ppf + 0.5);
}

POINT Centre(const RECT &r)
{
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

DWORD CurFrame(HWND kb)
{
    return static_cast<DWORD>(SendMessageA(kb, KBM_GETFRAME, 0, 0));
}

// A press is ended without its release: the release would redraw the strip,
// which is not what is being timed. The cancel drops the press and the
// cursor confinement; the capture is the host's to drop.
void AbandonPress(HWND kb)
{
    SendMessageA(kb, WM_CANCELMODE, 0, 0);
    ReleaseCapture();
    ClipCursor(nullptr);
}

// ---- measuring ------------------------------------------------------------------
struct Result {
    bool ran = false;
    double median = 0;  // microseconds
    int reps = 0;
    std::string note;
};

// The last two sizes measured of each operation: the growth between them,
// at least linear, projects the next size.
struct History {
    int n[2] = {0, 0};
    double us[2] = {0, 0};
};
std::map<std::string, History> g_history;

double Projected(const History &h, int n)
{
    double k = 1;
    if (h.n[0] > 0 && h.us[0] > 0 && h.us[1] > h.us[0])
        k = std::max(1.0, log(h.us[1] / h.us[0]) / log(static_cast<double>(h.n[1]) / h.n[0]));
    return h.us[1] * pow(static_cast<double>(n) / h.n[1], k);
}

// Each `once` performs one repetition and returns its own time in
// microseconds, leaving any set-up or clean-up it needs outside the timed
// part. Operations measured together take their repetitions in turn, so that
// whatever else the machine does weighs on all of them alike.
struct Op {
    std::string name;
    std::function<double()> once;
};

std::vector<Result> MeasureTogether(const std::vector<Op> &ops, int n, int maxReps = -1)
{
    std::vector<Result> r(ops.size());
    std::vector<size_t> run;  // the operations not cut
    char buf[200];
    for (size_t i = 0; i < ops.size(); i++) {
        if (Elapsed() > g_opt.runBudget) {
            snprintf(buf, sizeof buf, "cut: the run's budget of %.0f s was used up", g_opt.runBudget);
            r[i].note = buf;
            continue;
        }
        auto h = g_history.find(ops[i].name);
        if (h != g_history.end() && h->second.n[1] > 0) {
            double projected = Projected(h->second, n) / 1e6;
            if (projected > g_opt.cutLimit) {
                snprintf(buf, sizeof buf, "cut: %.3g s at N=%d, so about %.0f s here (limit %.0f s)",
                         h->second.us[1] / 1e6, h->second.n[1], projected, g_opt.cutLimit);
                r[i].note = buf;
                continue;
            }
        }
        run.push_back(i);
    }
    if (run.empty())
        return r;
    int reps = maxReps > 0 ? maxReps : g_opt.reps;
    std::vector<std::vector<double>> t(ops.size());
    // Each operation stops when its own repetitions have used the budget (after
    // three at least), so that a slow one beside it does not cut the others short.
    std::vector<double> spent(ops.size(), 0.0);
    size_t slow = ops.size();  // the operation whose repetition took too long
    for (int rep = 0; rep < reps && slow == ops.size(); rep++) {
        bool any = false;
        for (size_t i : run) {
            if (rep >= 3 && spent[i] > g_opt.opBudget)
                continue;
            any = true;
            double us = ops[i].once();
            t[i].push_back(us);
            spent[i] += us / 1e6;
            if (us / 1e6 > g_opt.repLimit && slow == ops.size()) {
                slow = i;
                snprintf(buf, sizeof buf, "%d repetition(s): one took %.2f s (limit %.1f s)", rep + 1, us / 1e6,
                         g_opt.repLimit);
                r[i].note = buf;
            }
        }
        if (!any)
            break;
    }
    for (size_t i : run) {
        std::vector<double> &v = t[i];
        std::sort(v.begin(), v.end());
        r[i].ran = true;
        r[i].reps = static_cast<int>(v.size());
        r[i].median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        if (slow != ops.size() && slow != i)
            r[i].note = "repetitions ended with those of the " + ops[slow].name;
        History &hist = g_history[ops[i].name];
        hist.n[0] = hist.n[1];
        hist.us[0] = hist.us[1];
        hist.n[1] = n;
        hist.us[1] = r[i].median;
    }
    return r;
}

Result Measure(const std::string &op, int n, const std::function<double()> &once, int maxReps = -1)
{
    return MeasureTogether({Op{op, once}}, n, maxReps)[0];
}

// Times one call.
template <class F> double Time(F f)
{
    double t0 = NowUs();
    f();
    return NowUs() - t0;
}

// ---- rows --------------------------------------------------------------------------
struct Row {
    int n;
    std::string op;
    Result kb;
    std::string tbOp;
    Result tb;
    Result tbRepaint;
    Result floor;
    Result platform;        // the platform's floor for the same work, where there is one
    bool hasSlope = false;  // the edits: growth per key since the previous N
    double slopeNs = 0;
};
std::vector<Row> g_rows;

struct MemRow {
    int n;
    long barBytes;
    long barPrivate;
    double perKey, perKeyMenu;
    long leak;
    std::string note;
};
std::vector<MemRow> g_mem;

// ---- the trackbar --------------------------------------------------------------------
struct TrackbarFigures {
    HWND tb = nullptr;  // kept for the repaint, measured beside the key bar's
    Result tics, repaint, step, edit;
};

TrackbarFigures MeasureTrackbar(int n)
{
    TrackbarFigures f;
    HWND tb = CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_CHILD | WS_VISIBLE | TBS_HORZ | TBS_BOTTOM, kBarX, kTrackbarY,
                              kW, kH, g_parent, reinterpret_cast<HMENU>(200), GetModuleHandleA(nullptr), nullptr);
    if (!tb) {
        f.repaint.note = f.tics.note = f.step.note = f.edit.note = "the trackbar could not be created";
        return f;
    }
    LONG last = 10 * n;
    SendMessageA(tb, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageA(tb, TBM_SETRANGEMAX, FALSE, last);
    auto setTics = [&] {
        SendMessageA(tb, TBM_CLEARTICS, FALSE, 0);
        for (int i = 0; i < n; i++)
            SendMessageA(tb, TBM_SETTIC, 0, 10 * i);
    };
    f.tics = Measure(
        "tb tics", n,
        [&] {
            double us = Time(setTics);
            ValidateRect(tb, nullptr);
            return us;
        },
        5);
    if (!f.tics.ran) {
        // Without its tick marks the trackbar's other figures mean nothing.
        f.repaint.note = f.step.note = f.edit.note = "cut with the tick marks";
        DestroyWindow(tb);
        return f;
    }
    Redraw(tb);
    int flip = 0;
    f.step = Measure("tb step", n, [&] {
        LONG pos = (flip++ & 1) ? last / 2 : last / 2 + 10;
        return Time([&] {
            SendMessageA(tb, TBM_SETPOS, TRUE, pos);
            UpdateWindow(tb);
        });
    });
    LONG tic = 5;
    f.edit = Measure("tb edit", n, [&] {
        LONG at = tic;
        tic += 10;
        return Time([&] {
            SendMessageA(tb, TBM_SETTIC, 0, at);
            RedrawWindow(tb, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        });
    });
    f.tb = tb;
    return f;
}

// ---- the platform's floors --------------------------------------------------------------
// A picture of the key bar's size in a memory DC, which the floor window's
// paint and the step floor's transfer copy.
struct FloorPicture {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
} g_floorPicture;

LRESULT CALLBACK FloorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        BitBlt(hdc, 0, 0, kW, kH, g_floorPicture.dc, 0, 0, SRCCOPY);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

constexpr char kFloorClass[] = "KbBenchFloor";

bool MakeFloorWindowClass()
{
    HDC screen = GetDC(nullptr);
    g_floorPicture.dc = CreateCompatibleDC(screen);
    g_floorPicture.bmp = CreateCompatibleBitmap(screen, kW, kH);
    ReleaseDC(nullptr, screen);
    if (!g_floorPicture.dc || !g_floorPicture.bmp)
        return false;
    g_floorPicture.old = SelectObject(g_floorPicture.dc, g_floorPicture.bmp);
    RECT all{0, 0, kW, kH};
    FillRect(g_floorPicture.dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    WNDCLASSA wc{};
    wc.lpfnWndProc = FloorProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));  // as the key bar's
    wc.lpszClassName = kFloorClass;
    return RegisterClassA(&wc) != 0;
}

void FreeFloorPicture()
{
    if (g_floorPicture.old)
        SelectObject(g_floorPicture.dc, g_floorPicture.old);
    if (g_floorPicture.bmp)
        DeleteObject(g_floorPicture.bmp);
    if (g_floorPicture.dc)
        DeleteDC(g_floorPicture.dc);
}

HWND CreateFloorWindow()
{
    return CreateWindowExA(0, kFloorClass, "", WS_CHILD | WS_VISIBLE, kBarX, kFloorY, kW, kH, g_parent,
                           reinterpret_cast<HMENU>(300), GetModuleHandleA(nullptr), nullptr);
}

// What a drag step cannot avoid: the cursor confined to the strip's line,
// the window's DC taken and released, the strip band written once, and the
// notification to the parent.
double StepFloorOnce(HWND w, int stripTop)
{
    POINT p{0, stripTop + 5};
    ClientToScreen(w, &p);
    RECT clip{p.x, p.y, p.x + kW, p.y};
    static KEYNOTIFY note;
    double us = Time([&] {
        ClipCursor(&clip);
        HDC hdc = GetDC(w);
        BitBlt(hdc, 0, stripTop, kW, 11, g_floorPicture.dc, 0, stripTop, SRCCOPY);
        ReleaseDC(w, hdc);
        SendMessageA(g_parent, WM_COMMAND, MAKEWPARAM(300, KBN_CHANGING), reinterpret_cast<LPARAM>(&note));
    });
    ClipCursor(nullptr);
    return us;
}

// ---- the floor ------------------------------------------------------------------------
Result MeasureFloor(HWND kb, int n)
{
    HDC hdc = GetDC(kb);
    HDC mem = CreateCompatibleDC(hdc);
    HBITMAP bmp = CreateCompatibleBitmap(hdc, kW, kH);
    HGDIOBJ old = SelectObject(mem, bmp);
    PatBlt(mem, 0, 0, kW, kH, WHITENESS);
    Result r = Measure("floor", n, [&] { return Time([&] { BitBlt(hdc, 0, 0, kW, kH, mem, 0, 0, SRCCOPY); }); });
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(kb, hdc);
    Redraw(kb);
    return r;
}

// ---- the key bar ------------------------------------------------------------------------
struct KeyBarFigures {
    Result handover, repaint, thumbStep, keyStep, add, del, handoverMenu;
    Result repaintFloor, thumbStepFloor, keyStepFloor;  // the platform's, in turn with each
};

// Hands a list to the key bar and drops the invalidation that comes with it,
// so that each figure holds only its own work.
double HandOver(HWND kb, KEYLIST *list)
{
    double us = Time([&] { SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list)); });
    ValidateRect(kb, nullptr);
    return us;
}

KeyBarFigures MeasureKeyBar(int n, MemRow &mem, TrackbarFigures &tbf)
{
    KeyBarFigures f;
    const DWORD last = 10u * n;

    // Memory first, on a fresh process state for this size.
    Pump();
    SIZE_T h0 = HeapBytes(), p0 = PrivateBytes();
    HWND kb = CreateKeyBar();
    if (!kb) {
        f.repaint.note = "the key bar could not be created";
        return f;
    }
    SIZE_T h1 = HeapBytes(), p1 = PrivateBytes();
    mem.barBytes = static_cast<long>(h1 - h0);
    mem.barPrivate = static_cast<long>(p1) - static_cast<long>(p0);

    // A one-key list of the same range draws the thumb at frame 0 cheaply,
    // which sets the thumb rectangle that a thumb press needs.
    HandOver(kb, MakeList(1, 0));
    Redraw(kb);

    KEYLIST *list = MakeList(n, 0);
    SIZE_T h2 = HeapBytes();
    HandOver(kb, list);
    SIZE_T h3 = HeapBytes();
    // The one-key list's descriptor went at this handover, so count it back.
    mem.perKey =
        (static_cast<double>(h3) - static_cast<double>(h2) + static_cast<double>(sizeof(KEYLIST) + sizeof(KEYENTRY))) /
        n;
    Geometry g = QueryGeometry(kb);

    // (3a) handover
    f.handover = Measure("handover", n, [&] {
        KEYLIST *l = MakeList(n, 0);
        return HandOver(kb, l);
    });

    // (1) full repaint, in turn with the trackbar's and the floor window's
    HWND floorWnd = CreateFloorWindow();
    Redraw(floorWnd);
    std::vector<Op> repaints{Op{"repaint", [&] { return Time([&] { Redraw(kb); }); }},
                             Op{"repaint floor", [&] { return Time([&] { Redraw(floorWnd); }); }}};
    if (tbf.tb)
        repaints.push_back(Op{"tb repaint", [&] { return Time([&] { Redraw(tbf.tb); }); }});
    std::vector<Result> repaintFigures = MeasureTogether(repaints, n);
    f.repaint = repaintFigures[0];
    f.repaintFloor = repaintFigures[1];
    if (tbf.tb)
        tbf.repaint = repaintFigures[2];

    // (2a) thumb-drag step: the press on the thumb at frame 0, then moves.
    const int thumbY = g.trackTop + 3;
    bool pressed = false;
    auto thumbPress = [&] {
        SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Pt(g.trackLeft, thumbY));
        pressed = GetCapture() == kb;
    };
    if (CurFrame(kb) == 0)
        thumbPress();
    if (pressed) {
        int flip = 0;
        std::vector<Result> steps =
            MeasureTogether({Op{"thumb step",
                                [&] {
                                    int x = (flip++ & 1) ? 400 : 410;
                                    return Time([&] { SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Pt(x, thumbY)); });
                                }},
                             Op{"thumb step floor", [&] { return StepFloorOnce(floorWnd, g.stripTop); }}},
                            n);
        f.thumbStep = steps[0];
        f.thumbStepFloor = steps[1];
        // Leave the thumb on a frame without a key, where add is offered.
        for (int x = 420; x < 900 && CurFrame(kb) % 10 == 0; x++)
            SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Pt(x, thumbY));
        AbandonPress(kb);
    } else {
        f.thumbStep.note = "the press on the thumb was not taken";
    }

    // (3b, 3c) add and delete, by clicks on their buttons, alternately at the
    // same frame, so that the list keeps its size.
    bool free = CurFrame(kb) % 10 != 0;
    POINT pa = Centre(g.add), pd = Centre(g.del);
    auto click = [&](POINT p) {
        return Time([&] {
            SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Pt(p.x, p.y));
            SendMessageA(kb, WM_LBUTTONUP, 0, Pt(p.x, p.y));
        });
    };
    if (free) {
        bool keyHere = false;
        auto addOnce = [&] {
            double us = click(pa);
            keyHere = true;
            return us;
        };
        auto delOnce = [&] {
            if (!keyHere)
                click(pa);
            double us = click(pd);
            keyHere = false;
            return us;
        };
        f.add = Measure("add", n, [&] {
            if (keyHere)
                click(pd);
            return addOnce();
        });
        if (f.add.ran)
            f.del = Measure("delete", n, delOnce);
        else
            f.del.note = "cut with the add";
        if (keyHere && f.del.ran)
            click(pd);
    } else {
        f.add.note = f.del.note = "no frame without a key under the thumb";
    }

    // (2b) key-drag step: the press on a middle key's marker, then moves.
    int k = n / 2;
    int xc = g.trackLeft + PixelOf(g, last, 10u * k);
    int y = g.stripTop + 5;
    SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Pt(xc, y));
    if (GetCapture() == kb) {
        int flip = 0;
        std::vector<Result> steps =
            MeasureTogether({Op{"key step",
                                [&] {
                                    int x = (flip++ & 1) ? xc - 20 : xc + 20;
                                    return Time([&] { SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Pt(x, y)); });
                                }},
                             Op{"key step floor", [&] { return StepFloorOnce(floorWnd, g.stripTop); }}},
                            n);
        f.keyStep = steps[0];
        f.keyStepFloor = steps[1];
        AbandonPress(kb);
    } else {
        f.keyStep.note = "the press on a key marker was not taken";
    }

    DestroyWindow(kb);
    DestroyWindow(floorWnd);
    Pump();
    SIZE_T h4 = HeapBytes();
    mem.leak = static_cast<long>(h4) - static_cast<long>(h0);

    // (3d) handover with the context menu listing the keys. Every handover
    // appends its block of items to the menu, so each one gets a fresh key bar.
    bool firstMenu = true;
    f.handoverMenu = Measure("handover menu", n, [&] {
        HWND fresh = CreateKeyBar();
        KEYLIST *l = MakeList(n, KB_CONTEXTMENU);
        SIZE_T before = HeapBytes();
        double us = HandOver(fresh, l);
        if (firstMenu) {
            mem.perKeyMenu = (static_cast<double>(HeapBytes()) - static_cast<double>(before)) / n;
            firstMenu = false;
        }
        DestroyWindow(fresh);
        Pump();
        return us;
    });
    return f;
}

// ---- output -------------------------------------------------------------------------------
std::string Us(const Result &r)
{
    if (!r.ran)
        return r.note.compare(0, 3, "cut") == 0 ? "cut" : "-";
    char buf[32];
    if (r.median >= 100000)
        snprintf(buf, sizeof buf, "%.0f ms", r.median / 1000);
    else if (r.median >= 1000)
        snprintf(buf, sizeof buf, "%.2f ms", r.median / 1000);
    else
        snprintf(buf, sizeof buf, "%.1f us", r.median);
    return buf;
}

std::string Ratio(const Result &a, const Result &b)
{
    if (!a.ran || !b.ran || b.median <= 0)
        return "-";
    char buf[32];
    double q = a.median / b.median;
    snprintf(buf, sizeof buf, q >= 100 ? "%.0f" : q >= 10 ? "%.1f" : "%.2f", q);
    return buf;
}

void PrintTable()
{
    printf("\nwidth: the %d-bit key bar (%s)\n", static_cast<int>(sizeof(void *) * 8),
           sizeof(void *) == 8 ? "x64" : "x86");
    printf("\n%-7s %-15s %10s %4s  %-17s %10s %7s %9s %8s %10s %9s %9s  %s\n", "N", "operation", "key bar", "reps",
           "trackbar work", "trackbar", "/tb", "/tb rep.", "/floor", "platform", "/platform", "+ns/key", "note");
    int lastN = -1;
    for (const Row &r : g_rows) {
        if (r.n != lastN && lastN != -1)
            printf("\n");
        lastN = r.n;
        std::string slope = "-";
        if (r.hasSlope) {
            char buf[32];
            snprintf(buf, sizeof buf, "%.1f", r.slopeNs);
            slope = buf;
        }
        std::string note = r.kb.note;
        if (!r.tb.note.empty())
            note += (note.empty() ? "" : "; ") + std::string("trackbar: ") + r.tb.note;
        printf("%-7d %-15s %10s %4d  %-17s %10s %7s %9s %8s %10s %9s %9s  %s\n", r.n, r.op.c_str(), Us(r.kb).c_str(),
               r.kb.reps, r.tbOp.c_str(), Us(r.tb).c_str(), Ratio(r.kb, r.tb).c_str(), Ratio(r.kb, r.tbRepaint).c_str(),
               Ratio(r.kb, r.floor).c_str(), r.platform.ran ? Us(r.platform).c_str() : "-",
               Ratio(r.kb, r.platform).c_str(), slope.c_str(), note.c_str());
    }
    printf("\nfloor: one BitBlt of %d x %d from a memory DC; /tb: against the trackbar work of the row; "
           "/tb rep.: against the trackbar's repaint with N tick marks; platform: the platform's floor for the "
           "work, in turn with it (repaint: a window whose paint is one BitBlt, repainted alike; step: ClipCursor, "
           "GetDC/ReleaseDC, one strip band transfer, one WM_COMMAND); +ns/key: growth per key since the "
           "previous N.\n",
           kW, kH);
    printf("\n%-7s %14s %16s %12s %17s %18s  %s\n", "N", "heap/key bar", "private/key bar", "heap/key",
           "heap/key (menu)", "left after destroy", "note");
    for (const MemRow &m : g_mem) {
        char menu[32] = "-";
        if (m.perKeyMenu >= 0)
            snprintf(menu, sizeof menu, "%.1f", m.perKeyMenu);
        printf("%-7d %14ld %16ld %12.1f %17s %18ld  %s\n", m.n, m.barBytes, m.barPrivate, m.perKey, menu, m.leak,
               m.note.c_str());
    }
    printf("heap: bytes of the process heap's busy blocks, global blocks included; private: the process's private "
           "bytes, in pages.\n");
}

std::string CsvField(const std::string &s)
{
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string Num(const Result &r)
{
    if (!r.ran)
        return "";
    char buf[32];
    snprintf(buf, sizeof buf, "%.2f", r.median);
    return buf;
}

std::string RatioCsv(const Result &a, const Result &b)
{
    if (!a.ran || !b.ran || b.median <= 0)
        return "";
    char buf[32];
    snprintf(buf, sizeof buf, "%.4f", a.median / b.median);
    return buf;
}

bool WriteCsv(const char *path)
{
    FILE *f = fopen(path, "w");
    if (!f)
        return false;
    fprintf(f, "n,operation,unit,keybar,reps,trackbar_work,trackbar,ratio_trackbar,trackbar_repaint,"
               "ratio_trackbar_repaint,floor,ratio_floor,slope_ns_per_key,note,platform_floor,ratio_platform_floor\n");
    for (const Row &r : g_rows) {
        char slope[32] = "";
        if (r.hasSlope)
            snprintf(slope, sizeof slope, "%.2f", r.slopeNs);
        std::string note = r.kb.note;
        if (!r.tb.note.empty())
            note += (note.empty() ? "" : "; ") + std::string("trackbar: ") + r.tb.note;
        fprintf(f, "%d,%s,us,%s,%d,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s\n", r.n, CsvField(r.op).c_str(), Num(r.kb).c_str(),
                r.kb.reps, CsvField(r.tbOp).c_str(), Num(r.tb).c_str(), RatioCsv(r.kb, r.tb).c_str(),
                Num(r.tbRepaint).c_str(), RatioCsv(r.kb, r.tbRepaint).c_str(), Num(r.floor).c_str(),
                RatioCsv(r.kb, r.floor).c_str(), slope, CsvField(note).c_str(), Num(r.platform).c_str(),
                RatioCsv(r.kb, r.platform).c_str());
    }
    for (const MemRow &m : g_mem) {
        fprintf(f, "%d,\"heap per key bar\",bytes,%ld,1,,,,,,,,,%s,,\n", m.n, m.barBytes, CsvField(m.note).c_str());
        fprintf(f, "%d,\"private bytes per key bar\",bytes,%ld,1,,,,,,,,,\"\",,\n", m.n, m.barPrivate);
        fprintf(f, "%d,\"heap per key\",bytes,%.2f,1,,,,,,,,,\"\",,\n", m.n, m.perKey);
        if (m.perKeyMenu >= 0)
            fprintf(f, "%d,\"heap per key with menu\",bytes,%.2f,1,,,,,,,,,\"\",,\n", m.n, m.perKeyMenu);
        fprintf(f, "%d,\"heap left after destroy\",bytes,%ld,1,,,,,,,,,\"\",,\n", m.n, m.leak);
    }
    fclose(f);
    return true;
}

void PrintGoals()
{
    // The goals, read off the table: the repaint at most 1.25 x its platform
    // floor and each drag step at most 1.5 x the step floor; the key-drag
    // step and the repaint at most half the trackbar's repaint; the edits at
    // most 20 ns per key.
    printf("\ngoals (read off, not asserted):\n");
    for (const char *op : {"repaint", "key step", "thumb step"}) {
        double goal = strcmp(op, "repaint") == 0 ? 1.25 : 1.5;
        for (const Row &r : g_rows) {
            if (r.op != op)
                continue;
            if (!r.kb.ran || !r.platform.ran)
                printf("  N=%-7d %-10s: not measured against the platform\n", r.n, op);
            else
                printf("  N=%-7d %-10s: %.2f x the platform's floor (goal %.2f or less) %s\n", r.n, op,
                       r.kb.median / r.platform.median, goal,
                       r.kb.median <= goal * r.platform.median ? "met" : "NOT met");
        }
    }
    for (const char *op : {"repaint", "key step"}) {
        for (const Row &r : g_rows) {
            if (r.op != op)
                continue;
            if (!r.kb.ran || !r.tbRepaint.ran)
                printf("  N=%-6d %-9s : not measured\n", r.n, op);
            else
                printf("  N=%-6d %-9s : %.2f x the trackbar's repaint (goal 0.5 or less) %s\n", r.n, op,
                       r.kb.median / r.tbRepaint.median, r.kb.median <= r.tbRepaint.median / 2 ? "met" : "NOT met");
        }
    }
    for (const char *op : {"handover", "add", "delete", "handover menu"}) {
        // Least squares over every N measured: the cost per key.
        double sn = 0, st = 0, snn = 0, snt = 0;
        int count = 0;
        for (const Row &r : g_rows) {
            if (r.op != op || !r.kb.ran)
                continue;
            sn += r.n;
            st += r.kb.median;
            snn += static_cast<double>(r.n) * r.n;
            snt += r.n * r.kb.median;
            count++;
        }
        if (count < 2) {
            printf("  %-13s: fewer than two sizes measured\n", op);
            continue;
        }
        double slope = (count * snt - sn * st) / (count * snn - sn * sn) * 1000.0;
        if (strcmp(op, "handover menu") == 0)
            printf("  %-13s: %.1f ns per key, fitted over %d sizes (no goal: a menu item per key)\n", op, slope, count);
        else
            printf("  %-13s: %.1f ns per key, fitted over %d sizes (goal 20 or less) %s\n", op, slope, count,
                   slope <= 20 ? "met" : "NOT met");
    }
}

bool ParseArgs(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--quick") {
            g_opt.quick = true;
        } else if (a == "--csv" && i + 1 < argc) {
            g_opt.csv = argv[++i];
        } else if (a == "--limit" && i + 1 < argc) {
            g_opt.cutLimit = atof(argv[++i]);
        } else if (a == "--budget" && i + 1 < argc) {
            g_opt.runBudget = atof(argv[++i]);
        } else if (a == "--max-n" && i + 1 < argc) {
            int most = atoi(argv[++i]);
            g_opt.sizes.erase(std::remove_if(g_opt.sizes.begin(), g_opt.sizes.end(), [&](int n) { return n > most; }),
                              g_opt.sizes.end());
        } else {
            fprintf(stderr, "usage: kbbench [--quick] [--csv path] [--limit seconds] [--budget seconds] [--max-n N]\n");
            return false;
        }
    }
    if (g_opt.quick) {
        g_opt.sizes = {10, 100};
        g_opt.reps = 3;
        g_opt.opBudget = 0.3;
        g_opt.runBudget = 30;
        g_opt.cutLimit = 5;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (!ParseArgs(argc, argv))
        return 2;
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    g_ticksPerUs = static_cast<double>(freq.QuadPart) / 1e6;
    g_runStart = NowUs();

    TovexEntry();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
    if (!InitCommonControlsEx(&icc)) {
        fprintf(stderr, "kbbench: InitCommonControlsEx failed\n");
        return 1;
    }
    g_parent = kbhost::CreateParent("KbBenchParent", ParentProc, "key bar benchmark", kW + 40, 240);
    if (!g_parent) {
        fprintf(stderr, "kbbench: no parent window\n");
        return 1;
    }
    if (!MakeFloorWindowClass()) {
        fprintf(stderr, "kbbench: no floor window class\n");
        return 1;
    }

    std::string why;
    bool walked = GlobalBlocksWalked(why);
    HDC screen = GetDC(nullptr);
    int bpp = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    typedef const char *(CDECL * WineVersion)();
    auto wineVersion = reinterpret_cast<WineVersion>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
    printf("key bar benchmark: %d x %d, keys at 0, 10, ... up to lastFrame = 10 N; %s mode; display %d bpp; %s%s\n", kW,
           kH, g_opt.quick ? "quick" : "full", bpp, wineVersion ? "Wine " : "Windows",
           wineVersion ? wineVersion() : "");
    printf("median of up to %d repetitions; a repetition over %.1f s ends them; an operation projected over "
           "%.0f s is cut; run budget %.0f s\n",
           g_opt.reps, g_opt.repLimit, g_opt.cutLimit, g_opt.runBudget);
    if (!walked)
        printf("warning: %s; the heap figures miss the global blocks\n", why.c_str());
    fflush(stdout);

    std::map<std::string, std::pair<int, double>> prevEdit;
    for (int n : g_opt.sizes) {
        MemRow mem{n, 0, 0, 0, -1, 0, walked ? "" : "global blocks not walked"};
        TrackbarFigures tbf = MeasureTrackbar(n);
        HWND kb = CreateKeyBar();
        Result floor = MeasureFloor(kb, n);
        DestroyWindow(kb);
        Pump();
        KeyBarFigures kbf = MeasureKeyBar(n, mem, tbf);
        if (tbf.tb)
            DestroyWindow(tbf.tb);
        Pump();
        g_mem.push_back(mem);

        auto add = [&](const char *op, const Result &r, const char *tbOp, const Result &tb, bool edit,
                       const Result &platform = Result{}) {
            Row row{n, op, r, tbOp, tb, tbf.repaint, floor, platform};
            if (edit && r.ran) {
                auto p = prevEdit.find(op);
                row.hasSlope = p != prevEdit.end();
                if (row.hasSlope)
                    row.slopeNs = (r.median - p->second.second) * 1000.0 / (n - p->second.first);
                prevEdit[op] = {n, r.median};
            }
            g_rows.push_back(row);
        };
        add("repaint", kbf.repaint, "repaint", tbf.repaint, false, kbf.repaintFloor);
        add("thumb step", kbf.thumbStep, "SETPOS + update", tbf.step, false, kbf.thumbStepFloor);
        add("key step", kbf.keyStep, "SETPOS + update", tbf.step, false, kbf.keyStepFloor);
        add("handover", kbf.handover, "N x SETTIC", tbf.tics, true);
        add("add", kbf.add, "SETTIC + repaint", tbf.edit, true);
        add("delete", kbf.del, "SETTIC + repaint", tbf.edit, true);
        add("handover menu", kbf.handoverMenu, "N x SETTIC", tbf.tics, true);
        add("floor", floor, "", Result{}, false);
        printf("N=%d done at %.1f s\n", n, Elapsed());
        fflush(stdout);
    }

    PrintTable();
    PrintGoals();
    printf("\nrun took %.1f s; %ld value callbacks\n", Elapsed(), static_cast<long>(g_callbacks));
    if (g_opt.csv) {
        if (WriteCsv(g_opt.csv))
            printf("CSV written to %s\n", g_opt.csv);
        else
            fprintf(stderr, "kbbench: cannot write %s\n", g_opt.csv);
    }
    DestroyWindow(g_parent);
    Pump();
    FreeFloorPicture();
    return 0;
}

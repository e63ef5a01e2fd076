// Benchmark of the key bar against the platform's floors and the system
// trackbar, inside one run.
//
// For each list size N (keys at frames 0, 10, 20, ..., lastFrame = 10 N) on
// key bars of 1000 x 50 (scaled with the process's DPI) it times, with
// QueryPerformanceCounter and the median of several repetitions: a full
// repaint, a thumb-drag step, a key-drag step, a handover, an add and a
// delete (both by button clicks), and a handover with the context menu
// listing the keys. The repaint and the two drag steps are timed in turn with
// the platform's floor for the same work (the repaint of a window whose whole
// paint is one BitBlt; for a step, one ClipCursor, GetDC and ReleaseDC, one
// transfer of the strip band and one WM_COMMAND), and nothing else runs
// between them: the comctl32 trackbar with N tick marks, which the key bar is
// also compared with, takes its own turns before the key bar of that size, so
// that its footprint in the caches weighs on no floor ratio. The cold-cache
// repaint (after a buffer larger than the caches was written) is a row of its
// own, beside its floor measured alike.
//
// Every figure compared with a floor, and the edits, are measured in two
// rounds: round 1 in the pass over every N, round 2 in a second pass after
// it, on fresh key bars. The tables give the median over both rounds; a
// figure whose rounds disagree by more than 10 % (its floor, or its ratio) is
// marked noisy in the verdicts, so that a user can tell a regression from the
// machine's noise. Heap bytes per key bar and per key come from walking the
// process heap, which also holds the global memory blocks (checked at the
// start of the run).
//
// Usage: kbbench [--quick] [--csv path] [--markdown path] [--dpi N]
//                [--limit seconds] [--budget seconds] [--max-n N]
// --dpi N refuses to run unless the process sees N DPI (tools/bench.sh --dpi
// makes a Wine prefix of that DPI). Published figures are taken pinned:
// tools/bench.sh --pin runs the program and its wineserver on one CPU.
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
    const char *markdown = nullptr;
    int dpi = 0;               // the DPI the run must see; 0: any
    double repLimit = 1.0;     // s: one repetition longer than this ends the repetitions
    double cutLimit = 10.0;    // s: an operation projected longer than this is not run
    double opBudget = 1.5;     // s: repetitions of one operation stop after this much
    double runBudget = 480.0;  // s: what is not started by then is cut
    int reps = 21;
    int pairReps = 201;  // figures timed in turn with a floor: microseconds each, so many more
    int coldReps = 51;   // each after writing kColdBytes
    std::vector<int> sizes{10, 100, 1000, 10000, 100000, 1000000};
};
Options g_opt;

// Two rounds of one figure disagreeing by more than this are noise.
constexpr double kNoise = 0.10;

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
// elsewhere (the pixels of DIB sections, for one). Addresses are walked as
// integers: the region after the last one wraps to 0, which pointer
// arithmetic may not express.
SIZE_T PrivateBytes()
{
    SIZE_T bytes = 0;
    MEMORY_BASIC_INFORMATION mbi;
    UINT_PTR at = 0;
    while (VirtualQuery(reinterpret_cast<LPCVOID>(at), &mbi, sizeof mbi) == sizeof mbi) {
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE)
            bytes += mbi.RegionSize;
        UINT_PTR next = reinterpret_cast<UINT_PTR>(mbi.BaseAddress) + mbi.RegionSize;
        if (next <= at)
            break;
        at = next;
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

// Written before each cold-cache repetition: more than the last-level cache
// of the machines this runs on (32 MB here), so that the picture, the marker
// positions and the floor's bitmap all come from memory.
constexpr SIZE_T kColdBytes = 64u << 20;
BYTE *g_coldBuffer;

void ColdCaches()
{
    if (!g_coldBuffer)
        g_coldBuffer = static_cast<BYTE *>(VirtualAlloc(nullptr, kColdBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!g_coldBuffer)
        return;
    static BYTE stamp;
    stamp++;
    for (SIZE_T i = 0; i < kColdBytes; i += 64)
        g_coldBuffer[i] = stamp;
}

// ---- DPI -----------------------------------------------------------------------
// The run's sizes are today's 96-DPI pixels scaled with the DPI the process
// sees; the process declares itself aware (where the system knows how), so
// that the pixels are the screen's.
int g_dpi = 96;

int Px(int v)
{
    return MulDiv(v, g_dpi, 96);
}

void BecomeDpiAware()
{
    HMODULE user = GetModuleHandleA("user32.dll");
    typedef BOOL(WINAPI * SetContext)(HANDLE);
    auto setContext =
        reinterpret_cast<SetContext>(reinterpret_cast<void *>(GetProcAddress(user, "SetProcessDpiAwarenessContext")));
    // Per monitor v2, else v1 (Wine 8 knows only v1).
    if (setContext && (setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))) ||
                       setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3)))))
        return;
    typedef BOOL(WINAPI * SetAware)();
    auto setAware = reinterpret_cast<SetAware>(reinterpret_cast<void *>(GetProcAddress(user, "SetProcessDPIAware")));
    if (setAware)
        setAware();
}

int SystemDpi()
{
    typedef UINT(WINAPI * GetSystemDpi)();
    auto getDpi = reinterpret_cast<GetSystemDpi>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForSystem")));
    if (getDpi)
        return static_cast<int>(getDpi());
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// ---- windows -----------------------------------------------------------------
int g_w = 1000, g_h = 50;  // the client size of every window timed
int g_barX, g_barY, g_trackbarY, g_floorY;
HWND g_parent;

void ScaleWindows()
{
    g_w = Px(1000);
    g_h = Px(50);
    g_barX = Px(10);
    g_barY = Px(10);
    g_trackbarY = Px(80);
    g_floorY = Px(140);
}

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND)
        return 0;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

using kbhost::Pump;

HWND CreateKeyBar()
{
    HWND kb = CreateWindowExA(0, KEYBAR_CLASS, "", WS_CHILD | WS_VISIBLE, g_barX, g_barY, g_w, g_h, g_parent,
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
// gives the track and the strip (normal size class, default layout), its
// height the scale of the pictures (28 pixels at scale 1).
struct Geometry {
    RECT add{}, del{}, frame{};
    double scale = 1;
    int trackLeft = 0, trackTop = 0, trackRight = 0, stripTop = 0, markerHeight = 11;
    int S(int v) const { return static_cast<int>(lround(v * scale)); }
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
    g.scale = std::max(1.0, (g.frame.bottom - g.frame.top) / 28.0);
    g.trackLeft = g.frame.left + g.S(9);
    g.trackTop = g.frame.top + g.S(2);
    g.trackRight = g.frame.right - g.S(9);
    g.stripTop = g.trackTop + g.S(10) + g.S(4);
    g.markerHeight = g.S(11);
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
    std::vector<double> samples;
};

double MedianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Both rounds of one figure as one: the median over all their repetitions.
Result Combined(const Result &a, const Result &b)
{
    if (!b.ran)
        return a;
    if (!a.ran)
        return b;
    Result r = a;
    r.samples.insert(r.samples.end(), b.samples.begin(), b.samples.end());
    r.reps = static_cast<int>(r.samples.size());
    r.median = MedianOf(r.samples);
    if (r.note.empty())
        r.note = b.note;
    return r;
}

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
    if (h.n[0] > 0 && h.n[0] < h.n[1] && h.us[0] > 0 && h.us[1] > h.us[0])
        k = std::max(1.0, log(h.us[1] / h.us[0]) / log(static_cast<double>(h.n[1]) / h.n[0]));
    return h.us[1] * pow(static_cast<double>(n) / h.n[1], k);
}

// Each `once` performs one repetition and returns its own time in
// microseconds, leaving any set-up or clean-up it needs outside the timed
// part. Operations measured together take their repetitions in turn, so that
// whatever else the machine does weighs on all of them alike; `warmUp`
// repetitions of each go first, untimed, so that none starts on caches the
// others left.
struct Op {
    std::string name;
    std::function<double()> once;
};

std::vector<Result> MeasureTogether(const std::vector<Op> &ops, int n, int maxReps = -1, int warmUp = 0)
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
    for (int rep = 0; rep < warmUp; rep++) {
        for (size_t i : run)
            ops[i].once();
    }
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
        r[i].ran = true;
        r[i].samples = t[i];
        r[i].reps = static_cast<int>(t[i].size());
        r[i].median = MedianOf(t[i]);
        if (slow != ops.size() && slow != i)
            r[i].note = "repetitions ended with those of the " + ops[slow].name;
        History &hist = g_history[ops[i].name];
        if (hist.n[1] != n) {
            hist.n[0] = hist.n[1];
            hist.us[0] = hist.us[1];
        }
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
// A figure of the key bar in its two rounds, and the platform's floor for the
// same work measured in turn with it in each round, where there is one.
struct Paired {
    Result kb[2], platform[2];
};

struct Row {
    int n;
    std::string op;
    Result kb;  // both rounds
    Paired rounds;
    std::string tbOp;
    Result tb;
    Result tbRepaint;
    Result floor;
    Result platform;        // the platform's floor for the same work, both rounds
    bool hasSlope = false;  // the edits: growth per key since the previous N
    double slopeNs = 0;
    bool goal = true;  // judged against a goal
};
std::vector<Row> g_rows;

// The rows that set the key step beside the platform's cost of its own writes.
constexpr char kWritesFloorOp[] = "its writes' floor";
constexpr char kStepOverWritesOp[] = "key step / writes";

struct MemRow {
    int n;
    long barBytes;
    long barPrivate;
    double perKey, perKeyMenu;
    long leak;
    std::string note;
};
std::vector<MemRow> g_mem;

// The platform's costs that a step is made of, measured once, in turn.
struct PartRow {
    std::string name;
    Result r;
};
std::vector<PartRow> g_parts;

// ---- the trackbar --------------------------------------------------------------------
// Every figure of the trackbar of one size, in turns of its own, before the
// key bar of that size is created: none of its work runs between a key bar's
// figure and the floor it is compared with.
struct TrackbarFigures {
    Result tics, repaint, step, edit;
};

TrackbarFigures MeasureTrackbar(int n)
{
    TrackbarFigures f;
    HWND tb =
        CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_CHILD | WS_VISIBLE | TBS_HORZ | TBS_BOTTOM, g_barX, g_trackbarY, g_w,
                        g_h, g_parent, reinterpret_cast<HMENU>(200), GetModuleHandleA(nullptr), nullptr);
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
        Pump();
        return f;
    }
    Redraw(tb);
    f.repaint = Measure("tb repaint", n, [&] { return Time([&] { Redraw(tb); }); });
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
    DestroyWindow(tb);
    Pump();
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
        BitBlt(hdc, 0, 0, g_w, g_h, g_floorPicture.dc, 0, 0, SRCCOPY);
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
    g_floorPicture.bmp = CreateCompatibleBitmap(screen, g_w, g_h);
    ReleaseDC(nullptr, screen);
    if (!g_floorPicture.dc || !g_floorPicture.bmp)
        return false;
    g_floorPicture.old = SelectObject(g_floorPicture.dc, g_floorPicture.bmp);
    RECT all{0, 0, g_w, g_h};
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
    return CreateWindowExA(0, kFloorClass, "", WS_CHILD | WS_VISIBLE, g_barX, g_floorY, g_w, g_h, g_parent,
                           reinterpret_cast<HMENU>(300), GetModuleHandleA(nullptr), nullptr);
}

// The cursor's confinement of a drag on the strip's line.
RECT StripLine(HWND w, const Geometry &g)
{
    POINT p{0, g.stripTop + g.markerHeight / 2};
    ClientToScreen(w, &p);
    return RECT{p.x, p.y, p.x + g_w, p.y};
}

// What a drag step cannot avoid: the cursor confined to the strip's line,
// the window's DC taken and released, the strip band written once, and the
// notification to the parent. (A NotifyWinEvent with no one listening costs
// about what IsWindow does under Wine, no server round trip: see the parts
// printed at the start, and docs/performance.md.)
double StepFloorOnce(HWND w, const Geometry &g)
{
    RECT clip = StripLine(w, g);
    static KEYNOTIFY note;
    double us = Time([&] {
        ClipCursor(&clip);
        HDC hdc = GetDC(w);
        BitBlt(hdc, 0, g.stripTop, g_w, g.markerHeight, g_floorPicture.dc, 0, g.stripTop, SRCCOPY);
        ReleaseDC(w, hdc);
        SendMessageA(g_parent, WM_COMMAND, MAKEWPARAM(300, KBN_CHANGING), reinterpret_cast<LPARAM>(&note));
    });
    ClipCursor(nullptr);
    return us;
}

// What one key step writes to the window, read off the window itself: the
// host's view of it, whatever the control's own bookkeeping. The window is
// painted a colour the key bar never draws, one step is made, and every
// pixel that changed belongs to the step's writes.
struct StepWrites {
    HRGN rgn = nullptr;
    long pixels = 0;
    int rects = 0;        // rows' runs of written pixels
    long bandPixels = 0;  // those of the step floor's strip band
};
std::map<int, StepWrites> g_writesAt;  // pixels and runs at each N, round 1's (no region kept)

StepWrites ReadStepWrites(HWND kb, const std::function<void()> &step)
{
    StepWrites w;
    constexpr COLORREF kUnpainted = RGB(1, 2, 3);
    RECT all{0, 0, g_w, g_h};
    HDC hdc = GetDC(kb);
    HBRUSH brush = CreateSolidBrush(kUnpainted);
    FillRect(hdc, &all, brush);
    DeleteObject(brush);
    ReleaseDC(kb, hdc);
    step();
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = g_w;
    bi.bmiHeader.biHeight = -g_h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    hdc = GetDC(kb);
    HDC mem = CreateCompatibleDC(hdc);
    HBITMAP dib = CreateDIBSection(hdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (mem && dib && bits) {
        HGDIOBJ old = SelectObject(mem, dib);
        BitBlt(mem, 0, 0, g_w, g_h, hdc, 0, 0, SRCCOPY);
        GdiFlush();
        const DWORD *px = static_cast<const DWORD *>(bits);
        const DWORD unpainted = (GetRValue(kUnpainted) << 16) | (GetGValue(kUnpainted) << 8) | GetBValue(kUnpainted);
        w.rgn = CreateRectRgn(0, 0, 0, 0);
        for (int y = 0; y < g_h && w.rgn; y++) {
            for (int x = 0; x < g_w;) {
                if ((px[y * g_w + x] & 0xFFFFFF) == unpainted) {
                    x++;
                    continue;
                }
                int x0 = x;
                while (x < g_w && (px[y * g_w + x] & 0xFFFFFF) != unpainted)
                    x++;
                HRGN run = CreateRectRgn(x0, y, x, y + 1);
                CombineRgn(w.rgn, w.rgn, run, RGN_OR);
                DeleteObject(run);
                w.pixels += x - x0;
                w.rects++;
            }
        }
        SelectObject(mem, old);
    }
    if (dib)
        DeleteObject(dib);
    if (mem)
        DeleteDC(mem);
    ReleaseDC(kb, hdc);
    // The window as the key bar holds it again.
    RedrawWindow(kb, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return w;
}

// The step floor with the key step's own writes in place of the strip band:
// the same pixels to the window in one transfer clipped to them, as a step
// that writes exactly those must make at the least.
double WritesFloorOnce(HWND w, const Geometry &g, HRGN writes)
{
    RECT clip = StripLine(w, g);
    RECT box;
    GetRgnBox(writes, &box);
    static KEYNOTIFY note;
    double us = Time([&] {
        ClipCursor(&clip);
        HDC hdc = GetDC(w);
        SelectClipRgn(hdc, writes);
        BitBlt(hdc, box.left, box.top, box.right - box.left, box.bottom - box.top, g_floorPicture.dc, box.left, box.top,
               SRCCOPY);
        SelectClipRgn(hdc, nullptr);
        ReleaseDC(w, hdc);
        SendMessageA(g_parent, WM_COMMAND, MAKEWPARAM(300, KBN_CHANGING), reinterpret_cast<LPARAM>(&note));
    });
    ClipCursor(nullptr);
    return us;
}

// The parts of the step floor one by one, and what an accessible control
// adds to a step when no client listens: one NotifyWinEvent.
void MeasureParts(const Geometry &g)
{
    HWND w = CreateFloorWindow();
    Redraw(w);
    RECT clip = StripLine(w, g);
    static KEYNOTIFY note;
    HDC kept = GetDC(w);
    std::vector<Op> ops{
        Op{"ClipCursor",
           [&] {
               double us = Time([&] { ClipCursor(&clip); });
               ClipCursor(nullptr);
               return us;
           }},
        Op{"GetDC + ReleaseDC", [&] { return Time([&] { ReleaseDC(w, GetDC(w)); }); }},
        Op{"strip band BitBlt",
           [&] {
               return Time([&] {
                   BitBlt(kept, 0, g.stripTop, g_w, g.markerHeight, g_floorPicture.dc, 0, g.stripTop, SRCCOPY);
               });
           }},
        Op{"WM_COMMAND",
           [&] {
               return Time([&] {
                   SendMessageA(g_parent, WM_COMMAND, MAKEWPARAM(300, KBN_CHANGING), reinterpret_cast<LPARAM>(&note));
               });
           }},
        Op{"NotifyWinEvent",
           [&] { return Time([&] { NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, w, OBJID_CLIENT, CHILDID_SELF); }); }},
        Op{"IsWindow", [&] { return Time([&] { IsWindow(w); }); }},
        Op{"step floor", [&] { return StepFloorOnce(w, g); }},
    };
    std::vector<Result> r = MeasureTogether(ops, 0, 201, 3);
    for (size_t i = 0; i < ops.size(); i++)
        g_parts.push_back(PartRow{ops[i].name, r[i]});
    ReleaseDC(w, kept);
    DestroyWindow(w);
    Pump();
    for (const Op &op : ops)
        g_history.erase(op.name);
}

// ---- the floor ------------------------------------------------------------------------
Result MeasureFloor(HWND kb, int n)
{
    HDC hdc = GetDC(kb);
    HDC mem = CreateCompatibleDC(hdc);
    HBITMAP bmp = CreateCompatibleBitmap(hdc, g_w, g_h);
    HGDIOBJ old = SelectObject(mem, bmp);
    PatBlt(mem, 0, 0, g_w, g_h, WHITENESS);
    Result r = Measure("floor", n, [&] { return Time([&] { BitBlt(hdc, 0, 0, g_w, g_h, mem, 0, 0, SRCCOPY); }); });
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(kb, hdc);
    Redraw(kb);
    return r;
}

// ---- the key bar ------------------------------------------------------------------------
struct KeyBarFigures {
    Result handover, repaint, thumbStep, keyStep, add, del, handoverMenu, coldRepaint;
    Result repaintFloor, thumbStepFloor, keyStepFloor, coldRepaintFloor;  // the platform's, in turn with each
    Result keyWritesFloor;  // the step floor with the key step's own writes, in turn with both
};

// Hands a list to the key bar and drops the invalidation that comes with it,
// so that each figure holds only its own work.
double HandOver(HWND kb, KEYLIST *list)
{
    double us = Time([&] { SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list)); });
    ValidateRect(kb, nullptr);
    return us;
}

// One round of the key bar's figures at one size, on a fresh key bar. The
// first round (`mem` given) also takes the memory, the cold-cache repaint and
// the handover with the menu.
KeyBarFigures MeasureKeyBar(int n, MemRow *mem)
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

    // A one-key list of the same range draws the thumb at frame 0 cheaply,
    // which sets the thumb rectangle that a thumb press needs.
    HandOver(kb, MakeList(1, 0));
    Redraw(kb);

    KEYLIST *list = MakeList(n, 0);
    SIZE_T h2 = HeapBytes();
    HandOver(kb, list);
    SIZE_T h3 = HeapBytes();
    if (mem) {
        mem->barBytes = static_cast<long>(h1 - h0);
        mem->barPrivate = static_cast<long>(p1) - static_cast<long>(p0);
        // The one-key list's descriptor went at this handover, so count it back.
        mem->perKey = (static_cast<double>(h3) - static_cast<double>(h2) +
                       static_cast<double>(sizeof(KEYLIST) + sizeof(KEYENTRY))) /
                      n;
    }
    Geometry g = QueryGeometry(kb);

    // (3a) handover
    f.handover = Measure("handover", n, [&] {
        KEYLIST *l = MakeList(n, 0);
        return HandOver(kb, l);
    });

    // (1) full repaint, in turn with the floor window's and nothing else
    HWND floorWnd = CreateFloorWindow();
    Redraw(floorWnd);
    std::vector<Result> repaints =
        MeasureTogether({Op{"repaint", [&] { return Time([&] { Redraw(kb); }); }},
                         Op{"repaint floor", [&] { return Time([&] { Redraw(floorWnd); }); }}},
                        n, g_opt.pairReps, 1);
    f.repaint = repaints[0];
    f.repaintFloor = repaints[1];
    if (mem) {
        // The same after the caches were filled with something else, as a
        // host's own work between two repaints may leave them.
        std::vector<Result> cold = MeasureTogether({Op{"repaint cold",
                                                       [&] {
                                                           ColdCaches();
                                                           return Time([&] { Redraw(kb); });
                                                       }},
                                                    Op{"repaint floor cold",
                                                       [&] {
                                                           ColdCaches();
                                                           return Time([&] { Redraw(floorWnd); });
                                                       }}},
                                                   n, g_opt.coldReps);
        f.coldRepaint = cold[0];
        f.coldRepaintFloor = cold[1];
    }

    // (2a) thumb-drag step: the press on the thumb at frame 0, then moves.
    const int thumbY = g.trackTop + g.S(3);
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
                                    int x = (flip++ & 1) ? Px(400) : Px(410);
                                    return Time([&] { SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Pt(x, thumbY)); });
                                }},
                             Op{"thumb step floor", [&] { return StepFloorOnce(floorWnd, g); }}},
                            n, g_opt.pairReps, 1);
        f.thumbStep = steps[0];
        f.thumbStepFloor = steps[1];
        // Leave the thumb on a frame without a key, where add is offered.
        for (int x = Px(420); x < Px(900) && CurFrame(kb) % 10 == 0; x++)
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
    int y = g.stripTop + g.markerHeight / 2;
    SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Pt(xc, y));
    if (GetCapture() == kb) {
        int flip = 0;
        auto step = [&] {
            int x = (flip++ & 1) ? xc - Px(20) : xc + Px(20);
            SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Pt(x, y));
        };
        StepWrites writes = ReadStepWrites(kb, step);
        std::vector<Op> ops{Op{"key step", [&] { return Time(step); }},
                            Op{"key step floor", [&] { return StepFloorOnce(floorWnd, g); }}};
        if (writes.rgn)
            ops.push_back(Op{"key step writes floor", [&] { return WritesFloorOnce(floorWnd, g, writes.rgn); }});
        std::vector<Result> steps = MeasureTogether(ops, n, g_opt.pairReps, 1);
        f.keyStep = steps[0];
        f.keyStepFloor = steps[1];
        if (writes.rgn) {
            f.keyWritesFloor = steps[2];
            DeleteObject(writes.rgn);
            writes.rgn = nullptr;
            writes.bandPixels = static_cast<long>(g_w) * g.markerHeight;
            if (mem)
                g_writesAt[n] = writes;
        }
        // The dragged key carries the frame with it; a press beside the
        // marker would have timed something else.
        if (CurFrame(kb) == 10u * k)
            f.keyStep.note = "the key did not follow the drag";
        AbandonPress(kb);
    } else {
        f.keyStep.note = "the press on a key marker was not taken";
    }

    DestroyWindow(kb);
    DestroyWindow(floorWnd);
    Pump();
    if (!mem)
        return f;
    SIZE_T h4 = HeapBytes();
    mem->leak = static_cast<long>(h4) - static_cast<long>(h0);

    // (3d) handover with the context menu listing the keys. Every handover
    // appends its block of items to the menu, so each one gets a fresh key bar.
    bool firstMenu = true;
    f.handoverMenu = Measure("handover menu", n, [&] {
        HWND fresh = CreateKeyBar();
        KEYLIST *l = MakeList(n, KB_CONTEXTMENU);
        SIZE_T before = HeapBytes();
        double us = HandOver(fresh, l);
        if (firstMenu) {
            mem->perKeyMenu = (static_cast<double>(HeapBytes()) - static_cast<double>(before)) / n;
            firstMenu = false;
        }
        DestroyWindow(fresh);
        Pump();
        return us;
    });
    return f;
}

// ---- reading the figures ------------------------------------------------------------------
double Spread(double a, double b)
{
    return std::fabs(a - b) / std::min(a, b);
}

// A figure against its floor: the median of the ratios of the repetitions
// taken in turn, each against the floor's beside it in time, over the rounds
// given; 0 where either was not measured.
double PairRatio(const Paired &p, int round)  // round 0 or 1, or -1 for both
{
    std::vector<double> q;
    for (int i = 0; i < 2; i++) {
        if (round >= 0 && i != round)
            continue;
        const Result &a = p.kb[i], &b = p.platform[i];
        if (!a.ran || !b.ran)
            continue;
        for (size_t k = 0; k < a.samples.size() && k < b.samples.size(); k++) {
            if (b.samples[k] > 0)
                q.push_back(a.samples[k] / b.samples[k]);
        }
    }
    return MedianOf(q);
}

std::string RatioText(double q)
{
    if (q <= 0)
        return "-";
    char buf[32];
    snprintf(buf, sizeof buf, q >= 100 ? "%.0f" : q >= 10 ? "%.1f" : "%.2f", q);
    return buf;
}

// Why a figure compared with its floor is noisy on this machine, or "": its
// two rounds' floors, or their ratios, differ by more than kNoise.
std::string PairNoise(const Row &r)
{
    const Paired &p = r.rounds;
    if (!p.kb[0].ran || !p.kb[1].ran || !p.platform[0].ran || !p.platform[1].ran)
        return p.kb[0].ran && !p.kb[1].ran ? "measured in one round only" : "";
    char buf[160];
    double floors = Spread(p.platform[0].median, p.platform[1].median);
    double ratios = Spread(PairRatio(p, 0), PairRatio(p, 1));
    if (floors > kNoise && ratios > kNoise)
        snprintf(buf, sizeof buf, "the rounds' floors differ by %.0f %%, their ratios by %.0f %%", floors * 100,
                 ratios * 100);
    else if (floors > kNoise)
        snprintf(buf, sizeof buf, "the rounds' floors differ by %.0f %%", floors * 100);
    else if (ratios > kNoise)
        snprintf(buf, sizeof buf, "the rounds' ratios differ by %.0f %%", ratios * 100);
    else
        return "";
    return buf;
}

// The cost per key of an edit: the median of the slopes between successive
// sizes, so that one slow size (which raises the slope into it and lowers
// the one out of it) cannot move it; both rounds' slopes together make the
// published figure, which so lies between the rounds' own. The least-squares
// line over every size, which the largest sizes dominate, is printed beside it.
struct Fit {
    int sizes = 0;
    double median = 0, lo = 0, hi = 0, leastSquares = 0;
    std::vector<double> slopes;
};

Fit FitSlope(const std::string &op, int round)  // round 0 or 1, or -1 for both
{
    if (round < 0) {
        Fit a = FitSlope(op, 0), b = FitSlope(op, 1), all = FitSlope(op, 2);
        if (b.slopes.empty())
            return a;
        all.slopes = a.slopes;
        all.slopes.insert(all.slopes.end(), b.slopes.begin(), b.slopes.end());
        all.median = MedianOf(all.slopes);
        all.lo = *std::min_element(all.slopes.begin(), all.slopes.end());
        all.hi = *std::max_element(all.slopes.begin(), all.slopes.end());
        return all;
    }
    std::vector<std::pair<double, double>> pts;
    for (const Row &r : g_rows) {
        const Result &x = round > 1 ? r.kb : r.rounds.kb[round];  // 2: the rounds' repetitions together
        if (r.op == op && x.ran)
            pts.push_back({static_cast<double>(r.n), x.median});
    }
    Fit f;
    f.sizes = static_cast<int>(pts.size());
    if (pts.size() < 2)
        return f;
    double sn = 0, st = 0, snn = 0, snt = 0;
    for (size_t i = 0; i < pts.size(); i++) {
        if (i > 0)
            f.slopes.push_back((pts[i].second - pts[i - 1].second) * 1000.0 / (pts[i].first - pts[i - 1].first));
        sn += pts[i].first;
        st += pts[i].second;
        snn += pts[i].first * pts[i].first;
        snt += pts[i].first * pts[i].second;
    }
    double count = static_cast<double>(pts.size());
    f.leastSquares = (count * snt - sn * st) / (count * snn - sn * sn) * 1000.0;
    f.median = MedianOf(f.slopes);
    f.lo = *std::min_element(f.slopes.begin(), f.slopes.end());
    f.hi = *std::max_element(f.slopes.begin(), f.slopes.end());
    return f;
}

std::string SlopeNoise(const std::string &op)
{
    Fit a = FitSlope(op, 0), b = FitSlope(op, 1);
    if (a.sizes < 2 || b.sizes < 2)
        return "measured in one round only";
    // Against the larger of the two: a slope near 0 may change sign.
    double apart = std::fabs(a.median - b.median) / std::max(std::fabs(a.median), std::fabs(b.median));
    if (apart <= kNoise)
        return "";
    char buf[120];
    snprintf(buf, sizeof buf, "the rounds' slopes differ by %.0f %%", apart * 100);
    return buf;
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

std::string RoundRatios(const Row &r)
{
    const Paired &p = r.rounds;
    if (!p.platform[0].ran)
        return "-";
    return RatioText(PairRatio(p, 0)) + "/" + RatioText(PairRatio(p, 1));
}

void PrintParts()
{
    printf("\nthe step floor's parts, one NotifyWinEvent with no listener and one IsWindow, in turn:\n");
    for (const PartRow &p : g_parts)
        printf("  %-20s %10s\n", p.name.c_str(), Us(p.r).c_str());
}

void PrintTable()
{
    printf("\nwidth: the %d-bit key bar (%s); %d DPI, client %d x %d\n", static_cast<int>(sizeof(void *) * 8),
           sizeof(void *) == 8 ? "x64" : "x86", g_dpi, g_w, g_h);
    printf("\n%-7s %-18s %10s %4s  %-17s %10s %7s %9s %8s %10s %9s %11s %9s  %s\n", "N", "operation", "key bar", "reps",
           "trackbar work", "trackbar", "/tb", "/tb rep.", "/floor", "platform", "/platform", "rounds", "+ns/key",
           "note");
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
        printf("%-7d %-18s %10s %4d  %-17s %10s %7s %9s %8s %10s %9s %11s %9s  %s\n", r.n, r.op.c_str(),
               Us(r.kb).c_str(), r.kb.reps, r.tbOp.c_str(), Us(r.tb).c_str(), Ratio(r.kb, r.tb).c_str(),
               Ratio(r.kb, r.tbRepaint).c_str(), Ratio(r.kb, r.floor).c_str(),
               r.platform.ran ? Us(r.platform).c_str() : "-", RatioText(PairRatio(r.rounds, -1)).c_str(),
               RoundRatios(r).c_str(), slope.c_str(), note.c_str());
    }
    printf("\nfloor: one BitBlt of %d x %d from a memory DC; /tb: against the trackbar work of the row; "
           "/tb rep.: against the trackbar's repaint with N tick marks, timed in turns of its own before the key "
           "bar; platform: the platform's floor for the work, in turn with it and nothing else (repaint: a window "
           "whose paint is one BitBlt, repainted alike; step: ClipCursor, GetDC/ReleaseDC, one strip band "
           "transfer, one WM_COMMAND; cold: each repetition after writing %u MB); /platform: the median of the "
           "ratios of repetitions taken in turn, both rounds; rounds: the same in round 1 and round 2; +ns/key: "
           "growth per key since the previous N.\n",
           g_w, g_h, static_cast<unsigned>(kColdBytes >> 20));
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

std::string PairRatioCsv(const Paired &p)
{
    double q = PairRatio(p, -1);
    if (q <= 0)
        return "";
    char buf[32];
    snprintf(buf, sizeof buf, "%.4f", q);
    return buf;
}

bool WriteCsv(const char *path)
{
    FILE *f = fopen(path, "w");
    if (!f)
        return false;
    fprintf(f, "n,operation,unit,keybar,reps,trackbar_work,trackbar,ratio_trackbar,trackbar_repaint,"
               "ratio_trackbar_repaint,floor,ratio_floor,slope_ns_per_key,note,platform_floor,ratio_platform_floor,"
               "keybar_round1,keybar_round2,platform_round1,platform_round2,noise\n");
    for (const Row &r : g_rows) {
        char slope[32] = "";
        if (r.hasSlope)
            snprintf(slope, sizeof slope, "%.2f", r.slopeNs);
        std::string note = r.kb.note;
        if (!r.tb.note.empty())
            note += (note.empty() ? "" : "; ") + std::string("trackbar: ") + r.tb.note;
        const Paired &p = r.rounds;
        fprintf(f, "%d,%s,us,%s,%d,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s\n", r.n, CsvField(r.op).c_str(),
                Num(r.kb).c_str(), r.kb.reps, CsvField(r.tbOp).c_str(), Num(r.tb).c_str(), RatioCsv(r.kb, r.tb).c_str(),
                Num(r.tbRepaint).c_str(), RatioCsv(r.kb, r.tbRepaint).c_str(), Num(r.floor).c_str(),
                RatioCsv(r.kb, r.floor).c_str(), slope, CsvField(note).c_str(), Num(r.platform).c_str(),
                PairRatioCsv(r.rounds).c_str(), Num(p.kb[0]).c_str(), Num(p.kb[1]).c_str(), Num(p.platform[0]).c_str(),
                Num(p.platform[1]).c_str(), CsvField(r.platform.ran && r.goal ? PairNoise(r) : "").c_str());
    }
    for (const MemRow &m : g_mem) {
        fprintf(f, "%d,\"heap per key bar\",bytes,%ld,1,,,,,,,,,%s,,,,,,,\n", m.n, m.barBytes,
                CsvField(m.note).c_str());
        fprintf(f, "%d,\"private bytes per key bar\",bytes,%ld,1,,,,,,,,,\"\",,,,,,,\n", m.n, m.barPrivate);
        fprintf(f, "%d,\"heap per key\",bytes,%.2f,1,,,,,,,,,\"\",,,,,,,\n", m.n, m.perKey);
        if (m.perKeyMenu >= 0)
            fprintf(f, "%d,\"heap per key with menu\",bytes,%.2f,1,,,,,,,,,\"\",,,,,,,\n", m.n, m.perKeyMenu);
        fprintf(f, "%d,\"heap left after destroy\",bytes,%ld,1,,,,,,,,,\"\",,,,,,,\n", m.n, m.leak);
    }
    for (const PartRow &p : g_parts)
        fprintf(f, "0,%s,us,%s,%d,,,,,,,,,\"step floor part\",,,,,,,\n", CsvField("part: " + p.name).c_str(),
                Num(p.r).c_str(), p.r.reps);
    fclose(f);
    return true;
}

// ---- goals ----------------------------------------------------------------------------------
// The goals: the repaint at most 1.25 x its platform floor and each drag step
// at most 1.5 x the step floor; the key-drag step and the repaint at most half
// the trackbar's repaint; the edits at most 20 ns per key.
double GoalOf(const std::string &op)
{
    return op == "repaint" ? 1.25 : 1.5;
}
constexpr double kSlopeGoal = 20;

std::vector<std::string> g_notMet, g_noisy;

const Row *FindRow(int n, const std::string &op)
{
    for (const Row &r : g_rows) {
        if (r.n == n && r.op == op)
            return &r;
    }
    return nullptr;
}

// Noise of a paired figure, with the rounds that fall on either side of the goal.
std::string PairVerdictNoise(const Row &r, double goal)
{
    std::string noise = PairNoise(r);
    const Paired &p = r.rounds;
    if (p.kb[0].ran && p.kb[1].ran && p.platform[0].ran && p.platform[1].ran) {
        bool met0 = PairRatio(p, 0) <= goal;
        bool met1 = PairRatio(p, 1) <= goal;
        if (met0 != met1)
            noise += std::string(noise.empty() ? "" : "; ") + "met in round " + (met0 ? "1" : "2") + " only";
    }
    return noise;
}

// Why a key step is further from the step floor than its goal: the pixels it
// must write, against the strip band that the floor writes.
std::string KeyStepCause(int n)
{
    const Row *writes = FindRow(n, kWritesFloorOp), *over = FindRow(n, kStepOverWritesOp);
    auto at = g_writesAt.find(n);
    if (!writes || !over || !writes->platform.ran || at == g_writesAt.end())
        return "";
    char buf[400];
    snprintf(buf, sizeof buf,
             "cause: each step writes its pieces to the window as a host that drew over it must see them, %ld pixels "
             "in %d runs (buttons, track groove, strip), where the step floor writes the strip band, %ld pixels; "
             "those writes alone cost %.2f x the step floor, and the step is %.2f x them",
             at->second.pixels, at->second.rects, at->second.bandPixels, PairRatio(writes->rounds, -1),
             PairRatio(over->rounds, -1));
    return buf;
}

void PrintGoals()
{
    printf("\ngoals (read off, not asserted). NOISY: the figure's two rounds, measured apart in this run, differ by "
           "more than %.0f %% (floor or ratio): on this machine its verdict may be the noise's; run again pinned on "
           "a quiet machine before reading it as a regression.\n",
           kNoise * 100);
    char line[400];
    for (const char *op : {"repaint", "key step", "thumb step"}) {
        double goal = GoalOf(op);
        for (const Row &r : g_rows) {
            if (r.op != op)
                continue;
            if (!r.kb.ran || !r.platform.ran) {
                printf("  N=%-7d %-10s: not measured against the platform\n", r.n, op);
                continue;
            }
            double ratio = PairRatio(r.rounds, -1);
            bool met = ratio <= goal;
            std::string noise = PairVerdictNoise(r, goal);
            snprintf(line, sizeof line,
                     "N=%-7d %-10s: %.2f x its floor (goal %.2f or less) %s; rounds %s, floors %s and %s", r.n, op,
                     ratio, goal, met ? "met" : "NOT met", RoundRatios(r).c_str(), Us(r.rounds.platform[0]).c_str(),
                     Us(r.rounds.platform[1]).c_str());
            printf("  %s%s%s\n", line, noise.empty() ? "" : "; NOISY: ", noise.c_str());
            std::string cause = !met && r.op == "key step" ? KeyStepCause(r.n) : "";
            if (!cause.empty())
                printf("             %s\n", cause.c_str());
            const Row *writes = FindRow(r.n, kWritesFloorOp), *over = FindRow(r.n, kStepOverWritesOp);
            if (!cause.empty())
                snprintf(line, sizeof line,
                         "%s at N=%d (%.2f x its floor; cause: its writes, %.2f x that floor, "
                         "and the step %.2f x them)",
                         op, r.n, ratio, PairRatio(writes->rounds, -1), PairRatio(over->rounds, -1));
            else
                snprintf(line, sizeof line, "%s at N=%d (%.2f x its floor)", op, r.n, ratio);
            if (!met)
                g_notMet.push_back(line);
            if (!noise.empty())
                g_noisy.push_back(std::string(op) + " at N=" + std::to_string(r.n) + ": " + noise);
        }
    }
    for (const Row &r : g_rows) {
        if (r.op == "repaint cold" && r.kb.ran && r.platform.ran)
            printf("  N=%-7d cold      : %.2f x its floor, cold alike (no goal: each repetition after writing %u MB)\n",
                   r.n, PairRatio(r.rounds, -1), static_cast<unsigned>(kColdBytes >> 20));
    }
    for (const char *op : {"repaint", "key step"}) {
        for (const Row &r : g_rows) {
            if (r.op != op)
                continue;
            if (!r.kb.ran || !r.tbRepaint.ran) {
                printf("  N=%-7d %-10s: not measured against the trackbar\n", r.n, op);
                continue;
            }
            bool met = r.kb.median <= r.tbRepaint.median / 2;
            snprintf(line, sizeof line, "N=%-7d %-10s: %.2f x the trackbar's repaint (goal 0.5 or less) %s", r.n, op,
                     r.kb.median / r.tbRepaint.median, met ? "met" : "NOT met");
            printf("  %s\n", line);
            snprintf(line, sizeof line, "%s at N=%d (%.2f x the trackbar's repaint)", op, r.n,
                     r.kb.median / r.tbRepaint.median);
            if (!met)
                g_notMet.push_back(line);
        }
    }
    for (const char *op : {"handover", "add", "delete", "handover menu"}) {
        Fit f = FitSlope(op, -1);
        if (f.sizes < 2) {
            printf("  %-13s: fewer than two sizes measured\n", op);
            continue;
        }
        if (strcmp(op, "handover menu") == 0) {
            printf("  %-13s: %.1f ns per key, least squares over %d sizes (no goal: a menu item per key)\n", op,
                   f.leastSquares, f.sizes);
            continue;
        }
        Fit a = FitSlope(op, 0), b = FitSlope(op, 1);
        bool met = f.median <= kSlopeGoal;
        std::string noise = SlopeNoise(op);
        snprintf(line, sizeof line,
                 "%-13s: %.1f ns per key (goal %.0f or less) %s; median of %d per-size slopes, "
                 "spread %.1f to %.1f; least squares %.1f; rounds %.1f and %.1f",
                 op, f.median, kSlopeGoal, met ? "met" : "NOT met", static_cast<int>(f.slopes.size()), f.lo, f.hi,
                 f.leastSquares, a.median, b.median);
        printf("  %s%s%s\n", line, noise.empty() ? "" : "; NOISY: ", noise.c_str());
        snprintf(line, sizeof line, "%s (%.1f ns per key)", op, f.median);
        if (!met)
            g_notMet.push_back(line);
        if (!noise.empty())
            g_noisy.push_back(std::string(op) + ": " + noise);
    }
    if (g_notMet.empty()) {
        printf("\nverdict: every goal met");
    } else {
        printf("\nverdict: %d goal(s) NOT met:", static_cast<int>(g_notMet.size()));
        for (size_t i = 0; i < g_notMet.size(); i++)
            printf("%s%s", i ? "; " : " ", g_notMet[i].c_str());
    }
    if (g_noisy.empty())
        printf("; no figure noisy (every pair of rounds within %.0f %%)\n", kNoise * 100);
    else
        printf("; %d figure(s) noisy on this machine: %s\n", static_cast<int>(g_noisy.size()),
               [] {
                   std::string all;
                   for (const std::string &s : g_noisy)
                       all += (all.empty() ? "" : "; ") + s;
                   return all;
               }()
                   .c_str());
}

// ---- the published tables ---------------------------------------------------------------------
std::string Md(std::string s)
{
    for (size_t at; (at = s.find(" us")) != std::string::npos;)
        s.replace(at, 3, " \xC2\xB5s");
    return s;
}

std::string MdPair(const Row *r)
{
    if (!r || !r->kb.ran || !r->platform.ran)
        return "- | - | -";
    std::string cell = Md(Us(r->kb)) + " | " + Md(Us(r->platform)) + " | " + RatioText(PairRatio(r->rounds, -1));
    if (r->rounds.platform[1].ran)
        cell += " (" + RatioText(PairRatio(r->rounds, 0)) + ", " + RatioText(PairRatio(r->rounds, 1)) + ")";
    if (!PairVerdictNoise(*r, GoalOf(r->op)).empty())
        cell += " noisy";
    return cell;
}

// The key step's writes: their floor, it against the step floor, and the step against it.
std::string MdWrites(int n)
{
    const Row *w = FindRow(n, kWritesFloorOp), *over = FindRow(n, kStepOverWritesOp);
    if (!w || !over || !w->kb.ran || !w->platform.ran || !over->platform.ran)
        return "- | - | -";
    auto pair = [](const Row *r) {
        std::string cell = RatioText(PairRatio(r->rounds, -1));
        if (r->rounds.platform[1].ran)
            cell += " (" + RatioText(PairRatio(r->rounds, 0)) + ", " + RatioText(PairRatio(r->rounds, 1)) + ")";
        return PairNoise(*r).empty() ? cell : cell + " noisy";
    };
    return Md(Us(w->kb)) + " | " + pair(w) + " | " + pair(over);
}

bool WriteMarkdown(const char *path, const char *wine)
{
    FILE *f = fopen(path, "w");
    if (!f)
        return false;
    fprintf(f,
            "The %d-bit key bar (%s), %d DPI (client %d \xC3\x97 %d), %s, %s mode; each ratio: both rounds "
            "(round 1, round 2).\n\n",
            static_cast<int>(sizeof(void *) * 8), sizeof(void *) == 8 ? "x64" : "x86", g_dpi, g_w, g_h, wine,
            g_opt.quick ? "quick" : "full");
    fprintf(f, "| N | repaint | its floor | ratio | key step | step floor | ratio | its writes' floor | \xC3\xB7 step "
               "floor | key step \xC3\xB7 it | thumb step | step floor | ratio | cold repaint \xC3\xB7 cold floor | "
               "\xC3\xB7 trackbar repaint (repaint, key step) | handover | add | delete |\n");
    fprintf(f, "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<int> sizes;
    for (const Row &r : g_rows) {
        if (sizes.empty() || sizes.back() != r.n)
            sizes.push_back(r.n);
    }
    for (int n : sizes) {
        const Row *rep = FindRow(n, "repaint"), *key = FindRow(n, "key step"), *thumb = FindRow(n, "thumb step");
        const Row *cold = FindRow(n, "repaint cold");
        std::string coldCell = cold ? RatioText(PairRatio(cold->rounds, -1)) : "-";
        std::string tb = rep && key ? Ratio(rep->kb, rep->tbRepaint) + ", " + Ratio(key->kb, key->tbRepaint) : "-";
        if (tb == "-, -")
            tb = "-";
        const Row *h = FindRow(n, "handover"), *a = FindRow(n, "add"), *d = FindRow(n, "delete");
        char nbuf[32];
        snprintf(nbuf, sizeof nbuf, "%d", n);
        std::string nText = nbuf;
        for (int at = static_cast<int>(nText.size()) - 3; at > 0; at -= 3)
            nText.insert(static_cast<size_t>(at), " ");
        fprintf(f, "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", nText.c_str(), MdPair(rep).c_str(),
                MdPair(key).c_str(), MdWrites(n).c_str(), MdPair(thumb).c_str(), coldCell.c_str(), tb.c_str(),
                h ? Md(Us(h->kb)).c_str() : "-", a ? Md(Us(a->kb)).c_str() : "-", d ? Md(Us(d->kb)).c_str() : "-");
    }
    fprintf(f, "\n");
    for (const char *op : {"handover", "add", "delete"}) {
        Fit fit = FitSlope(op, -1), r1 = FitSlope(op, 0), r2 = FitSlope(op, 1);
        if (fit.sizes >= 2)
            fprintf(f,
                    "- %s: %.1f ns per key (median of %d per-size slopes, spread %.1f to %.1f; least squares "
                    "%.1f; rounds %.1f and %.1f)%s\n",
                    op, fit.median, static_cast<int>(fit.slopes.size()), fit.lo, fit.hi, fit.leastSquares, r1.median,
                    r2.median, SlopeNoise(op).empty() ? "" : ", noisy");
    }
    std::string parts;
    for (const PartRow &p : g_parts)
        parts += (parts.empty() ? "" : ", ") + p.name + " " + Md(Us(p.r));
    fprintf(f, "- the step floor's parts, in turn: %s\n", parts.c_str());
    if (!g_mem.empty())
        fprintf(f, "- memory per key bar: %ld bytes of heap, %ld bytes private; %.1f bytes of heap per key\n",
                g_mem.back().barBytes, g_mem.back().barPrivate, g_mem.back().perKey);
    std::string verdict = g_notMet.empty() ? "every goal met" : "NOT met:";
    for (size_t i = 0; i < g_notMet.size(); i++)
        verdict += (i ? "; " : " ") + g_notMet[i];
    fprintf(f, "- verdict: %s\n", verdict.c_str());
    if (g_noisy.empty()) {
        fprintf(f, "- no figure noisy (every pair of rounds within %.0f %%)\n", kNoise * 100);
    } else {
        fprintf(f, "- noisy (rounds more than %.0f %% apart):\n", kNoise * 100);
        for (const std::string &s : g_noisy)
            fprintf(f, "  - %s\n", s.c_str());
    }
    fclose(f);
    return true;
}

bool ParseArgs(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--quick") {
            g_opt.quick = true;
        } else if (a == "--csv" && i + 1 < argc) {
            g_opt.csv = argv[++i];
        } else if (a == "--markdown" && i + 1 < argc) {
            g_opt.markdown = argv[++i];
        } else if (a == "--dpi" && i + 1 < argc) {
            g_opt.dpi = atoi(argv[++i]);
        } else if (a == "--limit" && i + 1 < argc) {
            g_opt.cutLimit = atof(argv[++i]);
        } else if (a == "--budget" && i + 1 < argc) {
            g_opt.runBudget = atof(argv[++i]);
        } else if (a == "--max-n" && i + 1 < argc) {
            int most = atoi(argv[++i]);
            g_opt.sizes.erase(std::remove_if(g_opt.sizes.begin(), g_opt.sizes.end(), [&](int n) { return n > most; }),
                              g_opt.sizes.end());
        } else {
            fprintf(stderr, "usage: kbbench [--quick] [--csv path] [--markdown path] [--dpi N] [--limit seconds] "
                            "[--budget seconds] [--max-n N]\n");
            return false;
        }
    }
    if (g_opt.quick) {
        g_opt.sizes = {10, 100};
        g_opt.reps = 3;
        g_opt.pairReps = 3;
        g_opt.coldReps = 3;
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

    BecomeDpiAware();
    g_dpi = SystemDpi();
    if (g_opt.dpi && g_dpi != g_opt.dpi) {
        fprintf(stderr, "kbbench: the process sees %d DPI, not %d (is the DPI set for this prefix?)\n", g_dpi,
                g_opt.dpi);
        return 1;
    }
    ScaleWindows();

    TovexEntry();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
    if (!InitCommonControlsEx(&icc)) {
        fprintf(stderr, "kbbench: InitCommonControlsEx failed\n");
        return 1;
    }
    g_parent = kbhost::CreateParent("KbBenchParent", ParentProc, "key bar benchmark", g_w + Px(40), Px(240));
    if (!g_parent) {
        fprintf(stderr, "kbbench: no parent window\n");
        return 1;
    }
    RECT client;
    GetClientRect(g_parent, &client);
    if (client.right < g_barX + g_w || client.bottom < g_floorY + g_h) {
        fprintf(stderr,
                "kbbench: the parent's client area is %ld x %ld, too small for the key bars of %d x %d "
                "(a screen too small?)\n",
                client.right, client.bottom, g_w, g_h);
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
    std::string wine = wineVersion ? std::string("Wine ") + wineVersion() : std::string("Windows");
    printf("key bar benchmark: %d x %d at %d DPI, keys at 0, 10, ... up to lastFrame = 10 N; %s mode; display %d bpp; "
           "%s\n",
           g_w, g_h, g_dpi, g_opt.quick ? "quick" : "full", bpp, wine.c_str());
    printf("median of up to %d repetitions per round (%d for the figures in turn with a floor), two rounds; a "
           "repetition over %.1f s ends them; an operation projected over %.0f s is cut; run budget %.0f s\n",
           g_opt.reps, g_opt.pairReps, g_opt.repLimit, g_opt.cutLimit, g_opt.runBudget);
    if (!walked)
        printf("warning: %s; the heap figures miss the global blocks\n", why.c_str());
    fflush(stdout);

    HWND probe = CreateKeyBar();
    if (!probe) {
        fprintf(stderr, "kbbench: no key bar\n");
        return 1;
    }
    Geometry g = QueryGeometry(probe);
    DestroyWindow(probe);
    Pump();
    MeasureParts(g);
    PrintParts();
    fflush(stdout);

    // Round 1: for each size the trackbar, the bare transfer, then the key
    // bar, each in turns of its own.
    struct Round1 {
        int n;
        TrackbarFigures tb;
        Result floor;
        KeyBarFigures kb;
        MemRow mem;
    };
    std::vector<Round1> first;
    for (int n : g_opt.sizes) {
        Round1 r{n, {}, {}, {}, MemRow{n, 0, 0, 0, -1, 0, walked ? "" : "global blocks not walked"}};
        r.tb = MeasureTrackbar(n);
        HWND kb = CreateKeyBar();
        r.floor = MeasureFloor(kb, n);
        DestroyWindow(kb);
        Pump();
        r.kb = MeasureKeyBar(n, &r.mem);
        first.push_back(r);
        printf("round 1: N=%d done at %.1f s\n", n, Elapsed());
        fflush(stdout);
    }
    // Round 2: the key bar's figures again, apart in time from round 1.
    std::vector<KeyBarFigures> second;
    for (int n : g_opt.sizes) {
        second.push_back(MeasureKeyBar(n, nullptr));
        printf("round 2: N=%d done at %.1f s\n", n, Elapsed());
        fflush(stdout);
    }

    std::map<std::string, std::pair<int, double>> prevEdit;
    for (size_t i = 0; i < first.size(); i++) {
        const Round1 &r = first[i];
        const KeyBarFigures &k1 = r.kb, &k2 = second[i];
        int n = r.n;
        g_mem.push_back(r.mem);
        auto add = [&](const char *op, const Result &a, const Result &b, const char *tbOp, const Result &tb, bool edit,
                       const Result &pa = Result{}, const Result &pb = Result{}) {
            Row row{n, op, Combined(a, b), Paired{{a, b}, {pa, pb}}, tbOp, tb, r.tb.repaint, r.floor, Combined(pa, pb)};
            if (edit && row.kb.ran) {
                auto p = prevEdit.find(op);
                row.hasSlope = p != prevEdit.end();
                if (row.hasSlope)
                    row.slopeNs = (row.kb.median - p->second.second) * 1000.0 / (n - p->second.first);
                prevEdit[op] = {n, row.kb.median};
            }
            g_rows.push_back(row);
        };
        add("repaint", k1.repaint, k2.repaint, "repaint", r.tb.repaint, false, k1.repaintFloor, k2.repaintFloor);
        add("repaint cold", k1.coldRepaint, Result{}, "", Result{}, false, k1.coldRepaintFloor);
        g_rows.back().goal = false;
        add("thumb step", k1.thumbStep, k2.thumbStep, "SETPOS + update", r.tb.step, false, k1.thumbStepFloor,
            k2.thumbStepFloor);
        add("key step", k1.keyStep, k2.keyStep, "SETPOS + update", r.tb.step, false, k1.keyStepFloor, k2.keyStepFloor);
        // What the key step's own writes cost the platform, and the step against them: no goal, they
        // name the cause where the step is further from its floor than its goal allows.
        add(kWritesFloorOp, k1.keyWritesFloor, k2.keyWritesFloor, "", Result{}, false, k1.keyStepFloor,
            k2.keyStepFloor);
        g_rows.back().goal = false;
        add(kStepOverWritesOp, k1.keyStep, k2.keyStep, "", Result{}, false, k1.keyWritesFloor, k2.keyWritesFloor);
        g_rows.back().goal = false;
        add("handover", k1.handover, k2.handover, "N x SETTIC", r.tb.tics, true);
        add("add", k1.add, k2.add, "SETTIC + repaint", r.tb.edit, true);
        add("delete", k1.del, k2.del, "SETTIC + repaint", r.tb.edit, true);
        add("handover menu", k1.handoverMenu, Result{}, "N x SETTIC", r.tb.tics, true);
        add("floor", r.floor, Result{}, "", Result{}, false);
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
    if (g_opt.markdown) {
        if (WriteMarkdown(g_opt.markdown, wine.c_str()))
            printf("tables written to %s\n", g_opt.markdown);
        else
            fprintf(stderr, "kbbench: cannot write %s\n", g_opt.markdown);
    }
    DestroyWindow(g_parent);
    Pump();
    FreeFloorPicture();
    return 0;
}

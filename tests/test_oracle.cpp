// The key strip against a reference: the plain per-marker drawing (groove,
// then each marker masked in through a memory DC of its own, the current
// key's last), done here on a copy of the screen with the control's own
// marker and mask bitmaps. After every draw the strip on screen must hold
// exactly the reference's pixels, and nothing outside the pieces a step
// redraws may change.
//
// The reference reads the control's record for the inputs of a draw (the
// marker positions, the current key, the strip's rectangle), so that it
// judges the drawing alone, whatever the model put there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "testhost.h"
#include "../src/core/keybar_int.h"

using namespace kbtest;

namespace {

// ---- pictures ------------------------------------------------------------------
struct Image {
    int w = 0, h = 0;
    std::vector<DWORD> px;      // top-down, 0x00RRGGBB
    DWORD At(int x, int y) const { return px[static_cast<size_t>(y) * w + x] & 0xFFFFFF; }
};

BITMAPINFO TopDown32(int w, int h)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

Image Read(HDC src, int w, int h)
{
    Image im;
    im.w = w;
    im.h = h;
    im.px = kbcap::ReadPixels(src, 0, 0, w, h);
    return im;
}

Image Capture(HWND hwnd)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    HDC hdc = GetDC(hwnd);
    Image im = Read(hdc, rc.right, rc.bottom);
    ReleaseDC(hwnd, hdc);
    return im;
}

// ---- what the control draws from -------------------------------------------------
struct StripInputs {
    bool draws = false;         // a key array and marker positions exist
    bool small = false;
    bool enabled = true;
    RECT strip{}, track{};
    LONG cur = -1;              // the key drawn with the selected marker, or -1
    std::vector<LONG> keyX;
    std::vector<RECT> buttons;
};

const KEYBARSTATE *Record(HWND kb)
{
    return reinterpret_cast<const KEYBARSTATE *>(GetWindowLongPtrA(kb, GWLP_USERDATA));
}

StripInputs Inputs(HWND kb)
{
    StripInputs in;
    const KEYBARSTATE *st = Record(kb);
    in.small = st->isSmall != 0;
    in.enabled = IsWindowEnabled(kb) != 0;
    in.strip = st->rcStrip;
    in.track = st->rcTrack;
    for (const RECT &r : st->btnRect)
        in.buttons.push_back(r);
    const KEYLIST *list = st->keyList;
    in.draws = list && list->keys && st->keyX;
    LONG n = in.draws && list->keyCount > 0 ? list->keyCount : 0;
    in.keyX.assign(st->keyX, st->keyX + n);
    if (in.enabled && st->curKey >= 0 && st->curKey < n)
        in.cur = st->curKey;
    return in;
}

// ---- the reference ---------------------------------------------------------------
struct MarkerSet {
    HBITMAP bmp[4]{};           // selected key, key, outer mask, inner mask
    HDC dc[4]{};
    HGDIOBJ old[4]{};
    MarkerSet(HDC like, bool small)
    {
        static const WORD ids[2][4] = {{207, 208, 205, 206}, {220, 221, 235, 236}};
        HMODULE dll = GetModuleHandleA("tovexgx.dll");
        for (int i = 0; i < 4; i++) {
            bmp[i] = LoadBitmapA(dll, MAKEINTRESOURCEA(ids[small][i]));
            dc[i] = CreateCompatibleDC(like);
            old[i] = SelectObject(dc[i], bmp[i]);
        }
    }
    ~MarkerSet()
    {
        for (int i = 0; i < 4; i++) {
            SelectObject(dc[i], old[i]);
            DeleteDC(dc[i]);
            DeleteObject(bmp[i]);
        }
    }
    bool Loaded() const { return bmp[0] && bmp[1] && bmp[2] && bmp[3]; }
};

void ReferenceGroove(HDC hdc, const RECT &rc)
{
    LONG l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    RECT fill = {l - 6, t, r + 6, b};
    FillRect(hdc, &fill, face);
    DeleteObject(face);
    LONG y = t + (b - t) / 2;
    HPEN grey = CreatePen(PS_SOLID, 1, RGB(0x80, 0x80, 0x80));
    HGDIOBJ old = SelectObject(hdc, grey);
    MoveToEx(hdc, l + 1, y, nullptr);
    LineTo(hdc, r - 1, y);
    SelectObject(hdc, GetStockObject(BLACK_PEN));
    DeleteObject(grey);
    MoveToEx(hdc, l, y - 1, nullptr);
    LineTo(hdc, r, y - 1);
    SetPixel(hdc, l, y, RGB(0, 0, 0));
    SelectObject(hdc, GetStockObject(WHITE_PEN));
    MoveToEx(hdc, l, y + 1, nullptr);
    LineTo(hdc, r, y + 1);
    SetPixel(hdc, r, y, RGB(0xFF, 0xFF, 0xFF));
    SelectObject(hdc, old);
}

// One marker, step by step. The scratch bitmap is reused from marker to
// marker: every step overwrites all of it before it is read, so its pixels
// are those of a fresh one.
void ReferenceMarker(HDC target, HDC scratch, LONG x, LONG y, int h, HDC marker, const MarkerSet &m)
{
    BitBlt(marker, 0, 0, 11, h, m.dc[2], 0, 0, SRCAND);
    BitBlt(scratch, 0, 0, 11, h, target, x, y, SRCCOPY);
    BitBlt(scratch, 0, 0, 11, h, m.dc[3], 0, 0, SRCAND);
    BitBlt(scratch, 0, 0, 11, h, marker, 0, 0, SRCPAINT);
    BitBlt(target, x, y, 11, h, scratch, 0, 0, SRCCOPY);
}

// The strip drawn the plain way over `base`, in a bitmap of the screen's format.
Image Reference(HWND kb, const Image &base, const StripInputs &in)
{
    if (!in.draws)
        return base;
    HDC wdc = GetDC(kb);
    HDC target = CreateCompatibleDC(wdc);
    HBITMAP tbmp = CreateCompatibleBitmap(wdc, base.w, base.h);
    HGDIOBJ told = SelectObject(target, tbmp);
    BITMAPINFO bi = TopDown32(base.w, base.h);
    SetDIBitsToDevice(target, 0, 0, base.w, base.h, 0, 0, 0, base.h, base.px.data(), &bi, DIB_RGB_COLORS);

    int h = in.small ? 9 : 11;
    HDC scratch = CreateCompatibleDC(wdc);
    HBITMAP sbmp = CreateCompatibleBitmap(wdc, 11, h);
    HGDIOBJ sold = SelectObject(scratch, sbmp);
    {
        MarkerSet m(wdc, in.small);
        EXPECT_TRUE(m.Loaded());
        ReferenceGroove(target, in.strip);
        for (LONG i = 0; i < static_cast<LONG>(in.keyX.size()); i++) {
            if (i != in.cur)
                ReferenceMarker(target, scratch, in.keyX[i], in.strip.top, h, m.dc[1], m);
        }
        if (in.cur >= 0)
            ReferenceMarker(target, scratch, in.keyX[in.cur], in.strip.top, h, m.dc[0], m);
    }
    Image out = Read(target, base.w, base.h);
    SelectObject(scratch, sold);
    DeleteObject(sbmp);
    DeleteDC(scratch);
    SelectObject(target, told);
    DeleteObject(tbmp);
    DeleteDC(target);
    ReleaseDC(kb, wdc);
    return out;
}

// ---- comparing ---------------------------------------------------------------------
bool InRect(const RECT &r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

bool InButton(const StripInputs &in, int x, int y)
{
    for (const RECT &r : in.buttons)
        if (InRect(r, x, y))
            return true;
    return false;
}

bool InStripRows(const StripInputs &in, int y) { return y >= in.strip.top && y < in.strip.bottom; }

// The track band: where erasing and drawing the thumb may write.
bool InTrackBand(const StripInputs &in, int y) { return y >= in.track.top && y < in.track.bottom; }

std::string Hex(DWORD c)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%06lx", static_cast<unsigned long>(c));
    return buf;
}

// Pixels that differ, as "(x,y) want/got" for the first few.
template <class Where>
std::string Differences(const Image &want, const Image &got, Where where)
{
    std::string out;
    int count = 0;
    for (int y = 0; y < got.h; y++) {
        for (int x = 0; x < got.w; x++) {
            if (!where(x, y) || want.At(x, y) == got.At(x, y))
                continue;
            if (count++ < 6)
                out += "(" + std::to_string(x) + "," + std::to_string(y) + ") want " + Hex(want.At(x, y)) +
                       " got " + Hex(got.At(x, y)) + "; ";
        }
    }
    if (count)
        out = std::to_string(count) + " pixels differ: " + out;
    return out;
}

// The screen's strip holds what the reference draws over its own result: the
// groove and every marker are where they belong, whatever lay beneath.
void ExpectStripSettled(HWND kb, const std::string &what)
{
    Image now = Capture(kb);
    StripInputs in = Inputs(kb);
    Image want = Reference(kb, now, in);
    EXPECT_EQ("", Differences(want, now, [&](int, int y) { return InStripRows(in, y); })) << what;
}

// A step that redraws the strip: the strip's rows must be the reference drawn
// over the screen as it was before the step (the buttons, which the step may
// redraw too, aside), and every row outside the strip and the track must be
// as it was, buttons aside.
void ExpectStripStep(HWND kb, const std::function<void()> &step, const std::string &what)
{
    Image before = Capture(kb);
    step();
    Image after = Capture(kb);
    StripInputs in = Inputs(kb);
    Image want = Reference(kb, before, in);
    EXPECT_EQ("", Differences(want, after, [&](int x, int y) { return InStripRows(in, y) && !InButton(in, x, y); }))
        << what << ": the strip";
    EXPECT_EQ("", Differences(before, after, [&](int x, int y) {
                  return !InStripRows(in, y) && !InTrackBand(in, y) && !InButton(in, x, y);
              }))
        << what << ": outside the pieces the step redraws";
    ExpectStripSettled(kb, what);
}

void Repaint(HWND kb)
{
    RedrawWindow(kb, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

constexpr WPARAM kAllButtons = 0x1FF;

// The full paint of this key bar with a list without a key array: everything
// but the strip's markers, all buttons disabled. It is what lies beneath the
// strip in every later full paint with the buttons disabled likewise.
Image PaintWithoutStrip(HWND kb, DWORD lastFrame)
{
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(MakeList(lastFrame, {}, Storage::None, 0)));
    SendMessageA(kb, KBM_SETBUTTONSTATE, kAllButtons, 0);
    Repaint(kb);
    return Capture(kb);
}

// A full paint, buttons disabled: the strip's rows, all columns, are the
// reference drawn over the picture without a strip, and every other row but
// the track's is that picture's. The button states are
// then recomputed by a frame change, itself a step that redraws the strip.
void ExpectRepaintExact(HWND kb, const Image &withoutStrip, const std::string &what)
{
    SendMessageA(kb, KBM_SETBUTTONSTATE, kAllButtons, 0);
    Repaint(kb);
    Image now = Capture(kb);
    StripInputs in = Inputs(kb);
    Image want = Reference(kb, withoutStrip, in);
    EXPECT_EQ("", Differences(want, now, [&](int, int y) { return InStripRows(in, y); })) << what;
    EXPECT_EQ("", Differences(withoutStrip, now, [&](int, int y) { return !InStripRows(in, y) && !InTrackBand(in, y); }))
        << what << ": outside the strip and the track";
    DWORD f = static_cast<DWORD>(SendMessageA(kb, KBM_GETFRAME, 0, 0));
    ExpectStripStep(kb, [&] { SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), static_cast<LPARAM>(f)); },
                    what + ", then KBM_SETFRAME " + std::to_string(f));
}

// ---- lists -------------------------------------------------------------------------
enum class Kind { Sparse, Dense, Overlapping, Crowded, Unsorted, BeyondEnd, OneKey, NoKeys };
const char *const kKindNames[] = {"sparse", "dense", "overlapping", "crowded", "unsorted", "beyond-end", "one-key",
                                  "no-keys"};

struct ListPlan {
    DWORD lastFrame = 0;
    std::vector<DWORD> frames;
};

ListPlan PlanList(Kind kind, std::mt19937 &rng)
{
    auto pick = [&](DWORD lo, DWORD hi) { return std::uniform_int_distribution<DWORD>(lo, hi)(rng); };
    ListPlan p;
    auto sortedFrom = [&](int n, DWORD last, DWORD minGap, DWORD maxGap) {
        p.lastFrame = last;
        DWORD f = 0;
        for (int i = 0; i < n && f <= last; i++) {
            p.frames.push_back(f);
            f += pick(minGap, maxGap);
        }
    };
    switch (kind) {
    case Kind::Sparse:      // keys far apart: markers side by side
        sortedFrom(static_cast<int>(pick(2, 30)), pick(100, 2000), 20, 80);
        break;
    case Kind::Dense:       // several keys per pixel
        sortedFrom(static_cast<int>(pick(1500, 4000)), pick(200000, 400000), 30, 120);
        break;
    case Kind::Overlapping: // markers a pixel or two apart
        sortedFrom(static_cast<int>(pick(100, 600)), pick(600, 2000), 1, 3);
        break;
    case Kind::Crowded:     // many keys on few frames of a short range: same x often
        sortedFrom(static_cast<int>(pick(5, 40)), pick(30, 60), 1, 2);
        break;
    case Kind::Unsorted:    // duplicates and any order
        p.lastFrame = pick(50, 3000);
        for (DWORD i = 0, n = pick(5, 300); i < n; i++)
            p.frames.push_back(pick(0, p.lastFrame));
        if (pick(0, 1))
            p.frames.push_back(p.frames.front());
        break;
    case Kind::BeyondEnd:   // frames past lastFrame, the far end included
        p.lastFrame = pick(20, 500);
        for (DWORD i = 0, n = pick(3, 60); i < n; i++)
            p.frames.push_back(pick(0, p.lastFrame + p.lastFrame / 4));
        p.frames.push_back(0xFFFFFFFFu);
        std::sort(p.frames.begin(), p.frames.end());
        break;
    case Kind::OneKey:
        p.lastFrame = pick(1, 500);
        p.frames.push_back(0);
        break;
    case Kind::NoKeys:
        p.lastFrame = pick(1, 500);
        break;
    }
    return p;
}

KEYLIST *Build(const ListPlan &p)
{
    // An empty list still has a key array, so that the strip is drawn.
    KEYLIST *list = MakeList(p.lastFrame, p.frames, Storage::Separate, 0);
    return list;
}

// ---- key bars ------------------------------------------------------------------------
struct Shape {
    DWORD style;
    int w, h;
};

// Both size classes in both layouts, narrow and wide.
const Shape kShapes[] = {
    {0, 1000, 50},           {0, 420, 38},           {KBS_OPENEND, 700, 50},   {KBS_ONEROW, 800, 44},
    {KBS_ONEROW | KBS_OPENEND, 500, 30}, {KBS_LASTKEYFREE, 1000, 40}, {KBS_NOMOVEBUTTONS, 600, 46},
};

// A step of the host or the user that redraws the strip, chosen at random.
void RandomStep(HWND kb, const ListPlan &plan, std::mt19937 &rng, const std::string &where)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const KEYBARSTATE *st = Record(kb);
    std::vector<RECT> shown = LayoutRects(kb);
    shown.pop_back();   // the outline
    int choice = pick(0, 5);
    if (choice == 0 || plan.frames.empty()) {
        // The host sets a frame: on a key or anywhere.
        DWORD f = !plan.frames.empty() && pick(0, 1) ? plan.frames[pick(0, static_cast<int>(plan.frames.size()) - 1)]
                                                     : static_cast<DWORD>(pick(0, static_cast<int>(plan.lastFrame)));
        ExpectStripStep(kb, [&] { SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 1), static_cast<LPARAM>(f)); },
                        where + " KBM_SETFRAME " + std::to_string(f));
        return;
    }
    if (choice <= 2) {
        // A click on one of the shown buttons that is enabled now.
        std::vector<int> enabled;
        for (int i = 0; i < static_cast<int>(shown.size()); i++)
            if (st->btnState[i] > 0)
                enabled.push_back(i);
        if (enabled.empty())
            return;
        int b = enabled[pick(0, static_cast<int>(enabled.size()) - 1)];
        POINT c = Centre(shown[b]);
        ExpectStripStep(kb, [&] { Click(kb, c.x, c.y); }, where + " click on button " + std::to_string(b));
        return;
    }
    if (choice == 3) {
        // A click on the track: the release redraws the strip.
        RECT tr = st->rcTrack;
        int x = pick(tr.left - 6, tr.right + 5), y = (tr.top + tr.bottom) / 2;
        ExpectStripStep(kb, [&] { Click(kb, x, y); }, where + " click on the track at " + std::to_string(x));
        return;
    }
    // A key drag: a press on a marker, a few moves, the release.
    LONG n = st->keyList && st->keyList->keys ? st->keyList->keyCount : 0;
    std::vector<LONG> visible;
    RECT client;
    GetClientRect(kb, &client);
    for (LONG i = 0; i < n; i++)
        if (st->keyX[i] + 5 > 0 && st->keyX[i] + 5 < client.right)
            visible.push_back(i);
    if (visible.empty())
        return;
    LONG k = visible[pick(0, static_cast<int>(visible.size()) - 1)];
    int x = st->keyX[k] + 5, y = st->rcStrip.top + 5;
    SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y));
    bool dragging = GetCapture() == kb;
    for (int m = 0; m < 3 && dragging; m++) {
        int to = x + pick(-60, 60);
        ExpectStripStep(kb, [&] { SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Point(to, y)); },
                        where + " drag step of key " + std::to_string(k) + " to x " + std::to_string(to));
    }
    ExpectStripStep(kb, [&] { SendMessageA(kb, WM_LBUTTONUP, 0, Point(x, y)); },
                    where + " release of the drag of key " + std::to_string(k));
    ClipCursor(nullptr);
}

class Oracle : public ::testing::Test {
protected:
    void SetUp() override { g_rec.Clear(); }
    void TearDown() override { ClipCursor(nullptr); }
    Parent parent{1020, 200};
};

// Seeded random key bars and lists: full paints, host frame changes, button
// steps, track clicks and key drags, enabled and disabled.
TEST_F(Oracle, RandomListsDrawExactlyAsMarkerByMarker)
{
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; round++) {
        std::mt19937 rng(1000 + round);
        const Shape &shape = kShapes[round % (sizeof kShapes / sizeof kShapes[0])];
        Kind kind = static_cast<Kind>(round % 8);
        std::string where = "round " + std::to_string(round) + " (" + kKindNames[static_cast<int>(kind)] + ", " +
                            std::to_string(shape.w) + "x" + std::to_string(shape.h) + ")";
        SCOPED_TRACE(where);
        HWND kb = parent.CreateKeyBar(shape.style, shape.w, shape.h);
        ASSERT_TRUE(kb);
        ListPlan plan = PlanList(kind, rng);
        Image withoutStrip = PaintWithoutStrip(kb, plan.lastFrame);
        SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(Build(plan)));
        UpdateWindow(kb);
        ExpectStripSettled(kb, where + " first paint");
        ExpectRepaintExact(kb, withoutStrip, where + " repaint");

        for (int step = 0; step < 6; step++) {
            RandomStep(kb, plan, rng, where + " step " + std::to_string(step));
            if (::testing::Test::HasFailure())
                break;
        }
        ExpectRepaintExact(kb, withoutStrip, where + " repaint after the steps");

        // Disabled: every key carries the ordinary marker.
        ExpectStripStep(kb, [&] { EnableWindow(kb, FALSE); }, where + " disabling");
        ExpectRepaintExact(kb, withoutStrip, where + " repaint disabled");
        ExpectStripStep(kb, [&] { SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 0); },
                        where + " KBM_SETFRAME while disabled");
        EnableWindow(kb, TRUE);
        ExpectRepaintExact(kb, withoutStrip, where + " repaint enabled again");
        DestroyWindow(kb);
        if (::testing::Test::HasFailure())
            break;
    }
}

// Hand-made strips where the order of drawing decides pixels.
struct StripCase {
    const char *name;
    DWORD lastFrame;
    std::vector<DWORD> frames;
    DWORD curFrame;
    bool enabled;
};

const StripCase kStripCases[] = {
    {"current among others at the same pixel", 100000, {0, 10, 20, 30, 40, 50000, 50010, 50020}, 50010, true},
    {"current at the same pixel, disabled", 100000, {0, 10, 20, 30, 40, 50000, 50010, 50020}, 50010, false},
    {"neighbours one pixel apart both sides of the current", 951, {0, 99, 100, 101, 102, 103, 951}, 101, true},
    {"no current key", 951, {0, 99, 100, 101, 102, 103, 951}, 500, true},
    {"markers at both ends", 100, {0, 1, 99, 100}, 100, true},
    {"duplicates: the first one is current", 200, {0, 50, 50, 50, 20, 50}, 50, true},
};

TEST_F(Oracle, OrderOfOverlappingMarkers)
{
    for (const StripCase &c : kStripCases) {
        SCOPED_TRACE(c.name);
        for (int h : {50, 38}) {
            HWND kb = parent.CreateKeyBar(0, 1000, h);
            Image withoutStrip = PaintWithoutStrip(kb, c.lastFrame);
            SendMessageA(kb, KBM_SETKEYLIST, 0,
                         reinterpret_cast<LPARAM>(MakeList(c.lastFrame, c.frames, Storage::Separate, 0)));
            UpdateWindow(kb);
            if (!c.enabled)
                EnableWindow(kb, FALSE);
            ExpectStripStep(kb, [&] { SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), c.curFrame); },
                            std::string(c.name) + ", KBM_SETFRAME");
            ExpectRepaintExact(kb, withoutStrip, std::string(c.name) + ", repaint");
            DestroyWindow(kb);
        }
    }
}

// Markers of keys past lastFrame lie beyond the creation's width; once the
// window is wider they show, and the strip must draw them all the same, also
// those that straddle the buffer's width.
TEST_F(Oracle, WindowWiderThanAtCreation)
{
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    SetWindowPos(kb, nullptr, 0, 0, 900, 50, SWP_NOMOVE | SWP_NOZORDER);
    Image withoutStrip = PaintWithoutStrip(kb, 100);
    std::vector<DWORD> frames;
    for (DWORD f = 0; f <= 330; f += 1 + f % 3)
        frames.push_back(f);
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(MakeList(100, frames, Storage::Separate, 0)));
    ExpectRepaintExact(kb, withoutStrip, "repaint at 900");
    ExpectStripStep(kb, [&] { SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 150); }, "KBM_SETFRAME 150");
    const KEYBARSTATE *st = Record(kb);
    EXPECT_GT(st->keyX[st->keyList->keyCount - 1], 800) << "markers reach far beyond the creation's width";
}

// A reverse mirrors the marker positions: a middle key past the last one's
// lands left of the client area, with its marker's last column inside it.
TEST_F(Oracle, MarkerPartlyLeftOfTheClientArea)
{
    HWND kb = parent.CreateKeyBar(0, 1000, 50);
    Image withoutStrip = PaintWithoutStrip(kb, 100);
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(MakeList(100, {0, 103, 100}, Storage::Separate, 0)));
    UpdateWindow(kb);
    std::vector<RECT> shown = LayoutRects(kb);
    POINT reverse = Centre(shown[BTN_REVERSE]);
    ExpectStripStep(kb, [&] { Click(kb, reverse.x, reverse.y); }, "reverse");
    const KEYBARSTATE *st = Record(kb);
    ASSERT_EQ(3, st->keyList->keyCount);
    EXPECT_EQ(-10, st->keyX[1]) << "the mirrored marker starts 10 pixels left of the client area";
    ExpectRepaintExact(kb, withoutStrip, "repaint after the reverse");
}

}  // namespace

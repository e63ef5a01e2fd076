// The key bar against a reference: the plain drawing, piece by piece
// straight onto a copy of the screen (background, buttons from their
// images, outline and separator, grooves, thumb, then each marker masked in
// through a memory DC of its own, the current key's last), with the
// control's own images and marker and mask bitmaps. After every draw the
// strip on screen must hold exactly the reference's pixels, nothing outside
// the pieces a step redraws may change, and the whole window must be what
// the plain full paint of the same state draws.
//
// The reference reads the control's record for the inputs of a draw (the
// marker positions, the current key, the rectangles, the button states and
// images), so that it judges the drawing alone, whatever the model put there.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "inject.h"
#include "testhost.h"
#include "../src/core/keybar_int.h"
#include "../src/look/packed_image.h"

using namespace kbtest;

namespace {

// ---- pictures ------------------------------------------------------------------
struct Image {
    int w = 0, h = 0;
    std::vector<DWORD> px;  // top-down, 0x00RRGGBB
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
    bool draws = false;  // a key array and marker positions exist
    bool small = false;
    bool enabled = true;
    RECT strip{}, track{};
    LONG cur = -1;  // the key drawn with the selected marker, or -1
    std::vector<LONG> keyX;
    std::vector<RECT> buttons;
    std::vector<RECT> buttonImages;  // a picture may reach beyond its button's rectangle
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
    for (int i = 0; i < kButtonCount; i++) {
        if (const BITMAPINFOHEADER *image = st->btnDib[i])
            in.buttonImages.push_back(RECT{st->btnRect[i].left, st->btnRect[i].top,
                                           st->btnRect[i].left + image->biWidth,
                                           st->btnRect[i].top + image->biHeight / 3});
    }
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
    HBITMAP bmp[4]{};  // selected key, key, outer mask, inner mask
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

// The groove and every marker, in order, the current key's last. A marker
// drawn again where the one before it was drawn changes nothing, so such
// repeats are passed over: long ascending lists put many in a row.
void ReferenceStrip(HDC target, HDC scratch, const StripInputs &in, int h, const MarkerSet &m)
{
    ReferenceGroove(target, in.strip);
    LONG last = 0;
    bool any = false;
    for (LONG i = 0; i < static_cast<LONG>(in.keyX.size()); i++) {
        if (i == in.cur || (any && in.keyX[i] == last))
            continue;
        ReferenceMarker(target, scratch, in.keyX[i], in.strip.top, h, m.dc[1], m);
        last = in.keyX[i];
        any = true;
    }
    if (in.cur >= 0)
        ReferenceMarker(target, scratch, in.keyX[in.cur], in.strip.top, h, m.dc[0], m);
}

// Draws onto a copy of `base` in a bitmap of the screen's format, given a
// scratch bitmap of one marker and the control's marker and mask bitmaps.
using CopyDraw = std::function<void(HDC target, HDC scratch, int h, const MarkerSet &m)>;
Image DrawOnCopy(HWND kb, const Image &base, bool small, const CopyDraw &draw)
{
    HDC wdc = GetDC(kb);
    HDC target = CreateCompatibleDC(wdc);
    HBITMAP tbmp = CreateCompatibleBitmap(wdc, base.w, base.h);
    HGDIOBJ told = SelectObject(target, tbmp);
    BITMAPINFO bi = TopDown32(base.w, base.h);
    SetDIBitsToDevice(target, 0, 0, base.w, base.h, 0, 0, 0, base.h, base.px.data(), &bi, DIB_RGB_COLORS);

    int h = small ? 9 : 11;
    HDC scratch = CreateCompatibleDC(wdc);
    HBITMAP sbmp = CreateCompatibleBitmap(wdc, 11, h);
    HGDIOBJ sold = SelectObject(scratch, sbmp);
    {
        MarkerSet m(wdc, small);
        EXPECT_TRUE(m.Loaded());
        draw(target, scratch, h, m);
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

// The strip drawn the plain way over `base`.
Image Reference(HWND kb, const Image &base, const StripInputs &in)
{
    if (!in.draws)
        return base;
    return DrawOnCopy(kb, base, in.small, [&](HDC target, HDC scratch, int h, const MarkerSet &m) {
        ReferenceStrip(target, scratch, in, h, m);
    });
}

// One band of a stacked image of the control, one to one at (x, y).
void ReferenceImage(HDC hdc, LONG x, LONG y, const BITMAPINFOHEADER *image, int band, int states)
{
    if (!image)
        return;
    int w = image->biWidth, s = image->biHeight / states;
    int firstRow = states == 3 ? (2 - band) * s : (band == 0 ? s : 0);
    StretchDIBits(hdc, x, y, w, s, 0, firstRow, w, s, ImagePixels(image), reinterpret_cast<const BITMAPINFO *>(image),
                  DIB_RGB_COLORS, SRCCOPY);
}

RECT ImageRect(const RECT &at, const BITMAPINFOHEADER *image, int states)
{
    RECT r = {at.left, at.top, at.left, at.top};
    if (image) {
        r.right = at.left + image->biWidth;
        r.bottom = at.top + image->biHeight / states;
    }
    return r;
}

bool InRectOf(const RECT &r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The pictures of the buttons shown by the key bar's style.
std::vector<RECT> ButtonImages(const KEYBARSTATE *st)
{
    std::vector<RECT> out;
    for (int i = 0; i < ShownButtonCount(st->openEnd, st->noMoveBtns); i++)
        out.push_back(ImageRect(st->btnRect[i], st->btnDib[i], 3));
    return out;
}

// The whole key bar as the plain full paint draws its state: background,
// buttons, outline, separator, grooves, thumb, strip. In the strip's rows,
// beside the groove and off the buttons, a marker is masked in over what
// lay there (`base`), unless the paint starts from the background. Button
// `pressed` shows its pressed band.
Image ReferenceWindow(HWND kb, const Image &base, bool fromBackground, int pressed = -1)
{
    const KEYBARSTATE *st = Record(kb);
    StripInputs in = Inputs(kb);
    HDC wdc = GetDC(kb);
    HDC target = CreateCompatibleDC(wdc);
    HBITMAP tbmp = CreateCompatibleBitmap(wdc, base.w, base.h);
    HGDIOBJ told = SelectObject(target, tbmp);
    RECT all = {0, 0, base.w, base.h};
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(target, &all, face);
    DeleteObject(face);
    Image out;
    if (st->keyList) {
        for (int i = 0; i < ShownButtonCount(st->openEnd, st->noMoveBtns); i++) {
            int band = i == pressed ? 1 : st->btnState[i] > 0 ? 0 : st->btnState[i] == 0 ? 2 : -1;
            if (band >= 0)
                ReferenceImage(target, st->btnRect[i].left, st->btnRect[i].top, st->btnDib[i], band, 3);
        }
        HGDIOBJ oldPen = SelectObject(target, GetStockObject(BLACK_PEN));
        HGDIOBJ oldBrush = SelectObject(target, GetStockObject(HOLLOW_BRUSH));
        Rectangle(target, st->rcFrame.left, st->rcFrame.top, st->rcFrame.right, st->rcFrame.bottom);
        RECT client;
        GetClientRect(kb, &client);
        LONG y = st->oneRow ? client.bottom / 2 - 1 : 2 * (st->isSmall ? 12 : 14);
        MoveToEx(target, 16, y, nullptr);
        LineTo(target, st->rcFrame.right, y);
        SelectObject(target, oldBrush);
        SelectObject(target, oldPen);
        ReferenceGroove(target, st->rcTrack);
        ReferenceGroove(target, st->rcStrip);
        ReferenceImage(target, st->rcThumb.left, st->rcThumb.top, st->thumbDib, 0, 2);
        if (in.draws) {
            Image painted = Read(target, base.w, base.h);
            if (!fromBackground) {
                std::vector<RECT> buttons = ButtonImages(st);
                RECT fill = {st->rcStrip.left - 6, st->rcStrip.top, st->rcStrip.right + 6, st->rcStrip.bottom};
                for (int yy = st->rcStrip.top; yy < st->rcStrip.bottom && yy < base.h; yy++) {
                    for (int x = 0; x < base.w; x++) {
                        bool onButton = false;
                        for (const RECT &b : buttons)
                            onButton = onButton || InRectOf(b, x, yy);
                        if (!InRectOf(fill, x, yy) && !onButton)
                            painted.px[static_cast<size_t>(yy) * base.w + x] =
                                base.px[static_cast<size_t>(yy) * base.w + x];
                    }
                }
            }
            out = Reference(kb, painted, in);
        }
    }
    if (out.px.empty())
        out = Read(target, base.w, base.h);
    SelectObject(target, told);
    DeleteObject(tbmp);
    DeleteDC(target);
    ReleaseDC(kb, wdc);
    return out;
}

// ---- comparing ---------------------------------------------------------------------
bool InRect(const RECT &r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool InButton(const StripInputs &in, int x, int y)
{
    for (const RECT &r : in.buttons)
        if (InRect(r, x, y))
            return true;
    for (const RECT &r : in.buttonImages)
        if (InRect(r, x, y))
            return true;
    return false;
}

bool InStripRows(const StripInputs &in, int y)
{
    return y >= in.strip.top && y < in.strip.bottom;
}

// The track band: where erasing and drawing the thumb may write.
bool InTrackBand(const StripInputs &in, int y)
{
    return y >= in.track.top && y < in.track.bottom;
}

std::string Hex(DWORD c)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%06lx", static_cast<unsigned long>(c));
    return buf;
}

// Pixels that differ, as "(x,y) want/got" for the first few.
template <class Where> std::string Differences(const Image &want, const Image &got, Where where)
{
    std::string out;
    int count = 0;
    for (int y = 0; y < got.h; y++) {
        for (int x = 0; x < got.w; x++) {
            if (!where(x, y) || want.At(x, y) == got.At(x, y))
                continue;
            if (count++ < 6)
                out += "(" + std::to_string(x) + "," + std::to_string(y) + ") want " + Hex(want.At(x, y)) + " got " +
                       Hex(got.At(x, y)) + "; ";
        }
    }
    if (count)
        out = std::to_string(count) + " pixels differ: " + out;
    return out;
}

// Where the order of pieces decides a pixel: a marker reaching into a
// button's picture, or a picture reaching over the outline, a groove or the
// strip, lies over it or under it by which was drawn last.
std::function<bool(int, int)> Judged(HWND kb)
{
    const KEYBARSTATE *st = Record(kb);
    std::vector<RECT> shared;
    StripInputs in = Inputs(kb);
    RECT others[] = {st->rcFrame,
                     {st->rcTrack.left - 6, st->rcTrack.top, st->rcTrack.right + 6, st->rcTrack.bottom},
                     {LONG_MIN / 2, st->rcStrip.top, LONG_MAX / 2, st->rcStrip.bottom}};
    for (const RECT &b : ButtonImages(st)) {
        bool reached = false;
        for (LONG x : in.keyX)
            reached = reached || (x < b.right && x + 11 > b.left && in.strip.top < b.bottom && in.strip.bottom > b.top);
        if (reached)
            shared.push_back(b);
        for (const RECT &o : others) {
            RECT both;
            if (IntersectRect(&both, &b, &o))
                shared.push_back(both);
        }
    }
    return [shared](int x, int y) {
        for (const RECT &b : shared)
            if (InRectOf(b, x, y))
                return false;
        return true;
    };
}

// The reference draws the thumb where the record has it: that must be where
// the frame puts it, or a draw that left the thumb behind would go unseen.
void ExpectThumbAtItsFrame(HWND kb, const std::string &what)
{
    const KEYBARSTATE *st = Record(kb);
    double r = static_cast<double>(st->curFrame) * st->pxPerFrame + 0.5;
    r = r > 1 << 30 ? 1 << 30 : r < -(1 << 30) ? -(1 << 30) : r;
    EXPECT_EQ(st->rcThumb.left, st->rcTrack.left - 6 + static_cast<LONG>(r))
        << what << ": the thumb at frame " << st->curFrame;
}

// The whole window is the plain full paint of the key bar's state, drawn
// over the window as it was before the step.
void ExpectWholeWindow(HWND kb, const Image &before, const std::string &what, bool fromBackground = false,
                       int pressed = -1)
{
    Image now = Capture(kb);
    Image want = ReferenceWindow(kb, before, fromBackground, pressed);
    EXPECT_EQ("", Differences(want, now, Judged(kb))) << what << ": the whole window";
}

// The screen's strip holds what the reference draws over its own result: the
// groove and every marker are where they belong, whatever lay beneath.
// A press or a leave draws a button over whatever marker reaches into its
// picture, with no strip after it: `lenient` leaves such pixels out.
void ExpectStripSettled(HWND kb, const std::string &what, bool lenient = false)
{
    Image now = Capture(kb);
    StripInputs in = Inputs(kb);
    Image want = Reference(kb, now, in);
    auto judged = Judged(kb);
    EXPECT_EQ("",
              Differences(want, now, [&](int x, int y) { return InStripRows(in, y) && (!lenient || judged(x, y)); }))
        << what;
}

// A step that redraws the strip: the strip's rows must be the reference drawn
// over the screen as it was before the step (the buttons, which the step may
// redraw too, aside), and every row outside the strip and the track must be
// as it was, buttons aside.
void ExpectStripStep(HWND kb, const std::function<void()> &step, const std::string &what, bool lenient = false)
{
    Image before = Capture(kb);
    step();
    Image after = Capture(kb);
    StripInputs in = Inputs(kb);
    Image want = Reference(kb, before, in);
    EXPECT_EQ("", Differences(want, after, [&](int x, int y) { return InStripRows(in, y) && !InButton(in, x, y); }))
        << what << ": the strip";
    EXPECT_EQ("", Differences(
                      before, after,
                      [&](int x, int y) { return !InStripRows(in, y) && !InTrackBand(in, y) && !InButton(in, x, y); }))
        << what << ": outside the pieces the step redraws";
    ExpectStripSettled(kb, what, lenient);
    ExpectWholeWindow(kb, before, what);
    ExpectThumbAtItsFrame(kb, what);
}

// A thumb drag step redraws the thumb alone: the track's rows are those of
// the plain full paint, buttons aside, and nothing else changes.
void ExpectThumbStep(HWND kb, const std::function<void()> &step, const std::string &what)
{
    Image before = Capture(kb);
    step();
    Image after = Capture(kb);
    StripInputs in = Inputs(kb);
    Image want = ReferenceWindow(kb, before, false);
    EXPECT_EQ("", Differences(want, after, [&](int x, int y) { return InTrackBand(in, y) && !InButton(in, x, y); }))
        << what << ": the track";
    EXPECT_EQ("", Differences(before, after, [&](int x, int y) { return !InTrackBand(in, y) && !InButton(in, x, y); }))
        << what << ": outside the track";
    ExpectThumbAtItsFrame(kb, what);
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
    EXPECT_EQ("",
              Differences(withoutStrip, now, [&](int, int y) { return !InStripRows(in, y) && !InTrackBand(in, y); }))
        << what << ": outside the strip and the track";
    ExpectWholeWindow(kb, now, what, true);
    DWORD f = static_cast<DWORD>(SendMessageA(kb, KBM_GETFRAME, 0, 0));
    ExpectStripStep(
        kb, [&] { SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), static_cast<LPARAM>(f)); },
        what + ", then KBM_SETFRAME " + std::to_string(f));
}

// ---- lists -------------------------------------------------------------------------
enum class Kind { Sparse, Dense, Overlapping, Crowded, Unsorted, BeyondEnd, OneKey, NoKeys, Huge, HugeNearlySorted };
const char *const kKindNames[] = {"sparse",     "dense",   "overlapping", "crowded", "unsorted",
                                  "beyond-end", "one-key", "no-keys",     "huge",    "huge-nearly-sorted"};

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
    case Kind::Sparse:  // keys far apart: markers side by side
        sortedFrom(static_cast<int>(pick(2, 30)), pick(100, 2000), 20, 80);
        break;
    case Kind::Dense:  // several keys per pixel
        sortedFrom(static_cast<int>(pick(1500, 4000)), pick(200000, 400000), 30, 120);
        break;
    case Kind::Overlapping:  // markers a pixel or two apart
        sortedFrom(static_cast<int>(pick(100, 600)), pick(600, 2000), 1, 3);
        break;
    case Kind::Crowded:  // many keys on few frames of a short range: same x often
        sortedFrom(static_cast<int>(pick(5, 40)), pick(30, 60), 1, 2);
        break;
    case Kind::Unsorted:  // duplicates and any order
        p.lastFrame = pick(50, 3000);
        for (DWORD i = 0, n = pick(5, 300); i < n; i++)
            p.frames.push_back(pick(0, p.lastFrame));
        if (pick(0, 1))
            p.frames.push_back(p.frames.front());
        break;
    case Kind::BeyondEnd:  // frames past lastFrame, the far end included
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
    case Kind::Huge:  // up to a million keys in order, a thousand per pixel
        sortedFrom(static_cast<int>(pick(200000, 1000000)), 0xFFFFFFF0u, 1, 3);
        p.lastFrame = p.frames.back() + pick(0, 100);
        break;
    case Kind::HugeNearlySorted:  // as many, a few out of order
        sortedFrom(static_cast<int>(pick(200000, 1000000)), 0xFFFFFFF0u, 1, 3);
        p.lastFrame = p.frames.back() + pick(0, 100);
        for (int k = 0, swaps = static_cast<int>(pick(1, 20)); k < swaps; k++)
            std::swap(p.frames[pick(1, static_cast<DWORD>(p.frames.size()) - 1)],
                      p.frames[pick(1, static_cast<DWORD>(p.frames.size()) - 1)]);
        break;
    }
    return p;
}

KEYLIST *Build(const ListPlan &p)
{
    // An empty list still has a key array, so that the strip is drawn. Long
    // lists go without values: the drawing does not read them.
    bool values = p.frames.size() < 100000;
    return MakeList(p.lastFrame, p.frames, Storage::Separate, 0, values);
}

// ---- key bars ------------------------------------------------------------------------
struct Shape {
    DWORD style;
    int w, h;
};

// Both size classes in both layouts, narrow and wide.
const Shape kShapes[] = {
    {0, 1000, 50},
    {0, 420, 38},
    {KBS_OPENEND, 700, 50},
    {KBS_ONEROW, 800, 44},
    {KBS_ONEROW | KBS_OPENEND, 500, 30},
    {KBS_LASTKEYFREE, 1000, 40},
    {KBS_NOMOVEBUTTONS, 600, 46},
};

// A step of the host or the user that redraws the strip, chosen at random.
// The first six kinds of step are those of every round; the others (a press
// held on a button, button states, colour changes, thumb drags) join them
// when `all` is set, with the strip judged leniently where a button was drawn
// over a marker.
void RandomStep(HWND kb, const ListPlan &plan, std::mt19937 &rng, const std::string &where, bool all)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const KEYBARSTATE *st = Record(kb);
    std::vector<RECT> shown = LayoutRects(kb);
    shown.pop_back();  // the outline
    int choice = pick(0, all ? 9 : 5);
    const bool lenient = all;
    if (choice == 0 || plan.frames.empty()) {
        // The host sets a frame: on a key or anywhere.
        DWORD f = !plan.frames.empty() && pick(0, 1) ? plan.frames[pick(0, static_cast<int>(plan.frames.size()) - 1)]
                                                     : static_cast<DWORD>(pick(0, static_cast<int>(plan.lastFrame)));
        ExpectStripStep(
            kb, [&] { SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 1), static_cast<LPARAM>(f)); },
            where + " KBM_SETFRAME " + std::to_string(f), lenient);
        return;
    }
    // One of the shown buttons that is enabled now, or -1.
    auto enabledButton = [&] {
        std::vector<int> enabled;
        for (int i = 0; i < static_cast<int>(shown.size()); i++)
            if (st->btnState[i] > 0)
                enabled.push_back(i);
        return enabled.empty() ? -1 : enabled[pick(0, static_cast<int>(enabled.size()) - 1)];
    };
    if (choice <= 2) {
        // A click on one of the shown buttons that is enabled now.
        int b = enabledButton();
        if (b < 0)
            return;
        POINT c = Centre(shown[b]);
        ExpectStripStep(
            kb, [&] { Click(kb, c.x, c.y); }, where + " click on button " + std::to_string(b), lenient);
        return;
    }
    if (choice == 6) {
        // A press held on an enabled button shows it pressed; the release acts.
        int b = enabledButton();
        if (b < 0)
            return;
        POINT c = Centre(shown[b]);
        Image before = Capture(kb);
        SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(c.x, c.y));
        ExpectWholeWindow(kb, before, where + " press held on button " + std::to_string(b), false, b);
        ExpectStripStep(
            kb, [&] { SendMessageA(kb, WM_LBUTTONUP, 0, Point(c.x, c.y)); },
            where + " release on button " + std::to_string(b), lenient);
        return;
    }
    if (choice == 7) {
        WPARAM mask = static_cast<WPARAM>(pick(0, 0x1FF));
        ExpectStripStep(
            kb, [&] { SendMessageA(kb, KBM_SETBUTTONSTATE, mask, 0); },
            where + " KBM_SETBUTTONSTATE " + std::to_string(mask), lenient);
        return;
    }
    if (choice == 8) {
        // The colours stay; the images are recoloured to what they carry and drawn.
        ExpectStripStep(
            kb, [&] { SendMessageA(kb, pick(0, 1) ? WM_SYSCOLORCHANGE : KBM_SYSCOLORCHANGE, 0, 0); },
            where + " colour change", lenient);
        return;
    }
    if (choice == 9) {
        // A thumb drag: a press on the thumb, a few moves, the release.
        RECT th = st->rcThumb;
        int x = (th.left + th.right) / 2, y = (th.top + th.bottom) / 2;
        SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y));
        if (GetCapture() != kb)
            return;
        for (int m = 0; m < 3; m++) {
            int to = x + pick(-200, 200);
            ExpectThumbStep(
                kb, [&] { SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Point(to, y)); },
                where + " thumb drag step to x " + std::to_string(to));
        }
        ExpectStripStep(
            kb, [&] { SendMessageA(kb, WM_LBUTTONUP, 0, Point(x, y)); }, where + " release of the thumb drag", lenient);
        ClipCursor(nullptr);
        return;
    }
    if (choice == 3) {
        // A click on the track: the release redraws the strip.
        RECT tr = st->rcTrack;
        int x = pick(tr.left - 6, tr.right + 5), y = (tr.top + tr.bottom) / 2;
        ExpectStripStep(
            kb, [&] { Click(kb, x, y); }, where + " click on the track at " + std::to_string(x), lenient);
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
        ExpectStripStep(
            kb, [&] { SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Point(to, y)); },
            where + " drag step of key " + std::to_string(k) + " to x " + std::to_string(to), lenient);
    }
    ExpectStripStep(
        kb, [&] { SendMessageA(kb, WM_LBUTTONUP, 0, Point(x, y)); },
        where + " release of the drag of key " + std::to_string(k), lenient);
    ClipCursor(nullptr);
}

// ---- a window the host painted over -------------------------------------------------
// A host may draw over a key bar through GetDC (an overlay, a playhead) and
// rely on the key bar's next draw to restore what that draw draws, and only
// that: each step is checked over a window painted in a colour that no draw
// of the control uses, against its pieces drawn in order straight onto a
// copy of the window as it was.
constexpr COLORREF kHostInk = RGB(0x21, 0x6B, 0x3D);

void PaintOver(HWND kb)
{
    RECT rc;
    GetClientRect(kb, &rc);
    HDC hdc = GetDC(kb);
    HBRUSH ink = CreateSolidBrush(kHostInk);
    FillRect(hdc, &rc, ink);
    DeleteObject(ink);
    ReleaseDC(kb, hdc);
}

// The pieces a step draws, in its order; Released and Pressed name one button.
enum class Draw { EraseThumb, Thumb, Buttons, Strip, Released, Pressed };
struct Drawn {
    Draw what;
    int button = -1;
};
using Draws = std::vector<Drawn>;

const Draws kNothing = {};
const Draws kButtons = {{Draw::Buttons}};
const Draws kFrameSet = {{Draw::EraseThumb}, {Draw::Thumb}, {Draw::Buttons}, {Draw::Strip}};
const Draws kRelease = kFrameSet;  // the release of a track, thumb or key press
const Draws kThumbMove = {{Draw::EraseThumb}, {Draw::Thumb}};
const Draws kKeyDragStep = {{Draw::EraseThumb}, {Draw::Buttons}, {Draw::Thumb}, {Draw::Strip}};
const Draws kRepeatStep = {{Draw::EraseThumb}, {Draw::Thumb}, {Draw::Strip}};
const Draws kDisabling = {{Draw::Buttons}, {Draw::Strip}};
Draws ButtonRelease(int b)
{
    return {{Draw::EraseThumb}, {Draw::Released, b}, {Draw::Buttons}, {Draw::Thumb}, {Draw::Strip}};
}
Draws ButtonPress(int b)
{
    return {{Draw::Pressed, b}};
}
Draws ButtonLeft(int b)
{
    return {{Draw::Released, b}, {Draw::Buttons}};
}

// The pieces drawn over `before`, from the record's state after the step;
// the thumb is erased where it was before it.
Image DrawnOver(HWND kb, const Image &before, const Draws &draws, const RECT &thumbBefore)
{
    const KEYBARSTATE *st = Record(kb);
    StripInputs in = Inputs(kb);
    return DrawOnCopy(kb, before, in.small, [&](HDC target, HDC scratch, int h, const MarkerSet &m) {
        for (const Drawn &d : draws) {
            switch (d.what) {
            case Draw::EraseThumb: {
                HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
                FillRect(target, &thumbBefore, face);
                DeleteObject(face);
                ReferenceGroove(target, st->rcTrack);
                break;
            }
            case Draw::Thumb:
                ReferenceImage(target, st->rcThumb.left, st->rcThumb.top, st->thumbDib, 0, 2);
                break;
            case Draw::Buttons:
                for (int i = 0; i < ShownButtonCount(st->openEnd, st->noMoveBtns); i++) {
                    int band = st->btnState[i] > 0 ? 0 : st->btnState[i] == 0 ? 2 : -1;
                    if (band >= 0)
                        ReferenceImage(target, st->btnRect[i].left, st->btnRect[i].top, st->btnDib[i], band, 3);
                }
                break;
            case Draw::Released:
            case Draw::Pressed:
                ReferenceImage(target, st->btnRect[d.button].left, st->btnRect[d.button].top, st->btnDib[d.button],
                               d.what == Draw::Pressed ? 1 : 0, 3);
                break;
            case Draw::Strip:
                if (in.draws)
                    ReferenceStrip(target, scratch, in, h, m);
                break;
            }
        }
    });
}

// Every device context of the key bar holds what it held at its creation:
// a pen, brush or palette left selected would leak on Windows, where a
// selected object cannot be deleted (Wine defers the delete instead).
void ExpectNothingLeftSelected(HWND kb, const std::string &what)
{
    const KEYBARSTATE *st = Record(kb);
    const MEMBITMAP *dcs[] = {&st->picture.mem, &st->sheet.mem, &st->key, &st->keySel, &st->maskOut, &st->maskIn};
    for (const MEMBITMAP *m : dcs) {
        if (!m->dc)
            continue;
        EXPECT_EQ(GetCurrentObject(m->dc, OBJ_PEN), GetStockObject(BLACK_PEN)) << what << ": a pen left selected";
        EXPECT_EQ(GetCurrentObject(m->dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH)) << what << ": a brush left selected";
        EXPECT_EQ(GetCurrentObject(m->dc, OBJ_PAL), GetStockObject(DEFAULT_PALETTE))
            << what << ": a palette left selected";
        EXPECT_EQ(GetCurrentObject(m->dc, OBJ_BITMAP), m->bmp) << what << ": a bitmap left selected";
        HRGN clip = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(GetClipRgn(m->dc, clip), 0) << what << ": a clip left behind";
        DeleteObject(clip);
    }
}

// The step over a window the host painted: exactly the pieces it draws
// change the window, everything else stays painted over. Every step here
// notifies, if at all, after all its draws: a parent that reads the window
// in its handler finds them there already.
void ExpectOverdrawnStep(HWND kb, const std::function<void()> &step, const Draws &draws, const std::string &what)
{
    PaintOver(kb);
    Image before = Capture(kb);
    RECT thumb = Record(kb)->rcThumb;
    std::vector<Image> inHandler;
    g_rec.onNotify = [&](const Notification &) { inHandler.push_back(Capture(kb)); };
    step();
    g_rec.onNotify = nullptr;
    Image after = Capture(kb);
    Image want = DrawnOver(kb, before, draws, thumb);
    EXPECT_EQ("", Differences(want, after, [](int, int) { return true; })) << what << ", over a painted window";
    for (const Image &seen : inHandler)
        EXPECT_EQ("", Differences(after, seen, [](int, int) { return true; })) << what << ", inside the notification";
    ExpectNothingLeftSelected(kb, what);
}

// Every path that draws, and some that draw nothing, once each, over a
// painted window. A notification's handler sees the draws that came before it.
void OverdrawnPaths(HWND kb, const ListPlan &plan, std::mt19937 &rng, const std::string &where)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const KEYBARSTATE *st = Record(kb);
    std::vector<RECT> shown = LayoutRects(kb);
    shown.pop_back();  // the outline
    auto frame = [&] {
        return !plan.frames.empty() && pick(0, 1) ? plan.frames[pick(0, static_cast<int>(plan.frames.size()) - 1)]
                                                  : static_cast<DWORD>(pick(0, static_cast<int>(plan.lastFrame)));
    };
    for (int round = 0; round < 2; round++) {
        std::string at = where + " pass " + std::to_string(round) + ": ";
        WPARAM mask = static_cast<WPARAM>(pick(0, 0x1FF));
        for (LPARAM state : {0, 1})
            ExpectOverdrawnStep(
                kb, [&] { SendMessageA(kb, KBM_SETBUTTONSTATE, mask, state); }, kButtons,
                at + "KBM_SETBUTTONSTATE " + std::to_string(mask) + ", " + std::to_string(state));
        ExpectOverdrawnStep(
            kb, [&] { SendMessageA(kb, KBM_SYSCOLORCHANGE, 0, 0); }, kButtons, at + "KBM_SYSCOLORCHANGE");
        ExpectOverdrawnStep(
            kb, [&] { SendMessageA(kb, WM_SYSCOLORCHANGE, 0, 0); }, kButtons, at + "WM_SYSCOLORCHANGE");
        DWORD f = frame();
        ExpectOverdrawnStep(
            kb, [&] { SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), static_cast<LPARAM>(f)); }, kFrameSet,
            at + "KBM_SETFRAME " + std::to_string(f));
        ExpectOverdrawnStep(
            kb, [&] { SendMessageA(kb, KBM_SETFRAME, 0, static_cast<LPARAM>(frame())); }, kNothing,
            at + "KBM_SETFRAME without redraw");
        SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), static_cast<LPARAM>(f));
        // With notify: the parent's handler finds the draws on the window.
        if (!st->openEnd) {
            f = frame();
            std::string inHandler;
            int heard = 0;
            PaintOver(kb);
            Image before = Capture(kb);
            RECT thumb = st->rcThumb;
            g_rec.onNotify = [&](const Notification &) {
                if (heard++)
                    return;
                inHandler =
                    Differences(DrawnOver(kb, before, kFrameSet, thumb), Capture(kb), [](int, int) { return true; });
            };
            SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 1), static_cast<LPARAM>(f));
            g_rec.onNotify = nullptr;
            EXPECT_EQ(1, heard) << at;
            EXPECT_EQ("", inHandler) << at << "KBM_SETFRAME " << f << " with notify, inside KBN_CHANGED";
        }
        ExpectOverdrawnStep(
            kb, [&] { SendMessageA(kb, KBM_SETKEYFIELD, MAKEWPARAM(0, 0), 0); }, kNothing, at + "KBM_SETKEYFIELD");

        // Each enabled button clicked: pressed at the press, the step at the release.
        for (int b = 0; b < static_cast<int>(shown.size()); b++) {
            if (st->btnState[b] <= 0)
                continue;
            POINT c = Centre(shown[b]);
            std::string name = at + "button " + std::to_string(b);
            ExpectOverdrawnStep(
                kb, [&] { SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(c.x, c.y)); }, ButtonPress(b),
                name + " pressed");
            ExpectOverdrawnStep(
                kb, [&] { SendMessageA(kb, WM_LBUTTONUP, 0, Point(c.x, c.y)); }, ButtonRelease(b), name + " released");
            ClipCursor(nullptr);
        }
        // A repeating frame button: the repeat's step, then a leave.
        int repeating = st->btnState[BTN_NEXTFRAME] > 0   ? BTN_NEXTFRAME
                        : st->btnState[BTN_PREVFRAME] > 0 ? BTN_PREVFRAME
                                                          : -1;
        if (repeating >= 0) {
            POINT c = Centre(shown[repeating]);
            std::string name = at + "repeat of button " + std::to_string(repeating);
            SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(c.x, c.y));
            ExpectOverdrawnStep(
                kb, [&] { SendMessageA(kb, WM_TIMER, IDT_REPEATDELAY, 0); }, kNothing, name + ", delay");
            ExpectOverdrawnStep(
                kb, [&] { SendMessageA(kb, WM_TIMER, IDT_REPEAT, 0); }, kRepeatStep, name + ", step");
            ExpectOverdrawnStep(
                kb, [&] { SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Point(-50, -50)); }, ButtonLeft(repeating),
                name + ", left");
            SendMessageA(kb, WM_LBUTTONUP, 0, Point(-50, -50));
        }
        // The track off the thumb: nothing at the press, the frame at the release.
        RECT tr = st->rcTrack;
        int y = (tr.top + tr.bottom) / 2;
        int x = st->rcThumb.left > (tr.left + tr.right) / 2 ? tr.left + 2 : tr.right - 2;
        ExpectOverdrawnStep(
            kb, [&] { SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y)); }, kNothing, at + "track pressed");
        ExpectOverdrawnStep(
            kb, [&] { SendMessageA(kb, WM_LBUTTONUP, 0, Point(x, y)); }, kRelease, at + "track released");
        // A thumb drag: moves that change the frame erase and draw the thumb alone.
        RECT th = st->rcThumb;
        x = (th.left + th.right) / 2;
        y = (th.top + th.bottom) / 2;
        ExpectOverdrawnStep(
            kb, [&] { SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y)); }, kNothing, at + "thumb pressed");
        for (int m = 0; m < 3 && GetCapture() == kb; m++) {
            int to = x + pick(-200, 200);
            DWORD was = st->curFrame;
            PaintOver(kb);
            Image before = Capture(kb);
            RECT thumb = st->rcThumb;
            SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Point(to, y));
            EXPECT_EQ("", Differences(DrawnOver(kb, before, st->curFrame != was ? kThumbMove : kNothing, thumb),
                                      Capture(kb), [](int, int) { return true; }))
                << at << "thumb drag to x " << to << ", over a painted window";
        }
        ExpectOverdrawnStep(
            kb, [&] { SendMessageA(kb, WM_LBUTTONUP, 0, Point(x, y)); }, kRelease, at + "thumb released");
        ClipCursor(nullptr);
        // A key drag: nothing at the press, each step and the release draw.
        LONG n = st->keyList && st->keyList->keys ? st->keyList->keyCount : 0;
        RECT client;
        GetClientRect(kb, &client);
        std::vector<LONG> visible;
        for (LONG i = 0; i < n; i++)
            if (st->keyX[i] + 5 > tr.left && st->keyX[i] + 5 < tr.right)
                visible.push_back(i);
        if (!visible.empty()) {
            LONG k = visible[pick(0, static_cast<int>(visible.size()) - 1)];
            x = st->keyX[k] + 5;
            y = st->rcStrip.top + 5;
            std::string name = at + "key " + std::to_string(k);
            ExpectOverdrawnStep(
                kb, [&] { SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y)); }, kNothing, name + " pressed");
            for (int m = 0; m < 2 && GetCapture() == kb; m++) {
                int to = x + pick(-60, 60);
                ExpectOverdrawnStep(
                    kb, [&] { SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Point(to, y)); }, kKeyDragStep,
                    name + " dragged to x " + std::to_string(to));
            }
            ExpectOverdrawnStep(
                kb, [&] { SendMessageA(kb, WM_LBUTTONUP, 0, Point(x, y)); }, kRelease, name + " released");
            ClipCursor(nullptr);
        }
        // A press on nothing (the top left corner) draws nothing.
        ExpectOverdrawnStep(
            kb, [&] { Click(kb, 5, 2); }, kNothing, at + "click on nothing");
    }
    // Disabled: the buttons grey and the strip draws every key alike; enabled
    // again with keys handed over, nothing is drawn.
    ExpectOverdrawnStep(
        kb, [&] { EnableWindow(kb, FALSE); }, kDisabling, where + " disabling");
    bool enablingDraws = !st->hadKeys && st->keyList && st->keyList->lastFrame != 0;
    ExpectOverdrawnStep(
        kb, [&] { EnableWindow(kb, TRUE); }, enablingDraws ? kButtons : kNothing, where + " enabling");
}

class Oracle : public ::testing::Test {
protected:
    void SetUp() override { g_rec.Clear(); }
    void TearDown() override { ClipCursor(nullptr); }
    Parent parent{1020, 200};
};

// One key bar of the shape, one list of the kind, a few random steps, each
// path checked against the reference.
void RandomRound(Parent &parent, int round, const Shape &shape, Kind kind, int steps, bool all)
{
    {
        std::mt19937 rng(1000 + round);
        std::string where = "round " + std::to_string(round) + " (" + kKindNames[static_cast<int>(kind)] + ", " +
                            std::to_string(shape.w) + "x" + std::to_string(shape.h) + ")";
        SCOPED_TRACE(where);
        HWND kb = parent.CreateKeyBar(shape.style, shape.w, shape.h);
        ASSERT_TRUE(kb);
        ListPlan plan = PlanList(kind, rng);
        Image withoutStrip = PaintWithoutStrip(kb, plan.lastFrame);
        Image before = Capture(kb);
        SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(Build(plan)));
        UpdateWindow(kb);
        ExpectStripSettled(kb, where + " first paint");
        ExpectWholeWindow(kb, before, where + " first paint", true);
        ExpectRepaintExact(kb, withoutStrip, where + " repaint");

        for (int step = 0; step < steps; step++) {
            RandomStep(kb, plan, rng, where + " step " + std::to_string(step), all);
            if (::testing::Test::HasFailure())
                break;
        }
        ExpectRepaintExact(kb, withoutStrip, where + " repaint after the steps");

        // Disabled: every key carries the ordinary marker.
        ExpectStripStep(
            kb, [&] { EnableWindow(kb, FALSE); }, where + " disabling");
        ExpectRepaintExact(kb, withoutStrip, where + " repaint disabled");
        ExpectStripStep(
            kb, [&] { SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 0); }, where + " KBM_SETFRAME while disabled");
        // Enabling redraws no strip: the current key keeps its ordinary marker until the next draw.
        EnableWindow(kb, TRUE);
        ExpectRepaintExact(kb, withoutStrip, where + " repaint enabled again");
        DestroyWindow(kb);
    }
}

// Seeded random key bars and lists: full paints, host frame changes, button
// steps, track clicks and key drags, enabled and disabled.
TEST_F(Oracle, RandomListsDrawExactlyAsMarkerByMarker)
{
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds && !HasFailure(); round++)
        RandomRound(parent, round, kShapes[round % (sizeof kShapes / sizeof kShapes[0])], static_cast<Kind>(round % 8),
                    6, false);
}

// Every path that draws, the whole window checked after each: as above, and
// presses held on buttons, button states, colour changes and thumb drags.
TEST_F(Oracle, EveryPathDrawsTheWholeWindowAsThePlainPaint)
{
    constexpr int kRounds = 24;
    for (int round = 0; round < kRounds && !HasFailure(); round++)
        RandomRound(parent, 200 + round, kShapes[round % (sizeof kShapes / sizeof kShapes[0])],
                    static_cast<Kind>(round % 8), 8, true);
}

// Up to a million keys, in order and a few out of it, in both size classes.
TEST_F(Oracle, LongListsDrawExactlyAsMarkerByMarker)
{
    const Shape shapes[] = {{0, 1000, 50}, {0, 600, 38}, {KBS_ONEROW, 900, 44}, {0, 1000, 50}};
    for (int round = 0; round < 4 && !HasFailure(); round++)
        RandomRound(parent, 100 + round, shapes[round], round % 2 ? Kind::HugeNearlySorted : Kind::Huge, 4, true);
}

// One key bar over a window the host paints before every step: every path once
// or twice, then a full paint that restores everything.
void OverdrawnRound(Parent &parent, const std::string &where, const Shape &shape, const ListPlan &plan,
                    std::mt19937 &rng)
{
    SCOPED_TRACE(where);
    HWND kb = parent.CreateKeyBar(shape.style, shape.w, shape.h);
    ASSERT_TRUE(kb);
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(Build(plan)));
    UpdateWindow(kb);
    ExpectNothingLeftSelected(kb, where + " first paint");
    OverdrawnPaths(kb, plan, rng, where);
    PaintOver(kb);
    Image before = Capture(kb);
    Repaint(kb);
    ExpectWholeWindow(kb, before, where + " repaint over a painted window", true);
    ExpectNothingLeftSelected(kb, where + " repaint");
    DestroyWindow(kb);
}

TEST_F(Oracle, OverdrawnWindowGetsExactlyWhatEachDrawDraws)
{
    constexpr int kRounds = 14;
    for (int round = 0; round < kRounds && !HasFailure(); round++) {
        std::mt19937 rng(3000 + round);
        Kind kind = static_cast<Kind>(round % 8);
        const Shape &shape = kShapes[round % (sizeof kShapes / sizeof kShapes[0])];
        std::string where = "round " + std::to_string(round) + " (" + kKindNames[static_cast<int>(kind)] + ", " +
                            std::to_string(shape.w) + "x" + std::to_string(shape.h) + ")";
        OverdrawnRound(parent, where, shape, PlanList(kind, rng), rng);
    }
}

// Markers reaching beyond the strip's groove: a key at lastFrame, whose tip
// lies right of it, keys past lastFrame, and a reverse that mirrors one left
// of the client area. Beside the groove a marker writes its diamond only.
TEST_F(Oracle, OverdrawnWindowBesideTheGroove)
{
    const ListPlan plans[] = {{100, {0, 1, 99, 100}}, {100, {0, 103, 100}}, {50, {0, 20, 50, 52, 60, 75}}};
    const Shape shapes[] = {{0, 1000, 50}, {0, 420, 38}, {KBS_ONEROW, 800, 44}};
    int round = 0;
    for (const ListPlan &plan : plans) {
        for (const Shape &shape : shapes) {
            std::mt19937 rng(4000 + round);
            OverdrawnRound(parent, "beside the groove, case " + std::to_string(round++), shape, plan, rng);
        }
    }
}

// Below true colour the picture is a bitmap of the display's format and the
// markers go in one by one through a memory DC of their own. The display
// here is true colour: the control is told another depth where it asks.

TEST_F(Oracle, DisplaysBelowTrueColourDrawEveryMarkerColumn)
{
    const Shape shapes[] = {{0, 1000, 50}, {0, 420, 38}, {KBS_ONEROW | KBS_OPENEND, 500, 30}};
    const std::vector<DWORD> frames = {0, 1, 30, 31, 60, 99, 100};
    for (int bits : {16, 8}) {
        DisplayDepth depth(bits);
        ASSERT_TRUE(depth.ok());
        int round = 0;
        for (const Shape &shape : shapes) {
            std::string where =
                std::to_string(bits) + " bits, " + std::to_string(shape.w) + "x" + std::to_string(shape.h);
            SCOPED_TRACE(where);
            HWND kb = parent.CreateKeyBar(shape.style, shape.w, shape.h);
            ASSERT_TRUE(kb);
            ASSERT_EQ(bits, Record(kb)->displayBits);
            EXPECT_EQ(nullptr, Record(kb)->picture.pixels) << "the picture has the display's format";
            Image withoutStrip = PaintWithoutStrip(kb, 100);
            SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(MakeList(100, frames, Storage::Separate, 0)));
            UpdateWindow(kb);
            ExpectRepaintExact(kb, withoutStrip, where + " repaint");
            for (DWORD f : {100u, 31u, 0u})
                ExpectStripStep(
                    kb, [&] { SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), f); },
                    where + " KBM_SETFRAME " + std::to_string(f));
            DestroyWindow(kb);
            std::mt19937 rng(5000 + round++);
            OverdrawnRound(parent, where + " over a painted window", shape, ListPlan{100, frames}, rng);
        }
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
            ExpectStripStep(
                kb, [&] { SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), c.curFrame); },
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
    ExpectStripStep(
        kb, [&] { SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 150); }, "KBM_SETFRAME 150");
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
    ExpectStripStep(
        kb, [&] { Click(kb, reverse.x, reverse.y); }, "reverse");
    const KEYBARSTATE *st = Record(kb);
    ASSERT_EQ(3, st->keyList->keyCount);
    EXPECT_EQ(-10, st->keyX[1]) << "the mirrored marker starts 10 pixels left of the client area";
    ExpectRepaintExact(kb, withoutStrip, "repaint after the reverse");
}

// A paint of part of the window, as uncovering it asks for: inside the
// update region the plain full paint, outside it nothing changes, and the
// draws after it go on from what the window shows. A button held outside
// the region is drawn pressed until its release draws it as its state says.
struct PartialCase {
    const char *name;
    std::vector<RECT> parts;  // in a key bar of 1000 x h; h - 1 stands for the last row
    int held;
};

const PartialCase kPartialCases[] = {
    {"three pieces, add held", {{100, 0, 300, -1}, {500, 20, 700, 40}, {0, 30, 40, -1}}, BTN_ADDKEY},
    // A box that starts away from the corner, off the diagonal: the picture's
    // pixels come from where they go.
    {"one piece off the corner, next frame held", {{240, 17, 420, -3}}, BTN_NEXTFRAME},
    {"two pieces apart, previous frame held", {{300, 3, 330, 33}, {610, 26, 800, -1}}, BTN_PREVFRAME},
};

TEST_F(Oracle, PaintOfPartOfTheWindow)
{
    for (const PartialCase &c : kPartialCases) {
        for (int h : {50, 38}) {
            SCOPED_TRACE(std::string(c.name) + ", height " + std::to_string(h));
            HWND kb = parent.CreateKeyBar(0, 1000, h);
            std::vector<DWORD> frames;
            for (DWORD f = 0; f < 3000; f += 7)
                frames.push_back(f);
            SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(MakeList(3000, frames, Storage::Separate, 0)));
            UpdateWindow(kb);
            SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 700);
            // The press leaves a button drawn pressed, which a full paint would not.
            std::vector<RECT> shown = LayoutRects(kb);
            POINT at = Centre(shown[c.held]);
            SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(at.x, at.y));
            Image before = Capture(kb);
            std::vector<RECT> parts = c.parts;
            for (RECT &r : parts) {
                if (r.bottom < 0)
                    r.bottom += h + 1;
                InvalidateRect(kb, &r, TRUE);
            }
            UpdateWindow(kb);
            Image after = Capture(kb);
            Image want = ReferenceWindow(kb, before, true, c.held);
            auto inside = [&](int x, int y) {
                for (const RECT &r : parts)
                    if (InRectOf(r, x, y))
                        return true;
                return false;
            };
            auto judged = Judged(kb);
            EXPECT_EQ("", Differences(want, after, [&](int x, int y) { return inside(x, y) && judged(x, y); }))
                << "inside the update region";
            EXPECT_EQ("", Differences(before, after, [&](int x, int y) { return !inside(x, y); }))
                << "outside the update region";
            ExpectStripStep(
                kb, [&] { SendMessageA(kb, WM_LBUTTONUP, 0, Point(at.x, at.y)); }, "the release after");
            ExpectStripStep(
                kb, [&] { SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 1500); }, "a frame set after");
            // Again, the release over a window the host painted.
            SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(at.x, at.y));
            for (const RECT &r : parts)
                InvalidateRect(kb, &r, TRUE);
            UpdateWindow(kb);
            ExpectOverdrawnStep(
                kb, [&] { SendMessageA(kb, WM_LBUTTONUP, 0, Point(at.x, at.y)); }, ButtonRelease(c.held),
                "the release after, over a painted window");
            DestroyWindow(kb);
        }
    }
}

// The tip of a marker at lastFrame lies right of the strip's groove, which
// the strip's draw does not fill: when the marker moves or goes, the tip
// stays until the next full paint, which clears it, however many paints
// (whole or partial) and draws come between.
TEST_F(Oracle, TipBesideTheGrooveGoesAtTheNextFullPaint)
{
    for (int h : {50, 38}) {
        SCOPED_TRACE("height " + std::to_string(h));
        // The buttons move and delete a key at lastFrame only in this mode.
        HWND kb = parent.CreateKeyBar(KBS_OPENEND, 1000, h);
        Image withoutStrip = PaintWithoutStrip(kb, 100);
        SendMessageA(kb, KBM_SETKEYLIST, 0,
                     reinterpret_cast<LPARAM>(MakeList(100, {0, 50, 100}, Storage::Separate, 0)));
        UpdateWindow(kb);
        const KEYBARSTATE *st = Record(kb);
        std::vector<RECT> shown = LayoutRects(kb);
        POINT left = Centre(shown[6]), right = Centre(shown[7]), del = Centre(shown[BTN_DELKEY]);
        int tipX = st->rcStrip.right + 6, tipY = st->rcStrip.top + (h == 50 ? 11 : 9) / 2;
        COLORREF face = GetSysColor(COLOR_BTNFACE);
        auto tip = [&] { return Pixel(kb, tipX, tipY); };
        ASSERT_EQ(tipX, st->keyX[2] + 10) << "the marker at lastFrame ends one column right of the groove's fill";

        ExpectStripStep(
            kb, [&] { SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 100); }, "KBM_SETFRAME 100");
        EXPECT_NE(face, tip()) << "the tip is drawn";
        ExpectStripStep(
            kb, [&] { Click(kb, left.x, left.y); }, "move left");
        ASSERT_EQ(99u, st->keyList->keys[2].frame);
        EXPECT_NE(face, tip()) << "the tip stays until the next full paint";
        // A paint of a part elsewhere leaves it too.
        RECT elsewhere = {100, 0, 400, h};
        InvalidateRect(kb, &elsewhere, TRUE);
        UpdateWindow(kb);
        EXPECT_NE(face, tip()) << "a paint elsewhere leaves it";
        ExpectRepaintExact(kb, withoutStrip, "full paint after the move");
        EXPECT_EQ(face, tip()) << "the full paint clears it";

        for (int round = 0; round < 3; round++) {
            std::string r = "round " + std::to_string(round);
            ExpectStripStep(
                kb, [&] { Click(kb, right.x, right.y); }, r + ": back to lastFrame");
            EXPECT_NE(face, tip()) << r;
            ExpectRepaintExact(kb, withoutStrip, r + ": full paint at lastFrame");
            EXPECT_NE(face, tip()) << r << ": a full paint draws it";
            if (round < 2) {
                ExpectStripStep(
                    kb, [&] { Click(kb, left.x, left.y); }, r + ": move left");
                ExpectRepaintExact(kb, withoutStrip, r + ": full paint after the move");
                EXPECT_EQ(face, tip()) << r;
                Repaint(kb);
                EXPECT_EQ(face, tip()) << r << ": a second full paint";
            }
        }
        // Deleted: the same.
        ExpectStripStep(
            kb, [&] { Click(kb, del.x, del.y); }, "delete at lastFrame");
        ASSERT_EQ(2, st->keyList->keyCount);
        EXPECT_NE(face, tip()) << "the deleted marker's tip stays until the next full paint";
        RECT part = {500, 0, 1000, h};
        InvalidateRect(kb, &part, TRUE);
        UpdateWindow(kb);
        ExpectRepaintExact(kb, withoutStrip, "full paint after the delete");
        EXPECT_EQ(face, tip());
        DestroyWindow(kb);
    }
}

// A reverse moves every marker: the strip's draw covers all of them, also
// those far from any other piece.
TEST_F(Oracle, ReverseRedrawsEveryMovedMarker)
{
    for (int h : {50, 38}) {
        SCOPED_TRACE("height " + std::to_string(h));
        HWND kb = parent.CreateKeyBar(0, 1000, h);
        Image withoutStrip = PaintWithoutStrip(kb, 100);
        SendMessageA(kb, KBM_SETKEYLIST, 0,
                     reinterpret_cast<LPARAM>(MakeList(100, {0, 10, 30, 38, 100}, Storage::Separate, 0)));
        UpdateWindow(kb);
        std::vector<RECT> shown = LayoutRects(kb);
        POINT reverse = Centre(shown[BTN_REVERSE]);
        SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 30);
        ExpectStripStep(
            kb, [&] { Click(kb, reverse.x, reverse.y); }, "reverse");
        EXPECT_EQ((std::vector<DWORD>{0, 62, 70, 90, 100}), Frames(Record(kb)->keyList));
        Draws click = ButtonPress(BTN_REVERSE);
        for (const Drawn &d : ButtonRelease(BTN_REVERSE))
            click.push_back(d);
        ExpectOverdrawnStep(
            kb, [&] { Click(kb, reverse.x, reverse.y); }, click, "reverse again");
        ExpectRepaintExact(kb, withoutStrip, "repaint after the reverses");
        DestroyWindow(kb);
    }
}

}  // namespace

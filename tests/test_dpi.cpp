// The key bar at the screen's DPI. The same program runs at 96 DPI in the
// build's prefix and at 120, 144, 192 and 288 DPI in prefixes of their own
// (KEYBAR_DPI, tests/CMakeLists.txt): layout, pictures, hit areas and the
// mapping at the scale that DPI gives, a repaint against a plain full
// paint, and a change of DPI sent to the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "access.h"
#include "capture.h"
#include "kbprobe.h"
#include "layoutcases.h"
#include "inject.h"
#include "picture.h"
#include "pressfixture.h"
#include "testhost.h"
#include "../src/look/packed_image.h"

using namespace kbtest;
using kbprobe::State;

namespace {

#ifndef WM_DPICHANGED_AFTERPARENT
#define WM_DPICHANGED_AFTERPARENT 0x02E3
#endif

// ---- the scale, as the reference states it -----------------------------------------
// Scales in quarters: 4 (1), 5 (1.25), 6 (1.5), 8 (2), 12 (3).
struct Measures {
    int quarters;
    int line, markerW, markerH, markerHSmall, offset, buttonW, normalFrom;
    int fitDefault, fitOneRow;  // the smallest heights the scale's layout fits
};
const Measures kMeasures[] = {
    {4, 1, 11, 11, 9, 6, 16, 43, 37, 24},      {5, 1, 14, 14, 11, 8, 20, 54, 46, 30},
    {6, 2, 16, 16, 13, 9, 24, 65, 56, 36},     {8, 2, 22, 22, 18, 12, 32, 86, 74, 48},
    {12, 3, 33, 33, 27, 18, 48, 129, 111, 72},
};

const Measures &At(int quarters)
{
    for (const Measures &m : kMeasures)
        if (m.quarters == quarters)
            return m;
    ADD_FAILURE() << "no scale of " << quarters << " quarters";
    return kMeasures[0];
}

UINT ScreenDpi()
{
    HDC screen = GetDC(nullptr);
    UINT dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    return dpi;
}

// The largest scale not above dpi / 96 whose layout fits the height.
int ExpectedQuarters(UINT dpi, int height, bool oneRow)
{
    for (int i = 4; i > 0; i--) {
        const Measures &m = kMeasures[i];
        if (static_cast<UINT>(m.quarters) * 24 <= dpi && height >= (oneRow ? m.fitOneRow : m.fitDefault))
            return m.quarters;
    }
    return 4;
}

int ScreenQuarters()
{
    return ExpectedQuarters(ScreenDpi(), 10000, false);
}

std::string Str(const RECT &r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

RECT Times(const RECT &r, int k)
{
    return RECT{r.left * k, r.top * k, r.right * k, r.bottom * k};
}

RECT Parse(const char *text)
{
    RECT r{};
    sscanf(text, "(%ld, %ld, %ld, %ld)", &r.left, &r.top, &r.right, &r.bottom);
    return r;
}

// The rectangles of a default key bar of 300 x 50 at 96 DPI, made as large
// as the scale: the worked ones times a whole scale; at 1.5 as the
// reference gives them, 1.5 not being a multiple.
std::vector<std::string> Default300x50At(int quarters)
{
    if (quarters == 6)
        return {"(0, 23, 24, 44)",   "(426, 23, 450, 44)", "(0, 44, 24, 75)",   "(426, 44, 450, 75)",
                "(165, 0, 189, 21)", "(189, 0, 213, 21)",  "(213, 0, 237, 21)", "(237, 0, 261, 21)",
                "(261, 0, 285, 21)", "(23, 23, 426, 65)"};
    std::vector<std::string> out;
    if (quarters % 4)
        return out;  // none given
    for (const char *r : kLayoutCases[0].rects)
        out.push_back(Str(Times(Parse(r), quarters / 4)));
    return out;
}

std::vector<std::string> LayoutText(HWND kb)
{
    std::vector<std::string> out;
    for (const RECT &r : LayoutRects(kb))
        out.push_back(Str(r));
    return out;
}

TEST(DpiScale, FollowsTheScreen)
{
    if (const char *want = getenv("KEYBAR_DPI")) {
        ASSERT_EQ(ScreenDpi(), static_cast<UINT>(atoi(want))) << "the prefix's LogPixels";
    }
    Parent parent(1300, 400);
    HWND kb = parent.CreateKeyBar(0, 400, 200);
    ASSERT_NE(kb, nullptr);
    using DpiFn = UINT(WINAPI *)(HWND);
    auto forWindow = reinterpret_cast<DpiFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    if (forWindow) {
        EXPECT_EQ(forWindow(kb), ScreenDpi());
    }
    EXPECT_EQ(State(kb)->dpi, ScreenDpi());
    EXPECT_EQ(State(kb)->scaleQuarters, ScreenQuarters());
    DestroyWindow(kb);
}

// ---- layout ----------------------------------------------------------------------
// At a whole scale s, a key bar s times as large as a worked example has
// every rectangle s times as large (the examples have even sizes, so no
// halving truncates differently).
TEST(DpiLayout, WholeScalesMultiplyTheWorkedRectangles)
{
    int quarters = ScreenQuarters();
    if (quarters % 4)
        GTEST_SKIP() << "not a whole scale";
    int k = quarters / 4;
    Parent parent(1300, 400);
    for (const LayoutCase &c : kLayoutCases) {
        if (c.w % 2 || c.h % 2)
            continue;
        SCOPED_TRACE(c.name);
        HWND kb = parent.CreateKeyBar(c.style, c.w * k, c.h * k);
        ASSERT_NE(kb, nullptr);
        EXPECT_EQ(State(kb)->scaleQuarters, quarters);
        std::vector<RECT> got = LayoutRects(kb);
        ASSERT_EQ(got.size(), c.rects.size());
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_EQ(Str(got[i]), Str(Times(Parse(c.rects[i]), k))) << "rectangle " << i;
        DestroyWindow(kb);
    }
}

// Track and strip of the first example, 300 x 50: (24, 17, 275, 27) and (25, 31, 274, 42).
TEST(DpiLayout, TrackAndStripFollow)
{
    int quarters = ScreenQuarters();
    Parent parent(1300, 400);
    struct Want {
        int quarters;
        int w, h;
        const char *track, *strip;
    };
    const Want wants[] = {
        {4, 300, 50, "(24, 17, 275, 27)", "(25, 31, 274, 42)"},
        {6, 450, 75, "(37, 26, 412, 41)", "(39, 47, 410, 63)"},
        {8, 600, 100, "(48, 34, 550, 54)", "(50, 62, 548, 84)"},
        {12, 900, 150, "(72, 51, 825, 81)", "(75, 93, 822, 126)"},
    };
    for (const Want &w : wants) {
        if (w.quarters != quarters)
            continue;
        HWND kb = parent.CreateKeyBar(0, w.w, w.h);
        EXPECT_EQ(Str(State(kb)->rcTrack), w.track);
        EXPECT_EQ(Str(State(kb)->rcStrip), w.strip);
        DestroyWindow(kb);
    }
}

// Scale 1.5 is not a multiple: its rectangles as the reference gives them.
TEST(DpiLayout, OneAndAHalf)
{
    if (ScreenQuarters() != 6)
        GTEST_SKIP() << "not scale 1.5";
    Parent parent(1300, 400);
    HWND kb = parent.CreateKeyBar(0, 450, 75);
    EXPECT_EQ(LayoutText(kb), Default300x50At(6));
    DestroyWindow(kb);
    kb = parent.CreateKeyBar(KBS_ONEROW, 600, 66);
    EXPECT_EQ(LayoutText(kb), (std::vector<std::string>{
                                  "(0, 12, 24, 31)", "(393, 12, 417, 31)", "(0, 33, 24, 52)", "(393, 33, 417, 54)",
                                  "(420, 16, 456, 49)", "(456, 16, 492, 49)", "(492, 16, 528, 49)",
                                  "(528, 16, 564, 49)", "(564, 16, 600, 49)", "(23, 12, 393, 54)"}));
    EXPECT_EQ(Str(State(kb)->rcTrack), "(37, 15, 379, 30)");
    EXPECT_EQ(Str(State(kb)->rcStrip), "(39, 36, 377, 52)");
    DestroyWindow(kb);
}

// The size class changes at 43 pixels in scaled units, and a window too
// short for the screen's scale takes the largest scale that fits.
TEST(DpiLayout, SizeClassAndFit)
{
    UINT dpi = ScreenDpi();
    Parent parent(1300, 400);
    const Measures &m = At(ScreenQuarters());
    for (int h : {m.normalFrom - 1, m.normalFrom}) {
        HWND kb = parent.CreateKeyBar(0, 400, h);
        RECT b0 = LayoutRects(kb).at(0);
        int a = h < m.normalFrom ? (12 * m.quarters + 2) / 4 : (14 * m.quarters + 2) / 4;
        EXPECT_EQ(b0.bottom - b0.top, a) << "height " << h;
        DestroyWindow(kb);
    }
    struct Case {
        DWORD style;
        int h;
    };
    for (Case c : {Case{0, 36}, Case{0, 45}, Case{0, 46}, Case{0, 50}, Case{0, 56}, Case{0, 73}, Case{0, 74},
                   Case{0, 110}, Case{0, 111}, Case{KBS_ONEROW, 29}, Case{KBS_ONEROW, 30}, Case{KBS_ONEROW, 47},
                   Case{KBS_ONEROW, 48}, Case{KBS_ONEROW, 72}}) {
        HWND kb = parent.CreateKeyBar(c.style, 400, c.h);
        int want = ExpectedQuarters(dpi, c.h, c.style != 0);
        EXPECT_EQ(State(kb)->scaleQuarters, want) << "height " << c.h << " style " << c.style;
        EXPECT_EQ(LayoutRects(kb).at(0).right, At(want).buttonW) << "height " << c.h;
        DestroyWindow(kb);
    }
}

// ---- pictures ----------------------------------------------------------------------
struct Image {
    int w = 0, h = 0;
    std::vector<DWORD> px;
    DWORD At(int x, int y) const { return px[static_cast<size_t>(y) * w + x] & 0xFFFFFF; }
};

Image Capture(HWND hwnd)
{
    Image im;
    im.px = kbcap::ReadClient(hwnd, &im.w, &im.h);
    return im;
}

// The source pixel of pixel j when n become m: replication at whole scales,
// the pixel under the centre at 1.5.
int Source(int j, int n, int m)
{
    if (m % n == 0)
        return j / (m / n);
    return ((2 * j + 1) * n) / (2 * m);
}

// One band of a button or thumb resource at 96 DPI, read from the DLL; a
// button's recoloured to the system's button colours as the key bar
// recolours it.
Image Art96(WORD id, int band, int states, bool recolour = true)
{
    Image im;
    ResourceImage res;
    if (!res.Load(GetModuleHandleA("tovexgx.dll"), id))
        return im;
    COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
    im.w = res.Width();
    im.h = res.Height() / states;
    int top = (states == 3 ? band : band == 0 ? 0 : 1) * im.h;
    for (int y = 0; y < im.h; y++) {
        for (int x = 0; x < im.w; x++) {
            COLORREF c = res.ColourAt(x, top + y);
            if (recolour)
                c = c == RGB(0xC0, 0xC0, 0xC0) ? face : c == RGB(0x80, 0x80, 0x80) ? shadow : c;
            im.px.push_back((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
        }
    }
    return im;
}

// A marker or mask resource at 96 DPI as LoadBitmap makes it, in true colour.
Image Bitmap96(WORD id)
{
    Image im;
    HBITMAP bmp = LoadBitmapA(GetModuleHandleA("tovexgx.dll"), MAKEINTRESOURCEA(id));
    BITMAP info{};
    if (!bmp || !GetObjectA(bmp, sizeof info, &info))
        return im;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, bmp);
    im.w = info.bmWidth;
    im.h = info.bmHeight;
    im.px = kbcap::ReadPixels(mem, 0, 0, im.w, im.h);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
    ReleaseDC(nullptr, screen);
    return im;
}

// Pixels of `got` at (x, y) that are not `art` made w x h; `where` picks the pixels judged.
template <class Where>
std::string Against(const Image &got, int x0, int y0, const Image &art, int w, int h, Where where)
{
    if (art.px.empty())
        return "no art";
    int bad = 0;
    std::string first;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int sx = Source(x, art.w, w), sy = Source(y, art.h, h);
            if (!where(sx, sy))
                continue;
            if (x0 + x >= got.w || y0 + y >= got.h) {
                bad++;
                continue;
            }
            DWORD want = art.At(sx, sy), have = got.At(x0 + x, y0 + y);
            if (want != have && bad++ == 0) {
                char buf[80];
                snprintf(buf, sizeof buf, "first at (%d,%d): want %06lx got %06lx", x, y,
                         static_cast<unsigned long>(want), static_cast<unsigned long>(have));
                first = buf;
            }
        }
    }
    return bad ? std::to_string(bad) + " pixels differ, " + first : "";
}

// The resource of each button of a style and size class.
WORD ButtonId(int i, bool small, DWORD style)
{
    bool openEnd = (style & KBS_OPENEND) != 0, oneRow = (style & KBS_ONEROW) != 0;
    if (i < 4)
        return static_cast<WORD>((small ? 222 : 210) + i);
    static const int offsets[] = {0, 1, 2, 3, 4}, offsetsOpenEnd[] = {0, 1, 3, 4};
    int k = i - 4;
    int offset = openEnd ? offsetsOpenEnd[k] : offsets[k];
    return static_cast<WORD>((oneRow ? 240 : small ? 226 : 214) + offset);
}

struct PictureCase {
    DWORD style;
    int w, h;  // at scale 1; times the scale
};

// Key bars up to 900 pixels wide (300 at 96 DPI) need a parent as large.
class DpiFixture : public PressFixture {
protected:
    Parent big{1000, 400};
};

class DpiPictures : public DpiFixture {};

// Each shown button in one band against its art, all painted in that band's state.
void ExpectButtonBand(HWND kb, DWORD style, int band)
{
    const KEYBARSTATE *st = State(kb);
    int quarters = st->scaleQuarters;
    int shown = ShownButtonCount((style & KBS_OPENEND) != 0, FALSE);
    for (int i = 0; i < shown; i++)
        State(kb)->btnState[i] = band == 2 ? 0 : 1;
    InvalidateRect(kb, nullptr, TRUE);
    UpdateWindow(kb);
    Image got = Capture(kb);
    for (int i = 0; i < shown; i++) {
        Image art = Art96(ButtonId(i, st->isSmall != 0, style), band, 3);
        EXPECT_EQ(Against(got, st->btnRect[i].left, st->btnRect[i].top, art, (art.w * quarters + 2) / 4,
                          (art.h * quarters + 2) / 4, [](int, int) { return true; }),
                  "")
            << "button " << i << " band " << band;
    }
}

// Every button in all three bands, the thumb and both markers, pixel for
// pixel against the 96-DPI art made larger.
TEST_F(DpiPictures, EveryPictureIsItsArtScaled)
{
    int quarters = ScreenQuarters();
    const Measures &m = At(quarters);
    for (PictureCase c : {PictureCase{0, 300, 50}, PictureCase{0, 300, 38}, PictureCase{KBS_ONEROW, 300, 44},
                          PictureCase{KBS_ONEROW | KBS_OPENEND, 300, 30}}) {
        int w = (c.w * quarters) / 4, h = (c.h * quarters) / 4;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " style " + std::to_string(c.style));
        HWND kb = big.CreateKeyBar(c.style, w, h);
        ASSERT_NE(kb, nullptr);
        const KEYBARSTATE *st = State(kb);
        ASSERT_EQ(st->scaleQuarters, quarters);
        bool small = st->isSmall != 0;
        list = MakeList(100, {0, 50, 100});
        kbprobe::HandOver(kb, list);
        kbprobe::SetFrame(kb, 50, true);
        UpdateWindow(kb);
        int shown = ShownButtonCount((c.style & KBS_OPENEND) != 0, FALSE);
        // Band 2 disabled, 0 enabled (the states set in the record and painted), 1 held down.
        ExpectButtonBand(kb, c.style, 2);
        ExpectButtonBand(kb, c.style, 0);
        for (int i = 0; i < shown; i++) {
            RECT r = st->btnRect[i];
            kbprobe::Press(kb, r.left + 1, r.top + 1);
            Image got = Capture(kb);
            Image art = Art96(ButtonId(i, small, c.style), 1, 3);
            EXPECT_EQ(Against(got, r.left, r.top, art, (art.w * quarters + 2) / 4, (art.h * quarters + 2) / 4,
                              [](int, int) { return true; }),
                      "")
                << "button " << i << " held";
            SendMessageA(kb, WM_CANCELMODE, 0, 0);
            ReleaseCapture();
        }
        Image got = Capture(kb);
        Image thumb = Art96(small ? 237 : 203, 0, 2, false);
        EXPECT_EQ(Against(got, st->rcThumb.left, st->rcThumb.top, thumb, (13 * quarters + 2) / 4,
                          ((small ? 8 : 10) * quarters + 2) / 4, [](int, int) { return true; }),
                  "")
            << "thumb";
        // The diamond of each marker; around it the groove shows.
        Image inner = Bitmap96(small ? 236 : 206);
        auto inside = [&](int x, int y) { return (inner.At(x, y) & 0xFFFFFF) == 0; };
        int mh = small ? m.markerHSmall : m.markerH;
        Image selected = Bitmap96(small ? 220 : 207), plain = Bitmap96(small ? 221 : 208);
        EXPECT_EQ(Against(got, st->keyX[1], st->rcStrip.top, selected, m.markerW, mh, inside), "") << "current key";
        EXPECT_EQ(Against(got, st->keyX[2], st->rcStrip.top, plain, m.markerW, mh, inside), "") << "key";
        EXPECT_EQ(st->rcStrip.bottom - st->rcStrip.top, mh);
        DestroyWindow(kb);
        list = nullptr;
    }
}

// The scaled button pictures follow a change of the system's button colours.
TEST_F(DpiPictures, ButtonsFollowTheSystemColours)
{
    int quarters = ScreenQuarters();
    HWND kb = big.CreateKeyBar(0, 300 * quarters / 4, 50 * quarters / 4);
    list = MakeList(100, {0, 50, 100});
    kbprobe::HandOver(kb, list);
    COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
    INT which[2] = {COLOR_BTNFACE, COLOR_BTNSHADOW};
    COLORREF changed[2] = {RGB(200, 180, 150), RGB(90, 60, 30)}, old[2] = {face, shadow};
    SetSysColors(2, which, changed);
    SendMessageA(kb, KBM_SYSCOLORCHANGE, 0, 0);
    ExpectButtonBand(kb, 0, 0);
    ExpectButtonBand(kb, 0, 2);
    SetSysColors(2, which, old);
    SendMessageA(kb, KBM_SYSCOLORCHANGE, 0, 0);
    ExpectButtonBand(kb, 0, 0);
    DestroyWindow(kb);
    list = nullptr;
}

// The diamond is symmetric in both directions at every scale, and the
// marker and both masks cover the same pixels.
TEST_F(DpiPictures, DiamondsStaySymmetric)
{
    for (int h : {50, 38}) {
        HWND kb = big.CreateKeyBar(0, 400, (h * ScreenQuarters()) / 4);
        const KEYBARSTATE *st = State(kb);
        int w = At(st->scaleQuarters).markerW, mh = st->rcStrip.bottom - st->rcStrip.top;
        std::vector<DWORD> in = kbcap::ReadPixels(st->maskIn.dc, 0, 0, w, mh);
        std::vector<DWORD> out = kbcap::ReadPixels(st->maskOut.dc, 0, 0, w, mh);
        ASSERT_EQ(in.size(), static_cast<size_t>(w * mh));
        int covered = 0;
        for (int y = 0; y < mh; y++) {
            for (int x = 0; x < w; x++) {
                bool c = (in[y * w + x] & 0xFFFFFF) == 0;
                covered += c;
                EXPECT_EQ(c, (in[y * w + (w - 1 - x)] & 0xFFFFFF) == 0) << x << "," << y;
                EXPECT_EQ(c, (in[(mh - 1 - y) * w + x] & 0xFFFFFF) == 0) << x << "," << y;
                EXPECT_EQ(c, (out[y * w + x] & 0xFFFFFF) != 0) << x << "," << y;
            }
        }
        EXPECT_GT(covered, w * mh / 3);
        DestroyWindow(kb);
    }
}

// ---- the plain full paint at a scale -----------------------------------------------
// Background, buttons, outline and separator, grooves, thumb, then every
// marker masked in the plain way, the current key's last, from the key
// bar's own pictures (checked against the art above) and rectangles.
void FillBlack(HDC hdc, LONG l, LONG t, LONG r, LONG b)
{
    RECT rc = {l, t, r, b};
    FillRect(hdc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void Fill(HDC hdc, LONG l, LONG t, LONG r, LONG b, COLORREF c)
{
    RECT rc = {l, t, r, b};
    HBRUSH brush = CreateSolidBrush(c);
    if (l < r)
        FillRect(hdc, &rc, brush);
    DeleteObject(brush);
}

void PlainGroove(HDC hdc, const RECT &rc, int line, int offset)
{
    Fill(hdc, rc.left - offset, rc.top, rc.right + offset, rc.bottom, GetSysColor(COLOR_BTNFACE));
    LONG y = rc.top + (rc.bottom - rc.top) / 2, l = rc.left, r = rc.right;
    Fill(hdc, l + line, y, r - line, y + line, RGB(0x80, 0x80, 0x80));
    Fill(hdc, l, y - line, r, y, 0);
    Fill(hdc, l, y, l + line, y + line, 0);
    Fill(hdc, l, y + line, r, y + 2 * line, RGB(0xFF, 0xFF, 0xFF));
    Fill(hdc, r, y, r + line, y + line, RGB(0xFF, 0xFF, 0xFF));
}

void PlainBand(HDC hdc, LONG x, LONG y, const BITMAPINFOHEADER *image, int band, int states)
{
    if (!image)
        return;
    int w = image->biWidth, s = image->biHeight / states;
    int firstRow = states == 3 ? (2 - band) * s : (band == 0 ? s : 0);
    StretchDIBits(hdc, x, y, w, s, 0, firstRow, w, s, ImagePixels(image), reinterpret_cast<const BITMAPINFO *>(image),
                  DIB_RGB_COLORS, SRCCOPY);
}

void PlainMarker(HDC target, LONG x, LONG y, int w, int h, HDC marker, const KEYBARSTATE *st)
{
    HDC scratch = CreateCompatibleDC(target);
    HBITMAP bmp = CreateCompatibleBitmap(target, w, h);
    HGDIOBJ old = SelectObject(scratch, bmp);
    BitBlt(marker, 0, 0, w, h, st->maskOut.dc, 0, 0, SRCAND);
    BitBlt(scratch, 0, 0, w, h, target, x, y, SRCCOPY);
    BitBlt(scratch, 0, 0, w, h, st->maskIn.dc, 0, 0, SRCAND);
    BitBlt(scratch, 0, 0, w, h, marker, 0, 0, SRCPAINT);
    BitBlt(target, x, y, w, h, scratch, 0, 0, SRCCOPY);
    SelectObject(scratch, old);
    DeleteObject(bmp);
    DeleteDC(scratch);
}

Image PlainPaint(HWND kb)
{
    const KEYBARSTATE *st = State(kb);
    const Measures &m = At(st->scaleQuarters);
    RECT client;
    GetClientRect(kb, &client);
    HDC wdc = GetDC(kb);
    HDC target = CreateCompatibleDC(wdc);
    HBITMAP bmp = CreateCompatibleBitmap(wdc, client.right, client.bottom);
    HGDIOBJ old = SelectObject(target, bmp);
    Fill(target, 0, 0, client.right, client.bottom, GetSysColor(COLOR_BTNFACE));
    for (int i = 0; i < ShownButtonCount(st->openEnd, st->noMoveBtns); i++) {
        int band = st->btnState[i] > 0 ? 0 : st->btnState[i] == 0 ? 2 : -1;
        if (band >= 0)
            PlainBand(target, st->btnRect[i].left, st->btnRect[i].top, st->btnDib[i], band, 3);
    }
    const RECT &f = st->rcFrame;
    int l = m.line;
    FillBlack(target, f.left, f.top, f.right, f.top + l);
    FillBlack(target, f.left, f.bottom - l, f.right, f.bottom);
    FillBlack(target, f.left, f.top, f.left + l, f.bottom);
    FillBlack(target, f.right - l, f.top, f.right, f.bottom);
    LONG y = st->oneRow ? client.bottom / 2 - l : 2 * (st->btnRect[0].bottom - st->btnRect[0].top);
    FillBlack(target, m.buttonW, y, f.right, y + l);
    PlainGroove(target, st->rcTrack, l, m.offset);
    PlainGroove(target, st->rcStrip, l, m.offset);
    PlainBand(target, st->rcThumb.left, st->rcThumb.top, st->thumbDib, 0, 2);
    int mh = st->rcStrip.bottom - st->rcStrip.top;
    LONG n = st->keyList && st->keyList->keys ? st->keyList->keyCount : 0;
    LONG cur = IsWindowEnabled(kb) && st->curKey >= 0 && st->curKey < n ? st->curKey : -1;
    for (LONG i = 0; i < n; i++)
        if (i != cur)
            PlainMarker(target, st->keyX[i], st->rcStrip.top, m.markerW, mh, st->key.dc, st);
    if (cur >= 0)
        PlainMarker(target, st->keyX[cur], st->rcStrip.top, m.markerW, mh, st->keySel.dc, st);
    Image im;
    im.w = client.right;
    im.h = client.bottom;
    im.px = kbcap::ReadPixels(target, 0, 0, im.w, im.h);
    SelectObject(target, old);
    DeleteObject(bmp);
    DeleteDC(target);
    ReleaseDC(kb, wdc);
    return im;
}

std::string Differences(const Image &want, const Image &got)
{
    if (want.w != got.w || want.h != got.h)
        return "sizes differ";
    int bad = 0;
    std::string first;
    for (int y = 0; y < got.h; y++)
        for (int x = 0; x < got.w; x++)
            if (want.At(x, y) != got.At(x, y) && bad++ < 4)
                first += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
    return bad ? std::to_string(bad) + " pixels differ: " + first : "";
}

void ExpectPlainPaint(HWND kb, const std::string &what)
{
    EXPECT_EQ(Differences(PlainPaint(kb), Capture(kb)), "") << what;
}

// ---- hit areas, mapping and painting at the scale ------------------------------------
class DpiPress : public DpiFixture {
protected:
    // A default key bar as large as the scale makes 300 x 50, one pixel a frame.
    HWND Make(std::vector<DWORD> frames = {0, 100, 200})
    {
        int quarters = ScreenQuarters();
        kb = big.CreateKeyBar(0, (300 * quarters) / 4, (50 * quarters) / 4);
        st = State(kb);
        LONG width = st->rcTrack.right - st->rcTrack.left;
        list = MakeList(static_cast<DWORD>(width), frames);
        kbprobe::HandOver(kb, list);
        UpdateWindow(kb);
        g_rec.Clear();
        return kb;
    }
    void TearDown() override
    {
        // The key bar releases the list it holds with every value.
        if (kb)
            DestroyWindow(kb);
        PressFixture::TearDown();
    }
    HWND kb = nullptr;
    const KEYBARSTATE *st = nullptr;
};

// A press hits key 1's marker in its columns from one line width in to its
// right edge and in the rows from its top to one marker width below it.
TEST_F(DpiPress, MarkerEdgesAtTheScale)
{
    Make();
    const Measures &m = At(st->scaleQuarters);
    LONG p = st->keyX[1], top = st->rcStrip.top;
    EXPECT_EQ(p, 100 + st->rcStrip.left - m.offset);
    struct Case {
        LONG x, y;
        bool hit;
    };
    for (Case c :
         {Case{p + m.line - 1, top + 1, false}, Case{p + m.line, top + 1, true}, Case{p + m.markerW - 1, top + 1, true},
          Case{p + m.markerW, top + 1, false}, Case{p + m.markerW / 2, top + m.markerW, true},
          Case{p + m.markerW / 2, top + m.markerW + 1, false}, Case{p + m.markerW / 2, top - 1, false}}) {
        kbprobe::SetFrame(kb, 50, true);
        g_rec.Clear();
        kbprobe::Press(kb, c.x, c.y);
        kbprobe::Release(kb, c.x, c.y);
        SendMessageA(kb, WM_CANCELMODE, 0, 0);
        ReleaseCapture();
        EXPECT_EQ(kbprobe::GetFrame(kb), c.hit ? 100u : 50u) << "x " << c.x - p << " y " << c.y - top;
    }
}

// Two markers a little apart: the nearer centre wins, counted in half pixels.
TEST_F(DpiPress, NearerCentreWins)
{
    Make({0, 100, 103});
    const Measures &m = At(st->scaleQuarters);
    LONG p1 = st->keyX[1], p2 = st->keyX[2];
    ASSERT_EQ(p2 - p1, 3);
    // Centre of marker 1 at p1 + (w - 1) / 2, of marker 2 three pixels right.
    LONG between = p1 + (m.markerW - 1) / 2 + 1;  // nearer marker 1 or equal
    kbprobe::Press(kb, between, st->rcStrip.top + 2);
    kbprobe::Release(kb, between, st->rcStrip.top + 2);
    EXPECT_EQ(kbprobe::GetFrame(kb), 100u);
    LONG right = p1 + (m.markerW - 1) / 2 + 3;
    kbprobe::Press(kb, right, st->rcStrip.top + 2);
    kbprobe::Release(kb, right, st->rcStrip.top + 2);
    EXPECT_EQ(kbprobe::GetFrame(kb), 103u);
}

// The track area reaches the thumb offset beyond the track; a click maps x to its frame.
TEST_F(DpiPress, TrackClicksAtTheScale)
{
    Make();
    const Measures &m = At(st->scaleQuarters);
    RECT t = st->rcTrack;
    LONG y = t.top + 1;
    struct Case {
        LONG x;
        DWORD frame;
    };
    DWORD last = static_cast<DWORD>(t.right - t.left);
    for (Case c : {Case{t.left + 37, 37}, Case{t.left - m.offset, 0}, Case{t.right + m.offset - 1, last},
                   Case{t.left - m.offset - 1, 20}}) {
        kbprobe::SetFrame(kb, 20, true);
        Click(kb, c.x, y);
        EXPECT_EQ(kbprobe::GetFrame(kb), c.frame) << "x " << c.x - t.left;
    }
    ExpectPlainPaint(kb, "after the clicks");
}

// A real drag of key 1 by 30 pixels moves it 30 frames, the thumb with it,
// and the window is what the plain full paint draws.
TEST_F(DpiPress, KeyDragThroughRealInput)
{
    Make();
    ExpectPlainPaint(kb, "first paint");
    LONG p = st->keyX[1];
    // The frame's own column: the track's left edge plus the frame's offset.
    int cx = p + At(st->scaleQuarters).offset - At(st->scaleQuarters).line, cy = st->rcStrip.top + 2;
    EXPECT_EQ(cx - st->rcTrack.left, 100);
    RealPressAt(kb, cx, cy);
    for (int dx = 5; dx <= 30; dx += 5)
        RealMoveTo(kb, cx + dx, cy);
    RealButton(MOUSEEVENTF_LEFTUP);
    Pump();
    EXPECT_EQ(list->keys[1].frame, 130u);
    EXPECT_EQ(kbprobe::GetFrame(kb), 130u);
    EXPECT_EQ(st->keyX[1], p + 30);
    ASSERT_FALSE(g_rec.notes.empty());
    EXPECT_EQ(g_rec.notes.back().code, KBN_KEYSCHANGED);
    ExpectPlainPaint(kb, "after the drag");
    // A repaint of part of the window, across the strip, and of all of it.
    RECT part = {p - 10, st->rcStrip.top - 3, p + 60, st->rcStrip.bottom + 2};
    InvalidateRect(kb, &part, TRUE);
    UpdateWindow(kb);
    ExpectPlainPaint(kb, "after a repaint of part");
    InvalidateRect(kb, nullptr, TRUE);
    UpdateWindow(kb);
    ExpectPlainPaint(kb, "after a full repaint");
}

// The keyboard's focus cue lies inside the outline at every scale: the
// outline stays black all round, one line width thick.
TEST_F(DpiPress, FocusCueInsideTheOutline)
{
    int quarters = ScreenQuarters();
    kb = big.CreateKeyBar(KBS_KEYBOARD, 300 * quarters / 4, 50 * quarters / 4);
    st = State(kb);
    list = MakeList(100, {0, 50, 100});
    kbprobe::HandOver(kb, list);
    UpdateWindow(kb);
    // Drawn over the painted key bar as the focus comes.
    SetFocus(kb);
    SendMessageA(kb, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    ASSERT_EQ(st->picture.cue, kCueShown);
    Image got = Capture(kb);
    const RECT &f = st->rcFrame;
    int l = At(quarters).line, bad = 0;
    for (int y = f.top; y < f.bottom; y++)
        for (int x = f.left; x < f.right; x++) {
            bool edge = x < f.left + l || x >= f.right - l || y < f.top + l || y >= f.bottom - l;
            bad += edge && got.At(x, y) != 0;
        }
    EXPECT_EQ(bad, 0) << "outline pixels not black";
    // The cue's left column, just inside the outline, beside the track.
    RECT cue = {f.left + l, st->rcTrack.top - 1, f.right - l, st->rcTrack.bottom + 1};
    COLORREF c = GetSysColor(COLOR_BTNFACE);
    DWORD face = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    int dots = 0;
    for (int y = cue.top + 1; y < cue.bottom - 1; y++)
        dots += got.At(cue.left, y) != face;
    EXPECT_GT(dots, 0) << "no cue in its column";
}

// Below true colour the picture has the display's format and the markers go
// in one by one, the grooves and lines as rectangles: the key bar is told
// another depth where it asks, as the oracle tests tell it.

TEST_F(DpiPress, BelowTrueColourAtTheScale)
{
    for (int bits : {16, 8}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        DisplayDepth depth(bits);
        ASSERT_TRUE(depth.ok());
        Make();
        ASSERT_EQ(st->displayBits, bits);
        ExpectPlainPaint(kb, "first paint");
        kbprobe::SetFrame(kb, 100, true);
        ExpectPlainPaint(kb, "at the key");
        Click(kb, st->rcTrack.left + 37, st->rcTrack.top + 1);
        ExpectPlainPaint(kb, "after a track click");
        RECT part = {st->keyX[1] - 10, st->rcStrip.top - 3, st->keyX[1] + 60, st->rcStrip.bottom + 2};
        InvalidateRect(kb, &part, TRUE);
        UpdateWindow(kb);
        ExpectPlainPaint(kb, "after a repaint of part");
        DestroyWindow(kb);
        kb = nullptr;
    }
}

// An accessibility client finds a key's marker where it is drawn, as large.
TEST_F(DpiPress, AccessibleMarkerAtTheScale)
{
    Make();
    const Measures &m = At(st->scaleQuarters);
    IAccessible *acc = kbaccess::FromWindow(kb);
    ASSERT_NE(acc, nullptr);
    LONG x = 0, y = 0, w = 0, h = 0;
    // Children: the shown buttons, then the keys.
    LONG key1 = ShownButtonCount(FALSE, FALSE) + 2;
    ASSERT_EQ(acc->accLocation(&x, &y, &w, &h, kbaccess::Child(key1)), S_OK);
    POINT at = ToScreen(kb, st->keyX[1], st->rcStrip.top);
    EXPECT_EQ(x, at.x);
    EXPECT_EQ(y, at.y);
    EXPECT_EQ(w, m.markerW);
    EXPECT_EQ(h, m.markerH);
    acc->Release();
}

// ---- changes of DPI --------------------------------------------------------------
// At the same DPI and size the key bar stays as it was: rectangles, keys,
// frame, pixels, and the parent hears nothing.
TEST_F(DpiPress, DpiChangeAtTheSameDpiKeepsEverything)
{
    Make();
    kbprobe::SetFrame(kb, 100, true);
    std::vector<RECT> before = LayoutRects(kb);
    Image shown = Capture(kb);
    std::vector<LONG> keyX(st->keyX, st->keyX + 3);
    g_rec.Clear();
    size_t from = g_rec.parentMessages.size();
    SendMessageA(kb, WM_DPICHANGED_AFTERPARENT, 0, 0);
    st = State(kb);
    std::vector<RECT> after = LayoutRects(kb);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(Str(before[i]), Str(after[i]));
    EXPECT_EQ(std::vector<LONG>(st->keyX, st->keyX + 3), keyX);
    EXPECT_EQ(kbprobe::GetFrame(kb), 100u);
    EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 100, 200}));
    EXPECT_EQ(ParentSequence(from), std::vector<std::string>{});
    EXPECT_EQ(Differences(shown, Capture(kb)), "");
    ExpectPlainPaint(kb, "after the change");
}

// A thumb drag in progress ends as WM_CANCELMODE ends it: the thumb stays
// where the last move put it, and the release sends nothing.
TEST_F(DpiPress, DpiChangeCancelsAPress)
{
    Make();
    RECT th = st->rcThumb;
    int x = th.left + At(st->scaleQuarters).offset, y = th.top + 1;
    RealPressAt(kb, x, y);
    RealMoveTo(kb, x + 40, y);
    DWORD moved = kbprobe::GetFrame(kb);
    EXPECT_EQ(moved, 40u);
    SendMessageA(kb, WM_DPICHANGED_AFTERPARENT, 0, 0);
    g_rec.Clear();
    RealMoveTo(kb, x + 80, y);
    RealButton(MOUSEEVENTF_LEFTUP);
    Pump();
    ReleaseCapture();
    EXPECT_EQ(kbprobe::GetFrame(kb), moved);
    EXPECT_TRUE(g_rec.notes.empty());
    ExpectPlainPaint(kb, "after the cancelled press");
}

// A key bar made at scale 1 in a short window, then enlarged: the change of
// DPI lays it out again for its size now, at the screen's scale.
TEST_F(DpiPress, DpiChangeLaysOutForTheSizeNow)
{
    int quarters = ScreenQuarters();
    kb = big.CreateKeyBar(0, 300, 36);
    st = State(kb);
    EXPECT_EQ(st->scaleQuarters, 4);
    list = MakeList(100, {0, 50, 100});
    kbprobe::HandOver(kb, list);
    kbprobe::SetFrame(kb, 50, true);
    SetWindowPos(kb, nullptr, 0, 0, 300 * quarters / 4, 50 * quarters / 4, SWP_NOMOVE | SWP_NOZORDER);
    SendMessageA(kb, WM_DPICHANGED_AFTERPARENT, 0, 0);
    st = State(kb);
    EXPECT_EQ(st->scaleQuarters, quarters);
    std::vector<std::string> want = Default300x50At(quarters);
    if (!want.empty()) {
        EXPECT_EQ(LayoutText(kb), want);
    }
    // And as a key bar created at that size.
    HWND fresh = big.CreateKeyBar(0, 300 * quarters / 4, 50 * quarters / 4, 101, 10, 200);
    EXPECT_EQ(LayoutText(kb), LayoutText(fresh));
    EXPECT_EQ(Str(st->rcTrack), Str(State(fresh)->rcTrack));
    EXPECT_EQ(Str(st->rcStrip), Str(State(fresh)->rcStrip));
    DestroyWindow(fresh);
    EXPECT_EQ(kbprobe::GetFrame(kb), 50u);
    EXPECT_EQ(st->keyX[1], st->rcStrip.left - At(quarters).offset + static_cast<LONG>(50.0 * st->pxPerFrame + 0.5));
    UpdateWindow(kb);
    ExpectPlainPaint(kb, "at the new scale");
    kbprobe::ClickButton(kb, BTN_NEXTFRAME);
    EXPECT_EQ(kbprobe::GetFrame(kb), 51u);
    ExpectPlainPaint(kb, "after a step");
}

}  // namespace

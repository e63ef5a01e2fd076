// What a key bar shows, read back from its window's device context and
// compared pixel for pixel with a picture put together from the rules of
// the drawing and the bitmaps of the DLL: buttons in the band of their
// state, outline, separator, grooves, thumb and masked key markers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "inject.h"
#include "picture.h"
#include "reliability.h"
#include "testhost.h"
#include "../src/core/keybar_int.h"

using namespace kbtest;

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kGrey = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kResourceFace = RGB(0xC0, 0xC0, 0xC0);
constexpr COLORREF kResourceShadow = RGB(0x80, 0x80, 0x80);

KEYBARSTATE *State(HWND kb)
{
    return reinterpret_cast<KEYBARSTATE *>(GetWindowLongPtrA(kb, GWLP_USERDATA));
}

void HandOver(HWND kb, KEYLIST *list)
{
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
}

void SetFrame(HWND kb, DWORD frame)
{
    SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), static_cast<LPARAM>(frame));
}

void Repaint(HWND kb)
{
    InvalidateRect(kb, nullptr, TRUE);
    UpdateWindow(kb);
}

// ---- the expected picture ------------------------------------------------------

// Resource of each button by index, for a style and size class; 0: none.
std::vector<int> ButtonIds(DWORD style, bool small)
{
    bool openEnd = style & KBS_OPENEND;
    int first = small ? 222 : 210;
    int base = (style & KBS_ONEROW) ? 240 : small ? 226 : 214;
    std::vector<int> ids = {first, first + 1, first + 2, first + 3, base, base + 1};
    if (openEnd)
        ids.insert(ids.end(), {base + 3, base + 4, 0});
    else
        ids.insert(ids.end(), {base + 2, base + 3, base + 4});
    return ids;
}

// What a host derives from KBM_GETLAYOUT and the size class.
struct Geometry {
    bool small = false;
    std::vector<RECT> buttons;      // the shown ones
    RECT frame{}, track{}, strip{};
    int thumbHeight = 0, markerHeight = 0, buttonHeight = 0;
};

Geometry GeometryOf(HWND kb)
{
    Geometry g;
    RECT client;
    GetClientRect(kb, &client);
    g.small = State(kb)->isSmall;
    g.thumbHeight = g.small ? 8 : 10;
    g.markerHeight = g.small ? 9 : 11;
    g.buttonHeight = g.small ? 12 : 14;
    g.buttons = LayoutRects(kb);
    g.frame = g.buttons.back();
    g.buttons.pop_back();
    SetRect(&g.track, g.frame.left + 9, g.frame.top + 2, g.frame.right - 9, g.frame.top + 2 + g.thumbHeight);
    SetRect(&g.strip, g.track.left + 1, g.track.bottom + 4, g.track.right - 1,
            g.track.bottom + 4 + g.markerHeight);
    return g;
}

float Scale(const RECT &track, DWORD lastFrame)
{
    return lastFrame ? static_cast<float>(static_cast<double>(track.right - track.left) / static_cast<LONG>(lastFrame))
                     : 0.0f;
}

int Offset(float scale, DWORD f)
{
    return static_cast<int>(static_cast<double>(f) * scale + 0.5);
}

class Canvas {
public:
    Canvas(int w, int h, COLORREF fill) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, fill) {}
    int width() const { return w_; }
    int height() const { return h_; }
    COLORREF At(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }
    void Set(int x, int y, COLORREF c)
    {
        if (x >= 0 && y >= 0 && x < w_ && y < h_)
            px_[static_cast<size_t>(y) * w_ + x] = c;
    }
    void Fill(int l, int t, int r, int b, COLORREF c)
    {
        for (int y = t; y < b; y++)
            for (int x = l; x < r; x++)
                Set(x, y, c);
    }
    void Row(int x0, int x1, int y, COLORREF c) { Fill(x0, y, x1, y + 1, c); }   // x1 left out
    void Outline(const RECT &r, COLORREF c)
    {
        Row(r.left, r.right, r.top, c);
        Row(r.left, r.right, r.bottom - 1, c);
        Fill(r.left, r.top, r.left + 1, r.bottom, c);
        Fill(r.right - 1, r.top, r.right, r.bottom, c);
    }
    // Rows [top, top + rows) of an image, counted from its top, at (x, y);
    // the two greys of a button take the given colours.
    void Image(int x, int y, const ResourceImage &img, int top, int rows, bool recolour, COLORREF face,
               COLORREF shadow)
    {
        for (int j = 0; j < rows; j++)
            for (int i = 0; i < img.Width(); i++) {
                COLORREF c = img.ColourAt(i, top + j);
                if (recolour && c == kResourceFace)
                    c = face;
                else if (recolour && c == kResourceShadow)
                    c = shadow;
                Set(x + i, y + j, c);
            }
    }
    // The marker's diamond over what lies there; the rest stays.
    void Marker(int x, int y, const ResourceImage &marker, const ResourceImage &outer)
    {
        for (int j = 0; j < marker.Height(); j++)
            for (int i = 0; i < marker.Width(); i++)
                if (outer.ColourAt(i, j) == kWhite)
                    Set(x + i, y + j, marker.ColourAt(i, j));
    }
    void Groove(const RECT &rc, COLORREF face)
    {
        Fill(rc.left - 6, rc.top, rc.right + 6, rc.bottom, face);
        int y = rc.top + (rc.bottom - rc.top) / 2;
        Row(rc.left + 1, rc.right - 1, y, kGrey);
        Row(rc.left, rc.right, y - 1, kBlack);
        Set(rc.left, y, kBlack);
        Row(rc.left, rc.right, y + 1, kWhite);
        Set(rc.right, y, kWhite);
    }

private:
    int w_, h_;
    std::vector<COLORREF> px_;
};

ResourceImage Res(int id)
{
    ResourceImage img;
    EXPECT_TRUE(img.Load(KeyBarModule(), id)) << id;
    return img;
}

struct Colours {
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
};

// Every button the current style shows, in the band of its recorded state.
void ExpectButtons(Canvas &c, HWND kb, const Geometry &g, DWORD creationStyle, const Colours &col)
{
    DWORD style = static_cast<DWORD>(GetWindowLongA(kb, GWL_STYLE));
    int count = ((style & KBS_OPENEND) ? 8 : 9) - ((style & KBS_NOMOVEBUTTONS) ? 2 : 0);
    std::vector<int> ids = ButtonIds(creationStyle, g.small);
    const KEYBARSTATE *st = State(kb);
    for (int i = 0; i < count; i++) {
        if (!ids[i] || st->btnState[i] < 0)
            continue;
        ResourceImage img = Res(ids[i]);
        int s = img.Height() / 3;
        int band = st->btnState[i] > 0 ? 0 : 2;
        c.Image(st->btnRect[i].left, st->btnRect[i].top, img, band * s, s, true, col.face, col.shadow);
    }
}

struct Keys {
    DWORD lastFrame = 100;
    std::vector<DWORD> frames;
    DWORD curFrame = 0;
};

// Hands k's list over and moves to its current frame, drawing.
void HandOver(HWND kb, const Keys &k)
{
    HandOver(kb, MakeList(k.lastFrame, k.frames));
    SetFrame(kb, k.curFrame);
}

// The marker positions a host can expect: key 0 at the start of the strip,
// the others at their frames, the current key where the thumb put it.
std::vector<int> MarkerXs(const Geometry &g, const Keys &k, int current)
{
    float scale = Scale(g.track, k.lastFrame);
    std::vector<int> xs;
    for (size_t i = 0; i < k.frames.size(); i++)
        xs.push_back(g.strip.left - 6 + (i == 0 ? 0 : Offset(scale, k.frames[i])));
    if (current >= 0)
        xs[current] = g.track.left - 6 + Offset(scale, k.curFrame) + 1;
    return xs;
}

int CurrentKey(const Keys &k)
{
    for (size_t i = 0; i < k.frames.size(); i++)
        if (k.frames[i] == k.curFrame)
            return static_cast<int>(i);
    return -1;
}

int ThumbX(const Geometry &g, const Keys &k)
{
    return g.track.left - 6 + Offset(Scale(g.track, k.lastFrame), k.curFrame);
}

void ExpectStrip(Canvas &c, const Geometry &g, const Keys &k, bool enabled, const Colours &col)
{
    c.Groove(g.strip, col.face);
    int current = CurrentKey(k);
    std::vector<int> xs = MarkerXs(g, k, current);
    ResourceImage key = Res(g.small ? 221 : 208), sel = Res(g.small ? 220 : 207);
    ResourceImage outer = Res(g.small ? 235 : 205);
    for (size_t i = 0; i < xs.size(); i++)
        if (!enabled || static_cast<int>(i) != current)
            c.Marker(xs[i], g.strip.top, key, outer);
    if (enabled && current >= 0)
        c.Marker(xs[current], g.strip.top, sel, outer);
}

void ExpectThumb(Canvas &c, const Geometry &g, const Keys &k)
{
    ResourceImage thumb = Res(g.small ? 237 : 203);
    c.Image(ThumbX(g, k), g.track.top, thumb, 0, thumb.Height() / 2, false, 0, 0);
}

int SeparatorY(HWND kb, const Geometry &g)
{
    RECT client;
    GetClientRect(kb, &client);
    return (GetWindowLongA(kb, GWL_STYLE) & KBS_ONEROW) ? client.bottom / 2 - 1 : 2 * g.buttonHeight;
}

// The full paint of a key bar with a list.
Canvas ExpectedPaint(HWND kb, DWORD creationStyle, const Keys &k, const Colours &col = Colours())
{
    RECT client;
    GetClientRect(kb, &client);
    Geometry g = GeometryOf(kb);
    Canvas c(client.right, client.bottom, col.face);
    ExpectButtons(c, kb, g, creationStyle, col);
    c.Outline(g.frame, kBlack);
    c.Row(16, g.frame.right, SeparatorY(kb, g), kBlack);
    c.Groove(g.track, col.face);
    c.Groove(g.strip, col.face);
    ExpectThumb(c, g, k);
    ExpectStrip(c, g, k, IsWindowEnabled(kb) != FALSE, col);
    return c;
}

// The first differences, or "" when the window shows the expected picture.
std::string Differences(const Picture &got, const Canvas &want, RECT area = RECT{0, 0, 0, 0})
{
    if (IsRectEmpty(&area))
        SetRect(&area, 0, 0, want.width(), want.height());
    if (got.width() != want.width() || got.height() != want.height())
        return "the window's size differs";
    std::string out;
    int n = 0;
    for (int y = area.top; y < area.bottom; y++)
        for (int x = area.left; x < area.right; x++)
            if (got.At(x, y) != want.At(x, y)) {
                if (n < 8)
                    out += "(" + std::to_string(x) + "," + std::to_string(y) + ") " + Hex(got.At(x, y)) +
                           " not " + Hex(want.At(x, y)) + "; ";
                n++;
            }
    if (n > 8)
        out += std::to_string(n) + " pixels in all";
    return out;
}

// ---- cases -----------------------------------------------------------------------

struct PaintCase {
    const char *name;
    DWORD style;
    int w, h;
    Keys keys;
    DWORD before;           // the frame painted first; the thumb then moves to keys.curFrame
    bool disabled = false;
};

const std::vector<DWORD> kSample = {0, 20, 45, 48, 70, 100};

const PaintCase kPaintCases[] = {
    // The current key (45) overlaps the next one and must lie over it.
    {"DefaultNormal", 0, 300, 50, {100, kSample, 45}, 70},
    {"DefaultSmall", 0, 300, 38, {100, kSample, 45}, 70},
    {"OneRowNormal", KBS_ONEROW, 400, 44, {100, kSample, 48}, 0},
    {"OneRowSmall", KBS_ONEROW, 400, 30, {100, kSample, 45}, 20},
    {"OpenEndNoMoveButtons", KBS_OPENEND | KBS_NOMOVEBUTTONS, 300, 50, {100, {0, 30}, 30}, 0},
    {"OneRowOpenEndNoMove", KBS_ONEROW | KBS_OPENEND | KBS_NOMOVEBUTTONS, 400, 44, {100, {0, 30}, 10}, 30},
    {"ThumbAtFrameZero", 0, 300, 50, {100, kSample, 0}, 100},
    {"ThumbAtLastFrame", 0, 300, 38, {100, kSample, 100}, 0},
    {"ThumbBetweenKeys", 0, 300, 50, {100, kSample, 33}, 45},
    {"ScaleZero", 0, 300, 50, {0, {0}, 0}, 0},
    // Key 0 above frame 0 sits at the start of the strip until the thumb
    // reaches its frame; then it is current and drawn there.
    {"FirstKeyAboveZero", 0, 300, 50, {100, {5, 50, 100}, 5}, 0},
    {"DisabledNormal", 0, 300, 50, {100, kSample, 45}, 70, true},
    {"DisabledSmallOneRow", KBS_ONEROW, 400, 30, {100, kSample, 48}, 70, true},
};

class PaintTable : public ::testing::TestWithParam<PaintCase> {
protected:
    void SetUp() override { g_rec.Clear(); }
    Parent parent{640, 240};
};

TEST_P(PaintTable, WindowShowsEveryPartInPlace)
{
    const PaintCase &c = GetParam();
    HWND kb = parent.CreateKeyBar(c.style, c.w, c.h);
    ASSERT_NE(kb, nullptr);
    HandOver(kb, MakeList(c.keys.lastFrame, c.keys.frames));
    SetFrame(kb, c.before);
    UpdateWindow(kb);
    // The partial redraws of a frame change (thumb, buttons and strip) and
    // of a disabling (buttons and strip).
    SetFrame(kb, c.keys.curFrame);
    ASSERT_EQ(SendMessageA(kb, KBM_GETFRAME, 0, 0), static_cast<LRESULT>(c.keys.curFrame));
    if (c.disabled)
        EnableWindow(kb, FALSE);
    EXPECT_EQ(Differences(Picture(kb), ExpectedPaint(kb, c.style, c.keys)), "") << "after the partial redraw";

    // The same from a full paint.
    Repaint(kb);
    Picture pic(kb);
    EXPECT_EQ(Differences(pic, ExpectedPaint(kb, c.style, c.keys)), "") << "after a full paint";

    // Spelled out: the thumb's left edge, the separator, the groove's ends.
    Geometry g = GeometryOf(kb);
    int x = ThumbX(g, c.keys);
    if (c.keys.curFrame == 0 || c.keys.lastFrame == 0) {
        EXPECT_EQ(x, g.track.left - 6);
    }
    if (c.keys.curFrame == c.keys.lastFrame && c.keys.lastFrame) {
        EXPECT_EQ(x, g.track.right - 6);
    }
    int sep = SeparatorY(kb, g);
    EXPECT_EQ(sep, (c.style & KBS_ONEROW) ? c.h / 2 - 1 : (c.h < 43 ? 24 : 28));
    EXPECT_EQ(pic.At(16, sep), kBlack);
    int gy = g.track.top + (g.track.bottom - g.track.top) / 2;
    if (x > g.track.left || x + 13 <= g.track.left) {
        EXPECT_EQ(pic.At(g.track.left, gy), kBlack);
    }
    if (x > g.track.right || x + 13 <= g.track.right - 1) {
        EXPECT_EQ(pic.At(g.track.right, gy), kWhite);
        EXPECT_EQ(pic.At(g.track.right - 1, gy), Colours().face);
        EXPECT_EQ(pic.At(g.track.right - 2, gy), kGrey);
    }
    if (c.disabled) {
        for (int i = 0; i < kButtonCount; i++)
            EXPECT_EQ(State(kb)->btnState[i], 0) << i;
    }
    DestroyWindow(kb);
    EXPECT_EQ(g_rec.problems, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PaintTable, ::testing::ValuesIn(kPaintCases),
                         [](const ::testing::TestParamInfo<PaintCase> &i) { return std::string(i.param.name); });

struct BareCase {
    const char *name;
    DWORD style;
    int w, h;
};

const BareCase kBareCases[] = {
    {"DefaultNormal", 0, 300, 43},
    {"DefaultSmall", 0, 300, 42},
    {"OneRowNormal", KBS_ONEROW, 400, 44},
    {"OneRowSmallOpenEnd", KBS_ONEROW | KBS_OPENEND, 400, 30},
    {"OpenEndNoMoveSmall", KBS_OPENEND | KBS_NOMOVEBUTTONS, 300, 38},
};

class BareTable : public ::testing::TestWithParam<BareCase> {
protected:
    Parent parent{640, 240};
};

// Before a list arrives the paint draws nothing; a colour change draws the
// buttons in their first states: only next frame enabled.
TEST_P(BareTable, FaceOnlyUntilAColourChangeDrawsTheButtons)
{
    const BareCase &c = GetParam();
    HWND kb = parent.CreateKeyBar(c.style, c.w, c.h);
    ASSERT_NE(kb, nullptr);
    Repaint(kb);
    Colours col;
    RECT client;
    GetClientRect(kb, &client);
    EXPECT_EQ(Differences(Picture(kb), Canvas(client.right, client.bottom, col.face)), "");

    for (int i = 0; i < kButtonCount; i++)
        EXPECT_EQ(State(kb)->btnState[i], i == BTN_NEXTFRAME ? 1 : 0) << i;
    SendMessageA(kb, KBM_SYSCOLORCHANGE, 0, 0);
    Canvas want(client.right, client.bottom, col.face);
    ExpectButtons(want, kb, GeometryOf(kb), c.style, col);
    EXPECT_EQ(Differences(Picture(kb), want), "");
    DestroyWindow(kb);
}

INSTANTIATE_TEST_SUITE_P(Cases, BareTable, ::testing::ValuesIn(kBareCases),
                         [](const ::testing::TestParamInfo<BareCase> &i) { return std::string(i.param.name); });

TEST(Painting, ButtonsFollowTheirStates)
{
    Parent parent;
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    Keys k{100, kSample, 30};
    HandOver(kb, k);
    UpdateWindow(kb);
    // Add key is available between keys; the host switches it off.
    ASSERT_EQ(State(kb)->btnState[BTN_ADDKEY], 1);
    ResourceImage add = Res(214);
    Canvas top(300, 50, 0), bottom(300, 50, 0);
    RECT rc = State(kb)->btnRect[BTN_ADDKEY];
    Colours col;
    top.Image(rc.left, rc.top, add, 0, 14, true, col.face, col.shadow);
    bottom.Image(rc.left, rc.top, add, 28, 14, true, col.face, col.shadow);
    RECT area = {rc.left, rc.top, rc.left + 16, rc.top + 14};
    EXPECT_EQ(Differences(Picture(kb), top, area), "");
    SendMessageA(kb, KBM_SETBUTTONSTATE, 1u << BTN_ADDKEY, 0);
    EXPECT_EQ(Differences(Picture(kb), bottom, area), "");
    EXPECT_EQ(Differences(Picture(kb), ExpectedPaint(kb, 0, k)), "");
    DestroyWindow(kb);
}

// One-row: the separator follows the height of the moment, the rest stays
// where the creation put it.
TEST(Painting, OneRowSeparatorFollowsTheClientHeight)
{
    Parent parent;
    HWND kb = parent.CreateKeyBar(KBS_ONEROW, 400, 44);
    Keys k{100, kSample, 45};
    HandOver(kb, k);
    SetWindowPos(kb, nullptr, 0, 0, 400, 52, SWP_NOMOVE | SWP_NOZORDER);
    Repaint(kb);
    Geometry g = GeometryOf(kb);
    EXPECT_EQ(g.frame.top, 8);
    EXPECT_EQ(SeparatorY(kb, g), 25);
    EXPECT_EQ(Differences(Picture(kb), ExpectedPaint(kb, KBS_ONEROW, k)), "");
    DestroyWindow(kb);
}

// A style changed after creation paints by the new style with the images of
// the old one: the slot that open end left empty is passed over.
TEST(Painting, EmptyImageSlotIsPassedOver)
{
    Parent parent;
    HWND kb = parent.CreateKeyBar(KBS_OPENEND, 300, 50);
    Keys k{100, {0, 50, 100}, 50};
    HandOver(kb, k);
    ASSERT_EQ(State(kb)->btnDib[8], nullptr);
    SetWindowLongA(kb, GWL_STYLE, GetWindowLongA(kb, GWL_STYLE) & ~KBS_OPENEND);
    Repaint(kb);
    EXPECT_EQ(Differences(Picture(kb), ExpectedPaint(kb, KBS_OPENEND, k)), "");
    DestroyWindow(kb);
}

// ---- colours ---------------------------------------------------------------------

// Sets the button colours for a test and puts the old ones back.
class SystemColours {
public:
    SystemColours() : face_(GetSysColor(COLOR_BTNFACE)), shadow_(GetSysColor(COLOR_BTNSHADOW)) {}
    ~SystemColours() { Set(face_, shadow_); }
    static void Set(COLORREF face, COLORREF shadow)
    {
        INT which[2] = {COLOR_BTNFACE, COLOR_BTNSHADOW};
        COLORREF values[2] = {face, shadow};
        SetSysColors(2, which, values);
        Pump();
    }
private:
    COLORREF face_, shadow_;
};

// Only the button rectangles of a picture, the rest as the window shows it.
Canvas ButtonsOver(const Picture &pic, HWND kb, DWORD style, const Colours &col)
{
    Canvas c(pic.width(), pic.height(), 0);
    for (int y = 0; y < pic.height(); y++)
        for (int x = 0; x < pic.width(); x++)
            c.Set(x, y, pic.At(x, y));
    ExpectButtons(c, kb, GeometryOf(kb), style, col);
    return c;
}

TEST(ColourChange, ButtonsFollowTheSystemAndTheThumbKeepsItsGreys)
{
    SystemColours restore;
    Parent parent;
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    Keys k{100, kSample, 45};
    HandOver(kb, k);
    UpdateWindow(kb);

    struct Step { COLORREF face, shadow; };
    // The third takes the old shadow as its face: the face must not then
    // be taken for shadow in the same pass.
    const Step steps[] = {{RGB(0xD8, 0xD0, 0xC0), RGB(0x60, 0x58, 0x50)},
                          {RGB(0xD8, 0xD0, 0xC0), RGB(0x60, 0x58, 0x50)},
                          {RGB(0x60, 0x58, 0x50), RGB(0x30, 0x30, 0x30)}};
    for (const Step &s : steps) {
        SystemColours::Set(s.face, s.shadow);
        Colours col;
        ASSERT_EQ(col.face, s.face);
        // A host drew over the window: only the buttons' pixels may change.
        RECT client;
        GetClientRect(kb, &client);
        HDC hdc = GetDC(kb);
        HBRUSH ink = CreateSolidBrush(RGB(0x21, 0x6B, 0x3D));
        FillRect(hdc, &client, ink);
        DeleteObject(ink);
        ReleaseDC(kb, hdc);
        Picture old(kb);
        SendMessageA(kb, KBM_SYSCOLORCHANGE, 0, 0);
        // Only the buttons are drawn at once.
        EXPECT_EQ(Differences(Picture(kb), ButtonsOver(old, kb, 0, col)), "") << Hex(s.face);
        Repaint(kb);
        Picture pic(kb);
        EXPECT_EQ(Differences(pic, ExpectedPaint(kb, 0, k, col)), "") << Hex(s.face);
        Geometry g = GeometryOf(kb);
        EXPECT_EQ(pic.At(ThumbX(g, k) + 3, g.track.top + 2), kResourceFace);
    }
    DestroyWindow(kb);
}

TEST(ColourChange, BackToTheFirstColoursRestoresThePicture)
{
    SystemColours restore;
    Colours first;
    Parent parent;
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    Keys k{100, kSample, 30};
    HandOver(kb, k);
    UpdateWindow(kb);
    Picture before(kb);
    SystemColours::Set(RGB(0xB0, 0xC8, 0xE0), RGB(0x50, 0x60, 0x70));
    SendMessageA(kb, KBM_SYSCOLORCHANGE, 0, 0);
    SystemColours::Set(first.face, first.shadow);
    SendMessageA(kb, WM_SYSCOLORCHANGE, 0, 0);
    Repaint(kb);
    Canvas same(before.width(), before.height(), 0);
    for (int y = 0; y < before.height(); y++)
        for (int x = 0; x < before.width(); x++)
            same.Set(x, y, before.At(x, y));
    EXPECT_EQ(Differences(Picture(kb), same), "");
    DestroyWindow(kb);
}

// ---- several key bars --------------------------------------------------------------

TEST(SeveralKeyBars, EachDrawsItsOwnMarkersAndOutlivesTheOther)
{
    Parent parent(640, 300);
    Keys k{100, kSample, 45};
    HWND normal = parent.CreateKeyBar(0, 300, 50, 1, 10, 10);
    HWND small = parent.CreateKeyBar(KBS_ONEROW, 400, 30, 2, 10, 100);
    ASSERT_TRUE(normal && small);
    for (HWND kb : {normal, small}) {
        HandOver(kb, k);
        UpdateWindow(kb);
    }
    EXPECT_EQ(Differences(Picture(normal), ExpectedPaint(normal, 0, k)), "");
    EXPECT_EQ(Differences(Picture(small), ExpectedPaint(small, KBS_ONEROW, k)), "");

    // Both follow one colour change, each from the colours its images carry.
    {
        SystemColours restore;
        SystemColours::Set(RGB(0xE0, 0xD8, 0xB0), RGB(0x70, 0x68, 0x40));
        Colours col;
        for (HWND kb : {normal, small}) {
            SendMessageA(kb, KBM_SYSCOLORCHANGE, 0, 0);
            Repaint(kb);
        }
        EXPECT_EQ(Differences(Picture(normal), ExpectedPaint(normal, 0, k, col)), "");
        EXPECT_EQ(Differences(Picture(small), ExpectedPaint(small, KBS_ONEROW, k, col)), "");
    }
    for (HWND kb : {normal, small})
        SendMessageA(kb, KBM_SYSCOLORCHANGE, 0, 0);

    // The key bar created last goes; the first keeps its own bitmaps.
    DestroyWindow(small);
    SetFrame(normal, 20);
    Repaint(normal);
    Keys k20 = k;
    k20.curFrame = 20;
    EXPECT_EQ(Differences(Picture(normal), ExpectedPaint(normal, 0, k20)), "");

    small = parent.CreateKeyBar(0, 300, 38, 3, 10, 100);
    HandOver(small, k);
    DestroyWindow(normal);
    Repaint(small);
    EXPECT_EQ(Differences(Picture(small), ExpectedPaint(small, 0, k)), "");
    DestroyWindow(small);
}

// ---- creation that fails, and what every creation leaves -------------------------

struct FailureCase {
    const char *module;
    const char *function;
    int nth;            // the call of the creation that fails
};

const FailureCase kFailures[] = {
    {"KERNEL32.dll", "GlobalAlloc", 1},     // the record
    {"KERNEL32.dll", "GlobalAlloc", 2},     // the first image
    {"KERNEL32.dll", "GlobalAlloc", 7},     // an image half way
    {"KERNEL32.dll", "GlobalAlloc", 11},    // the thumb
    {"KERNEL32.dll", "GlobalAlloc", 12},    // the palette's block
    {"KERNEL32.dll", "FindResourceA", 1},
    {"KERNEL32.dll", "FindResourceA", 9},
    {"KERNEL32.dll", "LoadResource", 4},
    {"GDI32.dll", "CreatePalette", 1},
    {"USER32.dll", "LoadBitmapA", 1},
    {"USER32.dll", "LoadBitmapA", 3},
    {"USER32.dll", "LoadBitmapA", 4},
    {"GDI32.dll", "CreateCompatibleDC", 2},
    {"GDI32.dll", "CreateCompatibleDC", 4},
    {"USER32.dll", "GetDC", 1},
};

class FailedCreation : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedCreation, ReturnsNoWindowAndLeavesNothing)
{
    const FailureCase &c = GetParam();
    Parent parent;
    // Once through, so that what the system makes on first use is made.
    DestroyWindow(parent.CreateKeyBar(0, 300, 50));
    Pump();
    kbrel::Figures before = kbrel::TakeFigures();
    {
        ImportFailure fail(c.module, c.function);
        ASSERT_TRUE(fail.ok());
        for (int round = 0; round < 5; round++) {
            fail.FailNth(c.nth);
            EXPECT_EQ(parent.CreateKeyBar(round % 2 ? 0 : KBS_ONEROW, 300, round % 2 ? 50 : 38), nullptr);
            EXPECT_EQ(fail.failures(), round + 1);
        }
    }
    Pump();
    kbrel::Figures after = kbrel::TakeFigures();
    EXPECT_EQ(kbrel::Describe(after), kbrel::Describe(before));

    // And the next creation works and draws.
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    ASSERT_NE(kb, nullptr);
    Keys k{100, kSample, 45};
    HandOver(kb, k);
    UpdateWindow(kb);
    EXPECT_EQ(Differences(Picture(kb), ExpectedPaint(kb, 0, k)), "");
    DestroyWindow(kb);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedCreation, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase> &i) {
                             return std::string(i.param.function) + std::to_string(i.param.nth);
                         });

TEST(Lifecycle, CreatingPaintingAndDestroyingLeavesNothing)
{
    Parent parent;
    auto cycle = [&](int i) {
        static const DWORD styles[] = {0, KBS_ONEROW, KBS_OPENEND, KBS_ONEROW | KBS_OPENEND | KBS_NOMOVEBUTTONS};
        HWND kb = parent.CreateKeyBar(styles[i % 4], 300, i % 2 ? 38 : 50);
        HandOver(kb, MakeList(100, kSample));
        SetFrame(kb, static_cast<DWORD>(i * 7 % 101));
        UpdateWindow(kb);
        SendMessageA(kb, KBM_SYSCOLORCHANGE, 0, 0);
        DestroyWindow(kb);
        Pump();
    };
    cycle(0);
    kbrel::Figures before = kbrel::TakeFigures();
    for (int i = 0; i < 40; i++)
        cycle(i);
    kbrel::Figures after = kbrel::TakeFigures();
    EXPECT_EQ(kbrel::Describe(after), kbrel::Describe(before));
}

// A resize makes the picture again at the next draw: the old bitmap and the
// device context that copied it go, whatever size comes and goes.
TEST(Lifecycle, ResizingAndDrawingLeavesNothing)
{
    Parent parent(1020, 200);
    for (DWORD style : {0ul, static_cast<DWORD>(KBS_ONEROW)}) {
        HWND kb = parent.CreateKeyBar(style, 300, 50);
        HandOver(kb, MakeList(100, kSample));
        auto cycle = [&](int i) {
            SetWindowPos(kb, nullptr, 0, 0, 280 + (i % 5) * 37, 44 + (i % 3) * 3, SWP_NOMOVE | SWP_NOZORDER);
            SetFrame(kb, static_cast<DWORD>(i * 7 % 101));
            SetWindowPos(kb, nullptr, 0, 0, 300, 50, SWP_NOMOVE | SWP_NOZORDER);
            Repaint(kb);
            Pump();
        };
        cycle(0);
        kbrel::Figures before = kbrel::TakeFigures();
        for (int i = 1; i <= 30; i++)
            cycle(i);
        kbrel::Figures after = kbrel::TakeFigures();
        EXPECT_EQ(kbrel::Describe(after), kbrel::Describe(before)) << "style " << style;
        DestroyWindow(kb);
    }
}

}  // namespace

// Painting: the pieces of the key bar, each drawn into the picture
// (picture.cpp), which notes what changed and writes it to the window.
#include "../core/keybar_int.h"
#include "gdi_raii.h"
#include "packed_image.h"

constexpr COLORREF kGrooveGrey = RGB(0x80, 0x80, 0x80);

// The palette serves 8-bit displays only. The depth is the one read at
// creation, as the marker bitmaps and the palette are made for it: reading a
// DC's depth costs as much as drawing all the buttons on some systems.
static HPALETTE PaletteFor(const KEYBARSTATE *st) { return st->displayBits == 8 ? st->hPalette : nullptr; }

// The rectangle one band of a stacked image covers with its top-left corner at (x, y).
static RECT BandRect(LONG x, LONG y, PACKEDIMAGE image, int states)
{
    RECT rc = {x, y, x, y};
    if (image && states > 0) {
        rc.right = x + image->biWidth;
        rc.bottom = y + image->biHeight / states;
    }
    return rc;
}

void DrawImageState(HDC hdc, KEYBARSTATE *st, const RECT *rc, PACKEDIMAGE image, int state, int states,
                    Piece piece, int button)
{
    if (!image || states <= 0)
        return;
    int w = image->biWidth;
    int s = image->biHeight / states;
    // Rows run bottom-up: the top band starts highest in the image's own order.
    int firstRow;
    if (states == 3)
        firstRow = state == 0 ? 2 * s : state == 1 ? s : 0;
    else
        firstRow = state == 0 ? s : 0;
    {
        PaletteSelection palette(hdc, PaletteFor(st));
        StretchDIBits(hdc, rc->left, rc->top, w, s, 0, firstRow, w, s, ImagePixels(image),
                      reinterpret_cast<const BITMAPINFO *>(image), DIB_RGB_COLORS, SRCCOPY);
    }
    NotePictureChange(st, BandRect(rc->left, rc->top, image, states), piece, button);
}

RECT ButtonImageRect(const KEYBARSTATE *st, int i)
{
    return BandRect(st->btnRect[i].left, st->btnRect[i].top, st->btnDib[i], 3);
}

// A button already showing the band in the picture is left as it is.
void DrawButton(HDC hdc, KEYBARSTATE *st, int i, int state)
{
    if (st->picture.shownBand[i] == state + 1)
        return;
    DrawImageState(hdc, st, &st->btnRect[i], st->btnDib[i], state, 3, Piece::Button, i);
    st->picture.shownBand[i] = st->btnDib[i] ? state + 1 : 0;
}

void DrawButtons(HDC hdc, KEYBARSTATE *st)
{
    int count = ShownButtonCount(st->openEnd, st->noMoveBtns);
    for (int i = 0; i < count; i++) {
        if (st->btnState[i] > 0)
            DrawButton(hdc, st, i, 0);
        else if (st->btnState[i] == 0)
            DrawButton(hdc, st, i, 2);
    }
}

RECT GrooveFill(const RECT &rc)
{
    RECT fill = {rc.left - kThumbOffset, rc.top, rc.right + kThumbOffset, rc.bottom};
    return fill;
}

// The groove over rc, in the columns lo to hi only: the groove of a column
// does not depend on its neighbours.
void DrawGroove(HDC hdc, KEYBARSTATE *st, const RECT *rc, LONG lo, LONG hi, Piece piece)
{
    RECT fill = GrooveFill(*rc);
    RECT part = {lo > fill.left ? lo : fill.left, fill.top, hi < fill.right ? hi : fill.right, fill.bottom};
    if (part.left >= part.right || part.top >= part.bottom)
        return;
    LONG l = rc->left, t = rc->top, r = rc->right, b = rc->bottom;
    SaveDC(hdc);
    IntersectClipRect(hdc, part.left, part.top, part.right, part.bottom);
    {
        ScopedBrush face(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
        if (face)
            FillRect(hdc, &fill, face.get());
    }
    LONG y = t + (b - t) / 2;
    ScopedPen grey(CreatePen(PS_SOLID, 1, kGrooveGrey));
    {
        Selection pen(hdc, grey.get());
        MoveToEx(hdc, l + 1, y, nullptr);
        LineTo(hdc, r - 1, y);
    }
    {
        Selection pen(hdc, GetStockObject(BLACK_PEN));
        MoveToEx(hdc, l, y - 1, nullptr);
        LineTo(hdc, r, y - 1);
        SetPixelV(hdc, l, y, RGB(0, 0, 0));
        SelectObject(hdc, GetStockObject(WHITE_PEN));
        MoveToEx(hdc, l, y + 1, nullptr);
        LineTo(hdc, r, y + 1);
        SetPixelV(hdc, r, y, RGB(0xFF, 0xFF, 0xFF));
    }
    RestoreDC(hdc, -1);
    NotePictureChange(st, part, piece, -1);
}

// The track's groove in the columns that something else may cover: the
// groove elsewhere is in place already.
static void RestoreTrackGroove(HDC hdc, KEYBARSTATE *st, LONG lo, LONG hi)
{
    PICTURE &p = st->picture;
    if (p.trackLo < p.trackHi) {
        bool none = lo >= hi;
        lo = !none && lo < p.trackLo ? lo : p.trackLo;
        hi = !none && hi > p.trackHi ? hi : p.trackHi;
    }
    DrawGroove(hdc, st, &st->rcTrack, lo, hi, Piece::Groove);
    p.trackLo = p.trackHi = 0;
}

void DrawFrame(HWND hwnd, HDC hdc, KEYBARSTATE *st)
{
    {
        Selection pen(hdc, GetStockObject(BLACK_PEN));
        Selection brush(hdc, GetStockObject(HOLLOW_BRUSH));
        const RECT &f = st->rcFrame;
        Rectangle(hdc, f.left, f.top, f.right, f.bottom);
        NotePictureChange(st, f, Piece::Other, -1);
        LONG y;
        if (st->oneRow) {
            // Follows the height of the moment, while the rectangles keep the creation's.
            RECT client;
            GetClientRect(hwnd, &client);
            y = client.bottom / 2 - 1;
        } else {
            y = 2 * ButtonHeight(st);
        }
        MoveToEx(hdc, 16, y, nullptr);
        LineTo(hdc, f.right, y);
        RECT line = {16, y, f.right, y + 1};
        NotePictureChange(st, line, Piece::Other, -1);
    }
    RECT track = GrooveFill(st->rcTrack);
    DrawGroove(hdc, st, &st->rcTrack, track.left, track.right, Piece::Groove);
    st->picture.trackLo = st->picture.trackHi = 0;
    RECT strip = GrooveFill(st->rcStrip);
    DrawGroove(hdc, st, &st->rcStrip, strip.left, strip.right, Piece::Strip);
    st->picture.stripWhole = TRUE;
}

void EraseThumb(HDC hdc, KEYBARSTATE *st)
{
    const RECT &th = st->rcThumb;
    {
        ScopedBrush face(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
        Selection brush(hdc, face.get());
        Selection pen(hdc, GetStockObject(NULL_PEN));
        // With no pen the rectangle fills one pixel short on the right and bottom.
        if (face)
            Rectangle(hdc, th.left, th.top, th.right + 1, th.bottom + 1);
    }
    NotePictureChange(st, th, Piece::Groove, -1);
    RestoreTrackGroove(hdc, st, th.left, th.right);
}

void DrawThumb(HDC hdc, KEYBARSTATE *st)
{
    PACKEDIMAGE thumb = st->thumbDib;
    int w = thumb ? thumb->biWidth : 0;
    int t = thumb ? thumb->biHeight / 2 : 0;
    LONG x = st->rcTrack.left - kThumbOffset + PixelOffset(st, st->curFrame);
    LONG n = KeyCount(st);
    if (x != st->rcThumb.left && n > 0) {
        st->curKey = KeyAtCurFrame(st);
        if (st->curKey >= 0 && st->curKey < n && st->keyX)
            SetMarkerX(st, st->curKey, x + 1);
    }
    SetRect(&st->rcThumb, x, st->rcTrack.top, x + w, st->rcTrack.top + t);
    DrawImageState(hdc, st, &st->rcThumb, thumb, 0, 2, Piece::Other, -1);
}

void PaintKeyBar(HWND hwnd, HDC hdc, KEYBARSTATE *st)
{
    RECT all = {0, 0, st->picture.width, st->picture.height};
    {
        ScopedBrush face(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
        if (face)
            FillRect(hdc, &all, face.get());
    }
    NotePictureChange(st, all, Piece::Other, -1);
    if (!st->keyList)
        return;
    DrawButtons(hdc, st);
    DrawFrame(hwnd, hdc, st);
    DrawThumb(hdc, st);
    DrawStrip(hwnd, hdc, st);
}

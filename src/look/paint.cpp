// Painting: the full paint at WM_PAINT and the pieces that other handlers
// redraw at once through the window's device context.
#include "../core/keybar_int.h"
#include "gdi_raii.h"
#include "packed_image.h"

constexpr COLORREF kGrooveGrey = RGB(0x80, 0x80, 0x80);
constexpr int kThumbHalfWidth = 6;      // the thumb's middle column stands on the frame

static int ButtonHeight(const KEYBARSTATE *st) { return st->isSmall ? 12 : 14; }
static int MarkerHeight(const KEYBARSTATE *st) { return st->isSmall ? 9 : 11; }

static LONG KeyCount(const KEYBARSTATE *st)
{
    return HasKeyArray(st) && st->keyList->keyCount > 0 ? st->keyList->keyCount : 0;
}

void DrawImageState(HDC hdc, const RECT *rc, PACKEDIMAGE image, int state, int states, HPALETTE pal)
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

    bool paletted = GetDeviceCaps(hdc, PLANES) * GetDeviceCaps(hdc, BITSPIXEL) == 8 && pal;
    PaletteSelection palette(hdc, paletted ? pal : nullptr);
    StretchDIBits(hdc, rc->left, rc->top, w, s, 0, firstRow, w, s, ImagePixels(image),
                  reinterpret_cast<const BITMAPINFO *>(image), DIB_RGB_COLORS, SRCCOPY);
}

void DrawButtons(HDC hdc, KEYBARSTATE *st)
{
    int count = st->openEnd ? 8 : 9;
    if (st->noMoveBtns)
        count -= 2;
    for (int i = 0; i < count; i++) {
        if (st->btnState[i] > 0)
            DrawImageState(hdc, &st->btnRect[i], st->btnDib[i], 0, 3, st->hPalette);
        else if (st->btnState[i] == 0)
            DrawImageState(hdc, &st->btnRect[i], st->btnDib[i], 2, 3, st->hPalette);
    }
}

void DrawGroove(HDC hdc, const RECT *rc)
{
    LONG l = rc->left, t = rc->top, r = rc->right, b = rc->bottom;
    {
        ScopedBrush face(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
        RECT fill = {l - 6, t, r + 6, b};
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
    Selection pen(hdc, GetStockObject(BLACK_PEN));
    MoveToEx(hdc, l, y - 1, nullptr);
    LineTo(hdc, r, y - 1);
    SetPixelV(hdc, l, y, RGB(0, 0, 0));
    SelectObject(hdc, GetStockObject(WHITE_PEN));
    MoveToEx(hdc, l, y + 1, nullptr);
    LineTo(hdc, r, y + 1);
    SetPixelV(hdc, r, y, RGB(0xFF, 0xFF, 0xFF));
}

void DrawFrame(HWND hwnd, HDC hdc, KEYBARSTATE *st)
{
    {
        Selection pen(hdc, GetStockObject(BLACK_PEN));
        Selection brush(hdc, GetStockObject(HOLLOW_BRUSH));
        Rectangle(hdc, st->rcFrame.left, st->rcFrame.top, st->rcFrame.right, st->rcFrame.bottom);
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
        LineTo(hdc, st->rcFrame.right, y);
    }
    DrawGroove(hdc, &st->rcTrack);
    DrawGroove(hdc, &st->rcStrip);
}

void EraseThumb(HDC hdc, KEYBARSTATE *st)
{
    {
        ScopedBrush face(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
        Selection brush(hdc, face.get());
        Selection pen(hdc, GetStockObject(NULL_PEN));
        // With no pen the rectangle fills one pixel short on the right and bottom.
        if (face)
            Rectangle(hdc, st->rcThumb.left, st->rcThumb.top, st->rcThumb.right + 1, st->rcThumb.bottom + 1);
    }
    DrawGroove(hdc, &st->rcTrack);
}

void DrawThumb(HDC hdc, KEYBARSTATE *st)
{
    PACKEDIMAGE thumb = st->thumbDib;
    int w = thumb ? thumb->biWidth : 0;
    int t = thumb ? thumb->biHeight / 2 : 0;
    LONG x = st->rcTrack.left - kThumbHalfWidth + PixelOffset(st, st->curFrame);
    LONG n = KeyCount(st);
    if (x != st->rcThumb.left && n > 0) {
        st->curKey = KeyAtCurFrame(st);
        if (st->curKey >= 0 && st->curKey < n && st->keyX)
            st->keyX[st->curKey] = x + 1;
    }
    SetRect(&st->rcThumb, x, st->rcTrack.top, x + w, st->rcTrack.top + t);
    DrawImageState(hdc, &st->rcThumb, thumb, 0, 2, st->hPalette);
}

// Composed off screen and written to the target in one transfer.
static void DrawMarker(HDC hdc, LONG x, LONG y, HDC marker, KEYBARSTATE *st)
{
    if (!marker || !st->hdcMaskOut || !st->hdcMaskIn)
        return;
    int h = MarkerHeight(st);
    ScopedMemDC mem(hdc);
    if (!mem)
        return;
    ScopedBitmap bmp(CreateCompatibleBitmap(hdc, kMarkerWidth, h));
    if (!bmp)
        return;
    Selection sel(mem.get(), bmp.get());
    BitBlt(marker, 0, 0, kMarkerWidth, h, st->hdcMaskOut, 0, 0, SRCAND);
    BitBlt(mem.get(), 0, 0, kMarkerWidth, h, hdc, x, y, SRCCOPY);
    BitBlt(mem.get(), 0, 0, kMarkerWidth, h, st->hdcMaskIn, 0, 0, SRCAND);
    BitBlt(mem.get(), 0, 0, kMarkerWidth, h, marker, 0, 0, SRCPAINT);
    BitBlt(hdc, x, y, kMarkerWidth, h, mem.get(), 0, 0, SRCCOPY);
}

void DrawStrip(HWND hwnd, HDC hdc, KEYBARSTATE *st)
{
    if (!HasKeyArray(st) || !st->keyX)
        return;
    BOOL enabled = IsWindowEnabled(hwnd);
    DrawGroove(hdc, &st->rcStrip);
    LONG n = KeyCount(st);
    LONG cur = enabled && st->curKey >= 0 && st->curKey < n ? st->curKey : -1;
    for (LONG i = 0; i < n; i++) {
        if (i != cur)
            DrawMarker(hdc, st->keyX[i], st->rcStrip.top, st->hdcKey, st);
    }
    // Last, so that it lies over any neighbour it overlaps.
    if (cur >= 0)
        DrawMarker(hdc, st->keyX[cur], st->rcStrip.top, st->hdcKeySel, st);
}

void PaintKeyBar(HWND hwnd, HDC hdc, KEYBARSTATE *st)
{
    if (!st->keyList)
        return;
    DrawButtons(hdc, st);
    DrawFrame(hwnd, hdc, st);
    DrawThumb(hdc, st);
    DrawStrip(hwnd, hdc, st);
}

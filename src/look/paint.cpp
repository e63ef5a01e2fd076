// Painting: the full paint at WM_PAINT and the pieces that other handlers
// redraw at once through the window's device context.
#include "../core/keybar_int.h"
#include "gdi_raii.h"
#include "packed_image.h"

constexpr COLORREF kGrooveGrey = RGB(0x80, 0x80, 0x80);
// One state of a stacked image, the palette already chosen for the display.
static void DrawImageBand(HDC hdc, const RECT *rc, PACKEDIMAGE image, int state, int states, HPALETTE pal)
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

    PaletteSelection palette(hdc, pal);
    StretchDIBits(hdc, rc->left, rc->top, w, s, 0, firstRow, w, s, ImagePixels(image),
                  reinterpret_cast<const BITMAPINFO *>(image), DIB_RGB_COLORS, SRCCOPY);
}

void DrawImageState(HDC hdc, const RECT *rc, PACKEDIMAGE image, int state, int states, HPALETTE pal)
{
    bool paletted = pal && GetDeviceCaps(hdc, PLANES) * GetDeviceCaps(hdc, BITSPIXEL) == 8;
    DrawImageBand(hdc, rc, image, state, states, paletted ? pal : nullptr);
}

// The palette serves 8-bit displays only. The key bar's own draws go by the
// display's depth read at creation, as its marker bitmaps and palette do:
// reading a DC's depth costs as much as drawing all the buttons on some
// systems.
static HPALETTE PaletteFor(const KEYBARSTATE *st) { return st->displayBits == 8 ? st->hPalette : nullptr; }

void DrawButtons(HDC hdc, KEYBARSTATE *st)
{
    int count = ShownButtonCount(st->openEnd, st->noMoveBtns);
    for (int i = 0; i < count; i++) {
        if (st->btnState[i] > 0)
            DrawImageBand(hdc, &st->btnRect[i], st->btnDib[i], 0, 3, PaletteFor(st));
        else if (st->btnState[i] == 0)
            DrawImageBand(hdc, &st->btnRect[i], st->btnDib[i], 2, 3, PaletteFor(st));
    }
}

void DrawGroove(HDC hdc, const RECT *rc)
{
    LONG l = rc->left, t = rc->top, r = rc->right, b = rc->bottom;
    {
        ScopedBrush face(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
        RECT fill = {l - kThumbOffset, t, r + kThumbOffset, b};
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
    LONG x = st->rcTrack.left - kThumbOffset + PixelOffset(st, st->curFrame);
    LONG n = KeyCount(st);
    if (x != st->rcThumb.left && n > 0) {
        st->curKey = KeyAtCurFrame(st);
        if (st->curKey >= 0 && st->curKey < n && st->keyX)
            st->keyX[st->curKey] = x + 1;
    }
    SetRect(&st->rcThumb, x, st->rcTrack.top, x + w, st->rcTrack.top + t);
    DrawImageBand(hdc, &st->rcThumb, thumb, 0, 2, PaletteFor(st));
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

// Marker by marker, straight onto the target: the way for displays that the
// off-screen strip does not serve.
static void DrawStripByMarker(HDC hdc, KEYBARSTATE *st, LONG n, LONG cur)
{
    DrawGroove(hdc, &st->rcStrip);
    for (LONG i = 0; i < n; i++) {
        if (i != cur)
            DrawMarker(hdc, st->keyX[i], st->rcStrip.top, st->hdcKey, st);
    }
    if (cur >= 0)
        DrawMarker(hdc, st->keyX[cur], st->rcStrip.top, st->hdcKeySel, st);
}

// One marker into the buffer at column dx, as the masked transfers leave it:
// what lies beneath AND the inner mask, OR the marker masked by the outer one.
static void ComposeMarker(KEYBARSTATE *st, LONG dx, LONG w, int h, const DWORD *marker)
{
    const DWORD *in = st->maskInPixels;
    LONG c0 = dx < 0 ? -dx : 0;
    LONG c1 = dx + kMarkerWidth > w ? w - dx : kMarkerWidth;
    for (int r = 0; r < h; r++) {
        DWORD *row = st->stripPixels + static_cast<LONG>(r) * st->stripWidth;
        const DWORD *mr = marker + r * kMarkerWidth, *ir = in + r * kMarkerWidth;
        for (LONG c = c0; c < c1; c++)
            row[dx + c] = (row[dx + c] & ir[c]) | mr[c];
    }
}

// Columns x0 to x1 (at most the buffer's width) of the strip: the screen
// beneath, the groove and the markers composed in the buffer, then written
// back in one transfer. Keys are drawn in the order of the plain way; of the
// keys whose markers start at one column only the last is drawn, since it
// covers all the others.
static void ComposeStripPart(HDC hdc, KEYBARSTATE *st, LONG x0, LONG x1, LONG n, LONG cur)
{
    LONG w = x1 - x0;
    int h = MarkerHeight(st);
    LONG top = st->rcStrip.top;
    HDC mem = st->hdcStrip;
    BitBlt(mem, 0, 0, w, h, hdc, x0, top, SRCCOPY);
    POINT origin;
    SetViewportOrgEx(mem, -x0, -top, &origin);
    DrawGroove(mem, &st->rcStrip);
    SetViewportOrgEx(mem, origin.x, origin.y, nullptr);
    GdiFlush();

    // Markers starting at first .. x1 - 1 reach into the part.
    const LONG first = x0 - (kMarkerWidth - 1);
    const LONG span = w + kMarkerWidth - 1;
    const LONG *keyX = st->keyX;
    LONG *last = st->stripLastKey;
    auto reaches = [&](LONG x) { return x >= first && x < x1; };
    if (st->markersHide) {
        for (LONG c = 0; c < span; c++)
            last[c] = -1;
        for (LONG i = 0; i < n; i++) {
            if (i != cur && reaches(keyX[i]))
                last[keyX[i] - first] = i;
        }
    }
    for (LONG i = 0; i < n; i++) {
        if (i == cur || !reaches(keyX[i]) || (st->markersHide && last[keyX[i] - first] != i))
            continue;
        ComposeMarker(st, keyX[i] - x0, w, h, st->markerPixels[0]);
    }
    if (cur >= 0 && reaches(keyX[cur]))
        ComposeMarker(st, keyX[cur] - x0, w, h, st->markerPixels[1]);
    BitBlt(hdc, x0, top, w, h, mem, 0, 0, SRCCOPY);
}

void DrawStrip(HWND hwnd, HDC hdc, KEYBARSTATE *st)
{
    if (!HasKeyArray(st) || !st->keyX)
        return;
    BOOL enabled = IsWindowEnabled(hwnd);
    LONG n = KeyCount(st);
    // The current key is drawn last, so that it lies over any neighbour it overlaps.
    LONG cur = enabled && st->curKey >= 0 && st->curKey < n ? st->curKey : -1;
    if (!st->stripReady || st->displayBits < 24) {
        DrawStripByMarker(hdc, st, n, cur);
        return;
    }
    // The columns the draw reaches on the client area: the groove's fill and every marker.
    LONG lo = st->rcStrip.left - kThumbOffset, hi = st->rcStrip.right + kThumbOffset;
    for (LONG i = 0; i < n; i++) {
        LONG x = st->keyX[i];
        if (x < lo)
            lo = x;
        if (x > hi - kMarkerWidth)
            hi = x > MAXLONG - kMarkerWidth ? MAXLONG : x + kMarkerWidth;
    }
    RECT client;
    GetClientRect(hwnd, &client);
    if (lo < client.left)
        lo = client.left;
    if (hi > client.right)
        hi = client.right;
    // One part but for a window grown wider than the buffer since its creation.
    for (LONG x0 = lo; x0 < hi; x0 += st->stripWidth)
        ComposeStripPart(hdc, st, x0, hi - x0 > st->stripWidth ? x0 + st->stripWidth : hi, n, cur);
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

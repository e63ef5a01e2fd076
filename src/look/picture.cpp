// The picture: the whole key bar composed off screen, the only thing that
// writes to the window. Draws go into it and note what they changed; the
// changes go to the window when the handler's draw ends (or before the host
// hears of it), and WM_PAINT writes the update region.
#include "../core/keybar_int.h"
#include "../core/window_dc.h"
#include "gdi_raii.h"

BOOL LoadMemoryBitmap(MEMBITMAP *m, HDC like, HBITMAP bmp)
{
    m->bmp = bmp;
    if (!bmp)
        return FALSE;
    m->dc = CreateCompatibleDC(like);
    if (!m->dc)
        return FALSE;
    m->old = static_cast<HBITMAP>(SelectObject(m->dc, bmp));
    return m->old != nullptr;
}

void ReleaseMemoryBitmap(MEMBITMAP *m)
{
    if (m->dc) {
        if (m->old)
            SelectObject(m->dc, m->old);
        DeleteDC(m->dc);
    }
    if (m->bmp)
        DeleteObject(m->bmp);
    m->dc = nullptr;
    m->bmp = m->old = nullptr;
}

namespace {

// A bitmap for a picture of w x h: 32-bit top-down on true colour, where its
// pixels are reachable, else one like the display's.
HBITMAP MakePictureBitmap(HDC like, int displayBits, LONG w, LONG h, DWORD **pixels)
{
    *pixels = nullptr;
    if (displayBits < 24)
        return CreateCompatibleBitmap(like, w, h);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;     // top-down: row y starts at y * w
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bmp = CreateDIBSection(like, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    *pixels = static_cast<DWORD *>(bits);
    return bmp;
}

void FillFace(HDC hdc, LONG left, LONG top, LONG right, LONG bottom)
{
    RECT rc = {left, top, right, bottom};
    ScopedBrush face(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
    if (face && left < right && top < bottom)
        FillRect(hdc, &rc, face.get());
}

// Nothing in the picture can be taken as drawn: the next draw of each piece draws it all.
void ForgetPieces(KEYBARSTATE *st)
{
    PICTURE &p = st->picture;
    for (LONG &band : p.shownBand)
        band = 0;
    for (LONG &band : p.paintBand)
        band = 0;
    p.backgroundValid = p.frameValid = p.thumbValid = FALSE;
    RECT track = GrooveFill(st, st->rcTrack);
    p.trackLo = track.left;
    p.trackHi = track.right;
    p.stripWhole = TRUE;
}

LONG ClientSize(HWND hwnd, LONG *h)
{
    RECT client;
    GetClientRect(hwnd, &client);
    *h = client.bottom > 1 ? client.bottom : 1;
    return client.right > 1 ? client.right : 1;
}

// The picture made, or made again, for w x h: what it held stays where it
// was, the rest is the face colour the window class erases with. The
// device context stays the same, so that a draw in progress keeps it.
BOOL SizePicture(HDC like, KEYBARSTATE *st, LONG w, LONG h)
{
    PICTURE &p = st->picture;
    LONG *lastKey = static_cast<LONG *>(BlockAlloc(sizeof(LONG) * (w + MarkerWidth(st) - 1)));
    DWORD *pixels = nullptr;
    HBITMAP bmp = MakePictureBitmap(like, st->displayBits, w, h, &pixels);
    if (!lastKey || !bmp || (st->displayBits >= 24 && !pixels)) {
        BlockFree(lastKey);
        if (bmp)
            DeleteObject(bmp);
        return FALSE;
    }
    if (!p.mem.dc) {
        if (!LoadMemoryBitmap(&p.mem, like, bmp)) {
            BlockFree(lastKey);
            return FALSE;
        }
        FillFace(p.mem.dc, 0, 0, w, h);
    } else {
        ScopedMemDC from(p.mem.dc);
        HGDIOBJ old = SelectObject(p.mem.dc, bmp);
        FillFace(p.mem.dc, 0, 0, w, h);
        if (from) {
            Selection previous(from.get(), old);
            BitBlt(p.mem.dc, 0, 0, p.width, p.height, from.get(), 0, 0, SRCCOPY);
        }
        DeleteObject(old);
        p.mem.bmp = bmp;
    }
    BlockFree(p.lastKey);
    p.lastKey = lastKey;
    p.lastKeyCount = w + MarkerWidth(st) - 1;
    p.pixels = pixels;
    p.width = w;
    p.height = h;
    return TRUE;
}

LONG Area(const RECT &r) { return (r.right - r.left) * (r.bottom - r.top); }

// A transfer costs about as much as a few thousand pixels: rectangles close
// together go as one.
constexpr LONG kTransferPixels = 4096;

void NoteChanged(PICTURE &p, const RECT &rc)
{
    RECT r;
    RECT all = {0, 0, p.width, p.height};
    if (!IntersectRect(&r, &rc, &all))
        return;
    for (LONG k = 0; k < p.changedCount; k++) {
        RECT u;
        UnionRect(&u, &p.changed[k], &r);
        if (Area(u) <= Area(p.changed[k]) + Area(r) + kTransferPixels) {
            // Taken in with the one it joins, which may now join another.
            p.changed[k] = p.changed[--p.changedCount];
            NoteChanged(p, u);
            return;
        }
    }
    if (p.changedCount < kMaxChanged) {
        p.changed[p.changedCount++] = r;
        return;
    }
    // Too many apart: one rectangle around them all.
    RECT u = p.changed[0];
    for (LONG k = 1; k < p.changedCount; k++)
        UnionRect(&u, &u, &p.changed[k]);
    UnionRect(&p.changed[0], &u, &r);
    p.changedCount = 1;
}

}  // namespace

BOOL LoadPicture(HWND hwnd, HDC like, KEYBARSTATE *st)
{
    LONG h;
    LONG w = ClientSize(hwnd, &h);
    if (!SizePicture(like, st, w, h))
        return FALSE;
    ForgetPieces(st);
    return TRUE;
}

void ReleasePicture(KEYBARSTATE *st)
{
    PICTURE &p = st->picture;
    ReleaseMemoryBitmap(&p.mem);
    BlockFree(p.lastKey);
    p.lastKey = nullptr;
    p.lastKeyCount = 0;
    p.pixels = nullptr;
    p.width = p.height = 0;
    p.changedCount = 0;
}

HDC PictureDC(HWND hwnd, KEYBARSTATE *st)
{
    PICTURE &p = st->picture;
    if (!p.mem.dc)
        return nullptr;
    LONG h;
    LONG w = ClientSize(hwnd, &h);
    if (w != p.width || h != p.height) {
        // A window resized since: the picture follows, or stays as it was
        // when memory runs out, and draws beyond it are lost.
        if (SizePicture(p.mem.dc, st, w, h))
            ForgetPieces(st);
    }
    return p.mem.dc;
}

// Whether any of the outline's edges or the separator lies in rc.
BOOL CoversFrameLines(const KEYBARSTATE *st, const RECT &rc)
{
    RECT lines[kFrameLines];
    FrameLineRects(st, st->picture.separatorY, lines);
    RECT hit;
    for (const RECT &l : lines)
        if (IntersectRect(&hit, &rc, &l))
            return TRUE;
    return FALSE;
}

// A piece changed rc in the picture: it goes to the window at the next
// transfer, and any other piece it covers is no longer known to be drawn.
// The full paint draws background, buttons, outline, grooves, thumb and
// strip in that order: a piece covered by one that the paint draws after it
// still stands as the paint leaves it.
void NotePictureChange(KEYBARSTATE *st, const RECT &rc, Piece piece, int button)
{
    if (rc.left >= rc.right || rc.top >= rc.bottom)
        return;
    PICTURE &p = st->picture;
    RECT hit;
    for (int i = 0; i < kButtonCount; i++) {
        if (i == button || (!p.shownBand[i] && !p.paintBand[i]))
            continue;
        RECT image = ButtonImageRect(st, i);
        if (IntersectRect(&hit, &rc, &image)) {
            p.shownBand[i] = 0;
            if (piece <= Piece::Button)
                p.paintBand[i] = 0;
        }
    }
    if (piece < Piece::Frame && p.frameValid && CoversFrameLines(st, rc))
        p.frameValid = FALSE;
    if (piece < Piece::Thumb && p.thumbValid && IntersectRect(&hit, &rc, &st->rcThumb))
        p.thumbValid = FALSE;
    RECT track = GrooveFill(st, st->rcTrack);
    if (piece != Piece::Groove && piece != Piece::Thumb && IntersectRect(&hit, &rc, &track)) {
        if (p.trackLo >= p.trackHi) {
            p.trackLo = hit.left;
            p.trackHi = hit.right;
        } else {
            if (hit.left < p.trackLo)
                p.trackLo = hit.left;
            if (hit.right > p.trackHi)
                p.trackHi = hit.right;
        }
    }
    if (piece != Piece::Strip && rc.top < st->rcStrip.bottom && rc.bottom > st->rcStrip.top)
        NoteStripColumns(st, rc.left, rc.right);
    NoteChanged(p, rc);
}

void ShowPictureChanges(HWND hwnd, KEYBARSTATE *st)
{
    PICTURE &p = st->picture;
    if (!p.changedCount || !p.mem.dc)
        return;
    WindowDC window(hwnd);
    if (window) {
        for (LONG k = 0; k < p.changedCount; k++) {
            const RECT &r = p.changed[k];
            BitBlt(window.get(), r.left, r.top, r.right - r.left, r.bottom - r.top, p.mem.dc, r.left, r.top,
                   SRCCOPY);
        }
    }
    p.changedCount = 0;
}

// WM_PAINT: the key bar composed anew in the picture, within the update
// region only, as the paint's own device context would clip it, and the
// region written to the window.
void KeyBarPaint(HWND hwnd, KEYBARSTATE *st)
{
    ShowPictureChanges(hwnd, st);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    HDC pic = PictureDC(hwnd, st);
    PICTURE &p = st->picture;
    if (hdc && pic) {
        // The update region, in client coordinates; the paint's box where it cannot be read.
        ScopedRegion update(CreateRectRgn(0, 0, 0, 0));
        POINT org = {0, 0};
        if (update && GetRandomRgn(hdc, update.get(), SYSRGN) == 1 && GetDCOrgEx(hdc, &org))
            OffsetRgn(update.get(), -org.x, -org.y);
        else if (update)
            SetRectRgn(update.get(), ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
        RECT box = ps.rcPaint;
        BOOL whole = update && GetRgnBox(update.get(), &box) == SIMPLEREGION && box.left <= 0 && box.top <= 0 &&
                     box.right >= p.width && box.bottom >= p.height;
        if (whole) {
            RefreshKeyBar(hwnd, pic, st);
        } else {
            BYTE data[sizeof(RGNDATAHEADER) + sizeof(RECT) * 16];
            RGNDATA *rects = reinterpret_cast<RGNDATA *>(data);
            DWORD need = update ? GetRegionData(update.get(), 0, nullptr) : 0;
            if (need && need <= sizeof data && GetRegionData(update.get(), sizeof data, rects)) {
                p.clip = reinterpret_cast<const RECT *>(rects->Buffer);
                p.clipCount = static_cast<LONG>(rects->rdh.nCount);
            } else {
                // Too many pieces for the strip to follow: it composes the box around them.
                p.clip = &box;
                p.clipCount = 1;
            }
            if (update)
                SelectClipRgn(pic, update.get());
            else
                IntersectClipRect(pic, box.left, box.top, box.right, box.bottom);
            PaintKeyBar(hwnd, pic, st);
            SelectClipRgn(pic, nullptr);
            p.clip = nullptr;
            p.clipCount = 0;
            // Inside the region the pieces are as the paint drew them, outside as before: none is taken as drawn.
            ForgetPieces(st);
        }
        p.changedCount = 0;
        const RECT &r = ps.rcPaint;
        BitBlt(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, pic, r.left, r.top, SRCCOPY);
    }
    EndPaint(hwnd, &ps);
}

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
    bi.bmiHeader.biHeight = -h;  // top-down: row y starts at y * w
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
    NotePictureGdi(st);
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

LONG Area(const RECT &r)
{
    return (r.right - r.left) * (r.bottom - r.top);
}

// The window gets exactly the pixels the draws wrote: two rectangles go as
// one only where that one covers nothing else. Worked out here, as it runs
// for every piece of every draw.
BOOL JoinsExactly(const RECT &a, const RECT &b, RECT *u)
{
    u->left = a.left < b.left ? a.left : b.left;
    u->top = a.top < b.top ? a.top : b.top;
    u->right = a.right > b.right ? a.right : b.right;
    u->bottom = a.bottom > b.bottom ? a.bottom : b.bottom;
    LONG w = (a.right < b.right ? a.right : b.right) - (a.left > b.left ? a.left : b.left);
    LONG h = (a.bottom < b.bottom ? a.bottom : b.bottom) - (a.top > b.top ? a.top : b.top);
    LONG shared = w > 0 && h > 0 ? w * h : 0;
    return Area(*u) == Area(a) + Area(b) - shared;
}

// Beyond the list, the rectangles go into one region, written in one
// transfer; without memory for it, into one rectangle around them all.
void Spill(PICTURE &p, const RECT &r)
{
    if (!p.spill)
        p.spill = CreateRectRgn(0, 0, 0, 0);
    ScopedRegion add(CreateRectRgnIndirect(&r));
    if (p.spill && add && CombineRgn(p.spill, p.spill, add.get(), RGN_OR) != ERROR) {
        p.spilled = TRUE;
        return;
    }
    UnionRect(&p.changed[0], &p.changed[0], &r);
}

void NoteChanged(PICTURE &p, const RECT &rc)
{
    RECT r = {rc.left > 0 ? rc.left : 0, rc.top > 0 ? rc.top : 0, rc.right < p.width ? rc.right : p.width,
              rc.bottom < p.height ? rc.bottom : p.height};
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    for (LONG k = 0; k < p.changedCount; k++) {
        RECT u;
        if (JoinsExactly(p.changed[k], r, &u)) {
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
    Spill(p, r);
}

// One transfer of the picture within rgn.
void ShowRegion(HDC window, HDC pic, HRGN rgn)
{
    RECT box;
    if (GetRgnBox(rgn, &box) == NULLREGION)
        return;
    SelectClipRgn(window, rgn);
    BitBlt(window, box.left, box.top, box.right - box.left, box.bottom - box.top, pic, box.left, box.top, SRCCOPY);
    SelectClipRgn(window, nullptr);
}

// The rectangles noted as one region made in one call (the rectangles may
// overlap); none when there is no memory for it.
HRGN RectsRegion(const PICTURE &p)
{
    struct {
        RGNDATAHEADER rdh;
        RECT rects[kMaxChanged];
    } data;
    data.rdh.dwSize = sizeof data.rdh;
    data.rdh.iType = RDH_RECTANGLES;
    data.rdh.nCount = static_cast<DWORD>(p.changedCount);
    data.rdh.nRgnSize = 0;
    SetRect(&data.rdh.rcBound, 0, 0, p.width, p.height);
    for (LONG k = 0; k < p.changedCount; k++)
        data.rects[k] = p.changed[k];
    return ExtCreateRegion(nullptr, static_cast<DWORD>(sizeof data.rdh + sizeof(RECT) * p.changedCount),
                           reinterpret_cast<const RGNDATA *>(&data));
}

BOOL SameRects(const RECT *a, const RECT *b, LONG n)
{
    for (LONG k = 0; k < n; k++)
        if (!EqualRect(&a[k], &b[k]))
            return FALSE;
    return TRUE;
}

// The region of the rectangles noted, kept for the next transfer of the
// same ones; none when there is no memory for it.
HRGN KeptRegion(PICTURE &p)
{
    if (p.kept && p.keptCount == p.changedCount && SameRects(p.keptRects, p.changed, p.changedCount))
        return p.kept;
    HRGN rgn = RectsRegion(p);
    if (!rgn)
        return nullptr;
    if (p.kept)
        DeleteObject(p.kept);
    p.kept = rgn;
    p.keptCount = p.changedCount;
    for (LONG k = 0; k < p.changedCount; k++)
        p.keptRects[k] = p.changed[k];
    return rgn;
}

// The rectangles noted with those spilled beyond them, as one region made
// for this transfer; none when there is no memory for it.
HRGN SpilledRegion(const PICTURE &p)
{
    HRGN rgn = RectsRegion(p);
    if (rgn && CombineRgn(rgn, rgn, p.spill, RGN_OR) == ERROR) {
        DeleteObject(rgn);
        rgn = nullptr;
    }
    return rgn;
}

void ForgetChanges(PICTURE &p)
{
    p.changedCount = 0;
    if (p.spilled)
        SetRectRgn(p.spill, 0, 0, 0, 0);
    p.spilled = FALSE;
}

}  // namespace

void BeginDrawingSpan(KEYBARSTATE *st)
{
    st->picture.gdiDone = FALSE;
    st->picture.faceKnown = FALSE;
}

void FlushPictureGdi(KEYBARSTATE *st)
{
    if (!st->picture.gdiDone)
        GdiFlush();
    st->picture.gdiDone = TRUE;
}

void NotePictureGdi(KEYBARSTATE *st)
{
    st->picture.gdiDone = FALSE;
}

COLORREF FaceColour(KEYBARSTATE *st)
{
    PICTURE &p = st->picture;
    if (!p.faceKnown)
        p.faceNow = GetSysColor(COLOR_BTNFACE);
    p.faceKnown = TRUE;
    return p.faceNow;
}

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
    ForgetChanges(p);
    if (p.spill)
        DeleteObject(p.spill);
    p.spill = nullptr;
    if (p.kept)
        DeleteObject(p.kept);
    p.kept = nullptr;
    p.keptCount = 0;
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
        if (RectsMeet(rc, l, &hit))
            return TRUE;
    return FALSE;
}

// A piece changed rc in the picture: any other piece it covers is no
// longer known to be drawn. The full paint draws background, buttons,
// outline, grooves, thumb and strip in that order: a piece covered by one
// that the paint draws after it still stands as the paint leaves it.
void NotePictureOnly(KEYBARSTATE *st, const RECT &rc, Piece piece, int button)
{
    if (rc.left >= rc.right || rc.top >= rc.bottom)
        return;
    PICTURE &p = st->picture;
    RECT hit;
    for (int i = 0; i < kButtonCount; i++) {
        if (i == button || (!p.shownBand[i] && !p.paintBand[i]))
            continue;
        RECT image = ButtonImageRect(st, i);
        if (RectsMeet(rc, image, &hit)) {
            p.shownBand[i] = 0;
            if (piece <= Piece::Button)
                p.paintBand[i] = 0;
        }
    }
    if (piece < Piece::Frame && p.frameValid && CoversFrameLines(st, rc))
        p.frameValid = FALSE;
    if (piece < Piece::Thumb && p.thumbValid && RectsMeet(rc, st->rcThumb, &hit))
        p.thumbValid = FALSE;
    RECT track = GrooveFill(st, st->rcTrack);
    if (piece != Piece::Groove && piece != Piece::Thumb && RectsMeet(rc, track, &hit)) {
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
}

// A draw wrote rc to the window: whatever the window shows there now, the
// picture's pixels go there at the next transfer, though the picture may
// have held them already.
void NoteWindowWrite(KEYBARSTATE *st, const RECT &rc)
{
    if (rc.left < rc.right && rc.top < rc.bottom)
        NoteChanged(st->picture, rc);
}

void NotePictureChange(KEYBARSTATE *st, const RECT &rc, Piece piece, int button)
{
    NotePictureOnly(st, rc, piece, button);
    NoteWindowWrite(st, rc);
}

void ShowPictureChanges(HWND hwnd, KEYBARSTATE *st)
{
    PICTURE &p = st->picture;
    if ((!p.changedCount && !p.spilled) || !p.mem.dc) {
        ForgetChanges(p);
        return;
    }
    WindowDC window(hwnd);
    if (window) {
        if (p.changedCount == 1 && !p.spilled) {
            const RECT &r = p.changed[0];
            BitBlt(window.get(), r.left, r.top, r.right - r.left, r.bottom - r.top, p.mem.dc, r.left, r.top, SRCCOPY);
        } else {
            // Several pieces go in one transfer, clipped to exactly what they cover.
            ScopedRegion spilled(p.spilled ? SpilledRegion(p) : nullptr);
            HRGN all = p.spilled ? spilled.get() : KeptRegion(p);
            if (all) {
                ShowRegion(window.get(), p.mem.dc, all);
            } else {
                for (LONG k = 0; k < p.changedCount; k++) {
                    const RECT &r = p.changed[k];
                    BitBlt(window.get(), r.left, r.top, r.right - r.left, r.bottom - r.top, p.mem.dc, r.left, r.top,
                           SRCCOPY);
                }
                if (p.spilled)
                    ShowRegion(window.get(), p.mem.dc, p.spill);
            }
        }
    }
    ForgetChanges(p);
    BeginDrawingSpan(st);
}

// WM_PAINT: the key bar composed anew in the picture, within the update
// region only, as the paint's own device context would clip it, and the
// region written to the window.
void KeyBarPaint(HWND hwnd, KEYBARSTATE *st)
{
    ShowPictureChanges(hwnd, st);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    BeginDrawingSpan(st);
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
        ForgetChanges(p);
        const RECT &r = ps.rcPaint;
        BitBlt(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, pic, r.left, r.top, SRCCOPY);
    }
    EndPaint(hwnd, &ps);
    BeginDrawingSpan(st);
}

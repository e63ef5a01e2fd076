// Painting: the pieces of the key bar, each drawn into the picture
// (picture.cpp), which notes what changed and writes it to the window.
#include "../core/keybar_int.h"
#include "gdi_raii.h"
#include "packed_image.h"

constexpr COLORREF kGrooveGrey = RGB(0x80, 0x80, 0x80);

// On true colour the picture's pixels are written directly, as GDI would
// write them: a solid colour is its red, green and blue in one pixel.
static DWORD PixelOf(COLORREF c)
{
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

static BOOL DirectPixels(const KEYBARSTATE *st)
{
    return st->picture.pixels && !st->picture.clip;
}

static void FillPixels(KEYBARSTATE *st, LONG left, LONG top, LONG right, LONG bottom, DWORD colour)
{
    const PICTURE &p = st->picture;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    if (right > p.width)
        right = p.width;
    if (bottom > p.height)
        bottom = p.height;
    for (LONG y = top; y < bottom; y++) {
        DWORD *row = p.pixels + y * p.width;
        for (LONG x = left; x < right; x++)
            row[x] = colour;
    }
}

// The palette serves 8-bit displays only. The depth is the one read at
// creation, as the marker bitmaps and the palette are made for it: reading a
// DC's depth costs as much as drawing all the buttons on some systems.
static HPALETTE PaletteFor(const KEYBARSTATE *st)
{
    return st->displayBits == 8 ? st->hPalette : nullptr;
}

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

// Where the sheet holds this image, or -1.
static LONG SheetLeft(const KEYBARSTATE *st, PACKEDIMAGE image)
{
    if (!st->sheet.pixels)
        return -1;
    for (int i = 0; i < kButtonCount; i++)
        if (st->btnDib[i] == image)
            return st->sheet.left[i];
    return image == st->thumbDib ? st->sheet.left[kButtonCount] : -1;
}

// Rows of the sheet's copy of an image, from its top, into the picture at (x, y).
static void CopyFromSheet(KEYBARSTATE *st, LONG from, LONG top, int w, int s, LONG x, LONG y)
{
    const PICTURE &p = st->picture;
    const IMAGESHEET &sh = st->sheet;
    LONG c0 = x < 0 ? -x : 0, c1 = x + w > p.width ? p.width - x : w;
    if (c0 >= c1)
        return;
    FlushPictureGdi(st);
    for (int r = 0; r < s; r++) {
        LONG py = y + r;
        if (py < 0 || py >= p.height || top + r >= sh.height)
            continue;
        const DWORD *src = sh.pixels + (top + r) * sh.width + from;
        DWORD *dst = p.pixels + py * p.width + x;
        for (LONG c = c0; c < c1; c++)
            dst[c] = src[c];
    }
}

void DrawImageState(HDC hdc, KEYBARSTATE *st, const RECT *rc, PACKEDIMAGE image, int state, int states, Piece piece,
                    int button)
{
    if (!image || states <= 0)
        return;
    int w = image->biWidth;
    int s = image->biHeight / states;
    LONG from = DirectPixels(st) ? SheetLeft(st, image) : -1;
    if (from >= 0) {
        // The band counted from the top of the picture.
        int band = states == 3 ? state : (state == 0 ? 0 : 1);
        CopyFromSheet(st, from, band * s, w, s, rc->left, rc->top);
        NotePictureChange(st, BandRect(rc->left, rc->top, image, states), piece, button);
        return;
    }
    // Rows run bottom-up: the top band starts highest in the image's own order.
    int firstRow;
    if (states == 3)
        firstRow = state == 0 ? 2 * s : state == 1 ? s : 0;
    else
        firstRow = state == 0 ? s : 0;
    NotePictureGdi(st);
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

// A button already showing the band in the picture is left as it is there,
// and still written to the window; for a paint, also one that shows it
// under what the paint draws over it later.
static void DrawButtonFor(HDC hdc, KEYBARSTATE *st, int i, int state, BOOL forPaint)
{
    PICTURE &p = st->picture;
    if ((forPaint ? p.paintBand[i] : p.shownBand[i]) == state + 1) {
        NoteWindowWrite(st, ButtonImageRect(st, i));
        return;
    }
    DrawImageState(hdc, st, &st->btnRect[i], st->btnDib[i], state, 3, Piece::Button, i);
    p.shownBand[i] = p.paintBand[i] = st->btnDib[i] ? state + 1 : 0;
}

void DrawButton(HDC hdc, KEYBARSTATE *st, int i, int state)
{
    DrawButtonFor(hdc, st, i, state, FALSE);
}

void DrawButtons(HDC hdc, KEYBARSTATE *st, BOOL forPaint)
{
    int count = ShownButtonCount(st->openEnd, st->noMoveBtns);
    if (count > st->picture.buttonsDrawn)
        st->picture.buttonsDrawn = count;
    for (int i = 0; i < count; i++) {
        if (st->btnState[i] > 0)
            DrawButtonFor(hdc, st, i, 0, forPaint);
        else if (st->btnState[i] == 0)
            DrawButtonFor(hdc, st, i, 2, forPaint);
    }
}

RECT GrooveFill(const KEYBARSTATE *st, const RECT &rc)
{
    RECT fill = {rc.left - ThumbOffset(st), rc.top, rc.right + ThumbOffset(st), rc.bottom};
    return fill;
}

// The groove over rc, in the columns lo to hi only: the groove of a column
// does not depend on its neighbours.
void DrawGroove(HDC hdc, KEYBARSTATE *st, const RECT *rc, LONG lo, LONG hi, Piece piece)
{
    RECT fill = GrooveFill(st, *rc);
    RECT part = {lo > fill.left ? lo : fill.left, fill.top, hi < fill.right ? hi : fill.right, fill.bottom};
    if (part.left >= part.right || part.top >= part.bottom)
        return;
    LONG l = rc->left, t = rc->top, r = rc->right, b = rc->bottom;
    LONG y = t + (b - t) / 2;
    COLORREF colour = FaceColour(st);
    if (colour != st->picture.face)
        st->picture.backgroundValid = FALSE;
    // The lines as MoveToEx and LineTo leave them, end points out, each one
    // line width high.
    const LONG w = LineWidth(st);
    struct Line {
        LONG row, from, to;
        COLORREF colour;
    };
    const Line lines[] = {{y, l + w, r - w, kGrooveGrey},
                          {y - w, l, r, RGB(0, 0, 0)},
                          {y, l, l + w, RGB(0, 0, 0)},
                          {y + w, l, r, RGB(0xFF, 0xFF, 0xFF)},
                          {y, r, r + w, RGB(0xFF, 0xFF, 0xFF)}};
    if (DirectPixels(st) && y - w >= t && y + 2 * w <= b) {
        FlushPictureGdi(st);
        FillPixels(st, part.left, part.top, part.right, part.bottom, PixelOf(colour));
        for (const Line &line : lines)
            FillPixels(st, line.from > part.left ? line.from : part.left, line.row,
                       line.to < part.right ? line.to : part.right, line.row + w, PixelOf(line.colour));
        NotePictureChange(st, part, piece, -1);
        return;
    }
    NotePictureGdi(st);
    SaveDC(hdc);
    IntersectClipRect(hdc, part.left, part.top, part.right, part.bottom);
    {
        ScopedBrush face(CreateSolidBrush(colour));
        if (face)
            FillRect(hdc, &fill, face.get());
    }
    if (w > 1) {
        for (const Line &line : lines) {
            RECT rr = {line.from, line.row, line.to, line.row + w};
            ScopedBrush brush(CreateSolidBrush(line.colour));
            if (brush && rr.left < rr.right)
                FillRect(hdc, &rr, brush.get());
        }
        RestoreDC(hdc, -1);
        NotePictureChange(st, part, piece, -1);
        return;
    }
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

static LONG SeparatorY(HWND hwnd, const KEYBARSTATE *st)
{
    if (!st->oneRow)
        return 2 * ButtonHeight(st);
    // Follows the height of the moment, while the rectangles keep the creation's.
    RECT client;
    GetClientRect(hwnd, &client);
    return client.bottom / 2 - LineWidth(st);
}

// The separator starts right of the left frame buttons' column.
void FrameLineRects(const KEYBARSTATE *st, LONG y, RECT lines[kFrameLines])
{
    const RECT &f = st->rcFrame;
    const LONG w = LineWidth(st);
    lines[0] = {f.left, f.top, f.right, f.top + w};
    lines[1] = {f.left, f.bottom - w, f.right, f.bottom};
    lines[2] = {f.left, f.top, f.left + w, f.bottom};
    lines[3] = {f.right - w, f.top, f.right, f.bottom};
    lines[4] = {ButtonWidth(st), y, f.right, y + w};
}

// The outline and the separator.
void DrawFrameLines(HWND hwnd, HDC hdc, KEYBARSTATE *st)
{
    NotePictureGdi(st);
    Selection pen(hdc, GetStockObject(BLACK_PEN));
    Selection brush(hdc, GetStockObject(HOLLOW_BRUSH));
    const RECT &f = st->rcFrame;
    LONG y = SeparatorY(hwnd, st);
    RECT lines[kFrameLines];
    FrameLineRects(st, y, lines);
    if (LineWidth(st) > 1) {
        for (const RECT &line : lines)
            FillRect(hdc, &line, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    } else {
        Rectangle(hdc, f.left, f.top, f.right, f.bottom);
        const RECT &separator = lines[kFrameLines - 1];
        MoveToEx(hdc, separator.left, y, nullptr);
        LineTo(hdc, separator.right, y);
    }
    for (const RECT &line : lines)
        NotePictureChange(st, line, Piece::Frame, -1);
    st->picture.frameValid = TRUE;
    st->picture.separatorY = y;
}

void DrawFrame(HWND hwnd, HDC hdc, KEYBARSTATE *st)
{
    DrawFrameLines(hwnd, hdc, st);
    RECT track = GrooveFill(st, st->rcTrack);
    DrawGroove(hdc, st, &st->rcTrack, track.left, track.right, Piece::Groove);
    st->picture.trackLo = st->picture.trackHi = 0;
    RECT strip = GrooveFill(st, st->rcStrip);
    DrawGroove(hdc, st, &st->rcStrip, strip.left, strip.right, Piece::Strip);
    st->picture.stripWhole = TRUE;
}

void EraseThumb(HDC hdc, KEYBARSTATE *st)
{
    const RECT &th = st->rcThumb;
    st->picture.thumbErased = TRUE;
    COLORREF colour = FaceColour(st);
    if (colour != st->picture.face)
        st->picture.backgroundValid = FALSE;
    if (DirectPixels(st)) {
        FlushPictureGdi(st);
        FillPixels(st, th.left, th.top, th.right, th.bottom, PixelOf(colour));
    } else {
        NotePictureGdi(st);
        ScopedBrush face(CreateSolidBrush(colour));
        Selection brush(hdc, face.get());
        Selection pen(hdc, GetStockObject(NULL_PEN));
        // With no pen the rectangle fills one pixel short on the right and bottom.
        if (face)
            Rectangle(hdc, th.left, th.top, th.right + 1, th.bottom + 1);
    }
    NotePictureChange(st, th, Piece::Groove, -1);
    RestoreTrackGroove(hdc, st, th.left, th.right);
    // The picture's groove stands elsewhere already; the window gets all of it.
    NoteWindowWrite(st, GrooveFill(st, st->rcTrack));
}

static LONG ThumbX(const KEYBARSTATE *st)
{
    return st->rcTrack.left - ThumbOffset(st) + PixelOffset(st, st->curFrame);
}

// The picture holds the thumb where it is to be drawn, on a groove as the
// paint left it.
static BOOL ThumbInPlace(const KEYBARSTATE *st)
{
    const PICTURE &p = st->picture;
    return p.trackLo >= p.trackHi && p.thumbValid && ThumbX(st) == st->rcThumb.left;
}

// An erase and a draw of the thumb in place would put back the very pixels
// the picture holds, and touch no other piece: no button, no outline edge,
// nor a face colour other than the groove's.
BOOL ThumbRedrawKeepsPicture(KEYBARSTATE *st)
{
    const PICTURE &p = st->picture;
    if (!ThumbInPlace(st) || p.thumbErased || !DirectPixels(st) || p.face != FaceColour(st) ||
        CoversFrameLines(st, st->rcThumb))
        return FALSE;
    RECT groove = GrooveFill(st, st->rcTrack), hit;
    for (int i = 0; i < kButtonCount; i++) {
        RECT image = ButtonImageRect(st, i);
        if (RectsMeet(groove, image, &hit) || RectsMeet(st->rcThumb, image, &hit))
            return FALSE;
    }
    return TRUE;
}

// What the erase and the draw write to the window, where the picture keeps
// its pixels: the thumb and the whole track groove.
void NoteThumbRedrawn(KEYBARSTATE *st)
{
    NoteWindowWrite(st, st->rcThumb);
    NoteWindowWrite(st, GrooveFill(st, st->rcTrack));
}

void DrawThumb(HDC hdc, KEYBARSTATE *st)
{
    PACKEDIMAGE thumb = st->thumbDib;
    int w = thumb ? thumb->biWidth : 0;
    int t = thumb ? thumb->biHeight / 2 : 0;
    LONG x = ThumbX(st);
    LONG n = KeyCount(st);
    if (x != st->rcThumb.left && n > 0) {
        st->curKey = KeyAtCurFrame(st);
        if (st->curKey >= 0 && st->curKey < n && st->keyX)
            SetMarkerX(st, st->curKey, MarkerFromThumb(st, x));
    }
    // A thumb drawn again elsewhere without an erase leaves the last one on
    // the track, where the groove's next draw goes over it.
    PICTURE &p = st->picture;
    if (!p.thumbErased && st->rcThumb.left < st->rcThumb.right && x != st->rcThumb.left) {
        RECT fill = GrooveFill(st, st->rcTrack);
        RECT hit;
        if (RectsMeet(st->rcThumb, fill, &hit)) {
            if (p.trackLo >= p.trackHi || hit.left < p.trackLo)
                p.trackLo = hit.left;
            if (p.trackLo >= p.trackHi || hit.right > p.trackHi)
                p.trackHi = hit.right;
        }
    }
    SetRect(&st->rcThumb, x, st->rcTrack.top, x + w, st->rcTrack.top + t);
    DrawImageState(hdc, st, &st->rcThumb, thumb, 0, 2, Piece::Thumb, -1);
    p.thumbValid = TRUE;
    p.thumbErased = FALSE;
}

void PaintKeyBar(HWND hwnd, HDC hdc, KEYBARSTATE *st)
{
    PICTURE &p = st->picture;
    RECT all = {0, 0, p.width, p.height};
    COLORREF colour = FaceColour(st);
    NotePictureGdi(st);
    {
        ScopedBrush face(CreateSolidBrush(colour));
        if (face)
            FillRect(hdc, &all, face.get());
    }
    NotePictureChange(st, all, Piece::Background, -1);
    if (!p.clip)
        p.cue = kCueNone;
    DrawFocusCue(hwnd, hdc, st);
    p.backgroundValid = TRUE;
    p.face = colour;
    p.frameValid = p.thumbValid = FALSE;
    p.thumbErased = TRUE;
    p.buttonsDrawn = 0;
    p.leftLo = p.leftHi = p.rightLo = p.rightHi = 0;
    if (!st->keyList)
        return;
    DrawButtons(hdc, st);
    DrawFrame(hwnd, hdc, st);
    DrawThumb(hdc, st);
    DrawStrip(hwnd, hdc, st);
}

// Marker pixels beside the strip's groove stay there when their marker goes
// (the groove's fill does not reach them), where the full paint's
// background would clear them: the background goes there again, unless it
// would go under another piece.
static BOOL ClearBesideStrip(HDC hdc, KEYBARSTATE *st, LONG lo, LONG hi)
{
    if (lo >= hi)
        return TRUE;
    RECT part = {lo, st->rcStrip.top, hi, st->rcStrip.top + MarkerHeight(st)};
    RECT hit;
    for (int i = 0; i < kButtonCount; i++) {
        RECT image = ButtonImageRect(st, i);
        if (RectsMeet(part, image, &hit))
            return FALSE;
    }
    if (CoversFrameLines(st, part))
        return FALSE;
    NotePictureGdi(st);
    ScopedBrush face(CreateSolidBrush(st->picture.face));
    if (face)
        FillRect(hdc, &part, face.get());
    NotePictureChange(st, part, Piece::Background, -1);
    return TRUE;
}

// The full paint of a picture that holds the key bar already: each piece is
// drawn again only where it is no longer what the full paint would draw,
// in the full paint's order. Anything that the background's fill would
// clear sends it to the full paint.
void RefreshKeyBar(HWND hwnd, HDC hdc, KEYBARSTATE *st)
{
    PICTURE &p = st->picture;
    if (!p.backgroundValid || !st->keyList || p.face != FaceColour(st) ||
        p.buttonsDrawn > ShownButtonCount(st->openEnd, st->noMoveBtns) || SeparatorY(hwnd, st) != p.separatorY) {
        PaintKeyBar(hwnd, hdc, st);
        return;
    }
    LONG leftLo = p.leftLo, leftHi = p.leftHi, rightLo = p.rightLo, rightHi = p.rightHi;
    p.leftLo = p.leftHi = p.rightLo = p.rightHi = 0;
    if (!ClearBesideStrip(hdc, st, leftLo, leftHi) || !ClearBesideStrip(hdc, st, rightLo, rightHi)) {
        PaintKeyBar(hwnd, hdc, st);
        return;
    }
    DrawButtons(hdc, st, TRUE);
    if (!p.frameValid)
        DrawFrameLines(hwnd, hdc, st);
    if (!ThumbInPlace(st)) {
        EraseThumb(hdc, st);
        DrawThumb(hdc, st);
    }
    DrawStrip(hwnd, hdc, st);
    DrawFocusCue(hwnd, hdc, st);
}

// The focus cue goes just inside the outline, from the row above the track
// to the row below it: pixels that only the background covers, so no
// piece's draw touches it, nor it theirs.
RECT FocusCueRect(const KEYBARSTATE *st)
{
    LONG w = LineWidth(st);
    RECT rc = {st->rcFrame.left + w, st->rcTrack.top - 1, st->rcFrame.right - w, st->rcTrack.bottom + 1};
    return rc;
}

static BOOL CueAsWanted(const PICTURE &p, BOOL show)
{
    return show ? p.cue == kCueShown && !p.clip : p.cue == kCueNone;
}

// DrawFocusRect inverts: it goes over the face colour laid under it each
// time, so the cue is the same whatever the pixels held, and a clipped
// paint leaves it whole inside its region.
void DrawFocusCue(HWND hwnd, HDC hdc, KEYBARSTATE *st)
{
    PICTURE &p = st->picture;
    BOOL show = ShowsFocusCue(hwnd, st);
    if (CueAsWanted(p, show))
        return;
    RECT rc = FocusCueRect(st);
    RECT edges[4] = {{rc.left, rc.top, rc.right, rc.top + 1},
                     {rc.left, rc.bottom - 1, rc.right, rc.bottom},
                     {rc.left, rc.top, rc.left + 1, rc.bottom},
                     {rc.right - 1, rc.top, rc.right, rc.bottom}};
    NotePictureGdi(st);
    {
        ScopedBrush face(CreateSolidBrush(FaceColour(st)));
        for (const RECT &e : edges)
            if (face)
                FillRect(hdc, &e, face.get());
    }
    if (show)
        DrawFocusRect(hdc, &rc);
    for (const RECT &e : edges)
        NotePictureChange(st, e, Piece::Background, -1);
    if (!p.clip)
        p.cue = show ? kCueShown : kCueNone;
    else if (show != (p.cue == kCueShown))
        p.cue = kCuePartly;
}

void UpdateFocusCue(HWND hwnd, KEYBARSTATE *st)
{
    if (!st->picture.mem.dc || CueAsWanted(st->picture, ShowsFocusCue(hwnd, st)))
        return;
    PictureDraw draw(hwnd, st);
    if (draw.dc())
        DrawFocusCue(hwnd, draw.dc(), st);
}

// The key strip: its groove and one masked marker per key, the current key's
// last. On true-colour displays it is composed in the picture's pixels, as
// the masked transfers of the plain way would leave them, and only in the
// columns whose markers changed since its last draw; markers noted in
// ascending order are found by searching, so that the work grows with the
// strip's width and not with the number of keys.
#include "../core/keybar_int.h"
#include "gdi_raii.h"

namespace {

LONG MarkerEnd(const KEYBARSTATE *st, LONG x)
{
    LONG w = MarkerWidth(st);
    return x > MAXLONG - w ? MAXLONG : x + w;
}

void Widen(LONG &lo, LONG &hi, LONG from, LONG to)
{
    if (from >= to)
        return;
    if (lo >= hi) {
        lo = from;
        hi = to;
        return;
    }
    if (from < lo)
        lo = from;
    if (to > hi)
        hi = to;
}

// Marker columns beside the groove, which a paint clears first.
void NoteBesideStrip(KEYBARSTATE *st, LONG lo, LONG hi)
{
    PICTURE &p = st->picture;
    RECT fill = GrooveFill(st, st->rcStrip);
    Widen(p.leftLo, p.leftHi, lo, hi < fill.left ? hi : fill.left);
    Widen(p.rightLo, p.rightHi, lo > fill.right ? lo : fill.right, hi);
}

// One marker drawn the plain way, composed in a memory DC of its own and
// written to the picture in one transfer: the way for displays below true colour.
void DrawMarker(HDC hdc, LONG x, LONG y, HDC marker, KEYBARSTATE *st)
{
    if (!marker || !st->maskOut.dc || !st->maskIn.dc)
        return;
    int w = MarkerWidth(st), h = MarkerHeight(st);
    ScopedMemDC mem(hdc);
    if (!mem)
        return;
    ScopedBitmap bmp(CreateCompatibleBitmap(hdc, w, h));
    if (!bmp)
        return;
    Selection sel(mem.get(), bmp.get());
    BitBlt(marker, 0, 0, w, h, st->maskOut.dc, 0, 0, SRCAND);
    BitBlt(mem.get(), 0, 0, w, h, hdc, x, y, SRCCOPY);
    BitBlt(mem.get(), 0, 0, w, h, st->maskIn.dc, 0, 0, SRCAND);
    BitBlt(mem.get(), 0, 0, w, h, marker, 0, 0, SRCPAINT);
    BitBlt(hdc, x, y, w, h, mem.get(), 0, 0, SRCCOPY);
}

void DrawStripByMarker(HDC hdc, KEYBARSTATE *st, LONG n, LONG cur, LONG lo, LONG hi)
{
    NotePictureGdi(st);
    DrawGroove(hdc, st, &st->rcStrip, lo, hi, Piece::Strip);
    for (LONG i = 0; i < n; i++) {
        if (i != cur)
            DrawMarker(hdc, st->keyX[i], st->rcStrip.top, st->key.dc, st);
    }
    if (cur >= 0)
        DrawMarker(hdc, st->keyX[cur], st->rcStrip.top, st->keySel.dc, st);
    RECT all = {lo, st->rcStrip.top, hi, st->rcStrip.top + MarkerHeight(st)};
    NotePictureOnly(st, all, Piece::Strip, -1);
    NoteBesideStrip(st, lo, hi);
}

// The part of the strip to compose: columns x0 to x1, rows r0 to r1 of the marker.
struct Part {
    LONG x0, x1;
    int r0, r1;
};

// The columns a compose wrote, so that only the pieces it covered count as covered.
struct Written {
    LONG lo = 0, hi = 0;
    void Add(LONG from, LONG to) { Widen(lo, hi, from, to); }
};

// One marker over the part, as the masked transfers leave it: what lies
// beneath AND the inner mask, OR the marker masked by the outer one.
void ComposeMarker(KEYBARSTATE *st, const Part &part, LONG x, const DWORD *marker, Written &written)
{
    const PICTURE &p = st->picture;
    const DWORD *in = st->markerPixels.maskIn;
    const LONG w = st->markerPixels.width;
    LONG c0 = part.x0 > x ? part.x0 - x : 0;
    LONG c1 = part.x1 < x + w ? part.x1 - x : w;
    written.Add(x + c0, x + c1);
    for (int r = part.r0; r < part.r1; r++) {
        DWORD *row = p.pixels + static_cast<LONG>(st->rcStrip.top + r) * p.width + x;
        const DWORD *mr = marker + r * w, *ir = in + r * w;
        for (LONG c = c0; c < c1; c++)
            row[c] = (row[c] & ir[c]) | mr[c];
    }
}

// Any order: every key visited, and of the keys whose markers start at one
// column only the last drawn, when it covers the others.
void ComposeAnyOrder(KEYBARSTATE *st, const Part &part, LONG n, LONG cur, Written &written)
{
    const LONG first = part.x0 - (st->markerPixels.width - 1);
    const LONG *keyX = st->keyX;
    LONG *last = st->picture.lastKey;
    const LONG span = part.x1 - first;
    const BOOL hide = st->markerPixels.hide && last && span <= st->picture.lastKeyCount;
    auto reaches = [&](LONG x) { return x >= first && x < part.x1; };
    if (hide) {
        for (LONG c = 0; c < span; c++)
            last[c] = -1;
        for (LONG i = 0; i < n; i++) {
            if (i != cur && reaches(keyX[i]))
                last[keyX[i] - first] = i;
        }
    }
    for (LONG i = 0; i < n; i++) {
        if (i == cur || !reaches(keyX[i]) || (hide && last[keyX[i] - first] != i))
            continue;
        ComposeMarker(st, part, keyX[i], st->markerPixels.marker[0], written);
    }
    if (cur >= 0 && reaches(keyX[cur]))
        ComposeMarker(st, part, keyX[cur], st->markerPixels.marker[1], written);
}

// Between lo, whose marker starts at x, and hi, whose does not (or the
// end): the first index whose does not.
LONG FirstPast(const LONG *keyX, LONG lo, LONG hi, LONG x)
{
    while (hi - lo > 1) {
        LONG mid = lo + (hi - lo) / 2;
        if (keyX[mid] == x)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

// The first index from i on whose marker does not start where key i's does.
// Neighbouring columns of a long, even list hold runs of about the same
// length: the guess, the last run's, is tried first, and the search
// narrows from whichever side of it the run ends on.
LONG RunEnd(const LONG *keyX, LONG i, LONG n, LONG guess)
{
    LONG x = keyX[i];
    LONG lo = i;  // keyX[lo] == x
    if (guess > 1 && i + guess - 1 < n) {
        LONG at = i + guess - 1;
        if (keyX[at] != x) {
            // Shorter: back from the guess, a step at a time and then doubling.
            LONG hi = at, step = 1;
            while (hi - step > i && keyX[hi - step] != x) {
                hi -= step;
                step *= 2;
            }
            return FirstPast(keyX, hi - step > i ? hi - step : i, hi, x);
        }
        lo = at;
    }
    LONG step = 1;
    while (lo + step < n && keyX[lo + step] == x) {
        lo += step;
        step *= 2;
    }
    return FirstPast(keyX, lo, lo + step < n ? lo + step : n, x);
}

// The lowest set bit of a nonzero mask: the covering marker that started nearest.
inline int LowestBit(unsigned long long v)
{
#if defined(__GNUC__)
    return __builtin_ctzll(v);
#else
    int i = 0;
    for (; !(v & 1); v >>= 1)
        i++;
    return i;
#endif
}

// One column of markers in order: those starting within the marker's width
// to its left (starts), and the current key's over them.
void ComposeColumn(KEYBARSTATE *st, const Part &part, LONG x, unsigned long long starts, LONG cur, LONG curX,
                   Written &written)
{
    const PICTURE &p = st->picture;
    const MARKERPIXELS &m = st->markerPixels;
    const LONG w = m.width;
    LONG dc = x - curX;
    bool inCur = cur >= 0 && dc >= 0 && dc < w;
    if (!starts && !inCur)
        return;
    written.Add(x, x + 1);
    DWORD *px = p.pixels + static_cast<LONG>(st->rcStrip.top) * p.width + x;
    for (int r = part.r0; r < part.r1; r++) {
        if (inCur && (m.cover[r] >> dc & 1)) {
            px[r * p.width] = m.marker[1][r * w + dc];
            continue;
        }
        unsigned long long hit = starts & m.cover[r];
        if (hit)
            px[r * p.width] = m.marker[0][r * w + LowestBit(hit)];
    }
}

// Markers in ascending order, masks black or white: a pixel shows the
// marker drawn last of those covering it, which is the one starting
// furthest right. Column by column, the starts of the marker's width of
// columns to the left give that marker; the current key's covers them all.
void ComposeAscending(KEYBARSTATE *st, const Part &part, LONG n, LONG cur, Written &written)
{
    PICTURE &p = st->picture;
    const MARKERPIXELS &m = st->markerPixels;
    const LONG *keyX = st->keyX;
    const LONG w = m.width;
    const LONG first = part.x0 - (w - 1);
    LONG lo = 0, hi = n;
    auto &resume = p.resume;
    const BOOL resumed = resume.valid && resume.x0 == part.x0 && resume.cur == cur && resume.n == n &&
                         resume.keyX == keyX && resume.serial == st->reentry.listSerial && resume.i >= 0 &&
                         resume.i <= n;
    if (resumed) {
        lo = hi = resume.i;
    } else if (cur >= 0) {
        // A draw's columns lie about the current key, whose neighbours the
        // compose reads anyway: the search starts from it.
        LONG step = 1;
        if (keyX[cur] < first) {
            lo = cur + 1;
            while (lo + step - 1 < n && keyX[lo + step - 1] < first) {
                lo += step;
                step *= 2;
            }
            hi = lo + step - 1 < n ? lo + step - 1 : n;
        } else {
            hi = cur;
            while (hi - step >= 0 && keyX[hi - step] >= first) {
                hi -= step;
                step *= 2;
            }
            lo = hi - step + 1 > 0 ? hi - step + 1 : 0;
        }
    }
    while (lo < hi) {
        LONG mid = lo + (hi - lo) / 2;
        if (keyX[mid] < first)
            lo = mid + 1;
        else
            hi = mid;
    }
    LONG i = lo;
    LONG curX = cur >= 0 ? keyX[cur] : 0;
    LONG run = resumed ? resume.run : 0;  // the length of the last run of markers at one column
    // bit c: a marker other than the current one starts c columns to the left
    unsigned long long starts = resumed ? resume.starts : 0;
    const unsigned long long all = w >= 64 ? ~0ull : (1ull << w) - 1;
    const LONG columns = part.x1 - part.x0;
    if (resumed && resume.columns == columns) {
        // Every column's run from the table: no marker read but the current one.
        for (LONG x = part.x0; x < part.x1; x++) {
            LONG j = resume.ends[x - part.x0];
            BOOL starts_here = j - i > (cur >= i && cur < j ? 1 : 0);
            i = j;
            starts = ((starts << 1) | (starts_here ? 1u : 0u)) & all;
            ComposeColumn(st, part, x, starts, cur, curX, written);
        }
        return;
    }
    // The run ends of the columns written, kept for the next compose of them.
    const BOOL table = columns <= kResumeColumns;
    LONG filled = part.x0;  // the run ends are known up to this column
    auto fill = [&](LONG to, LONG end) {
        if (!table)
            return;
        for (; filled < to && filled < part.x1; filled++)
            if (filled >= part.x0)
                resume.ends[filled - part.x0] = end;
    };
    BOOL noted = resumed;
    auto note = [&] {
        resume.valid = TRUE;
        resume.x0 = part.x0;
        resume.cur = cur;
        resume.n = n;
        resume.i = i;
        resume.run = run;
        resume.keyX = keyX;
        resume.serial = st->reentry.listSerial;
        resume.starts = starts;
        resume.columns = 0;
        noted = TRUE;
    };
    for (LONG x = resumed ? part.x0 : first; x < part.x1; x++) {
        if (starts == 0) {
            // Nothing reaches the columns up to the next marker: they keep the groove.
            LONG next = i < n ? keyX[i] : MAXLONG;
            if (cur >= 0 && curX + w > x && curX < next)
                next = curX > x ? curX : x;
            if (next >= part.x1)
                break;
            // The columns passed hold no start: their runs end at the next marker.
            if (noted)
                fill(next, i);
            x = next;
        }
        // With nothing carried over, the state of a jump past the first
        // column written is the state at it.
        if (!noted && x >= part.x0) {
            note();
            fill(x, i);
        }
        BOOL starts_here = FALSE;
        if (i < n && keyX[i] == x) {
            LONG j = RunEnd(keyX, i, n, run);
            run = j - i;
            starts_here = j - i > (cur >= i && cur < j ? 1 : 0);
            i = j;
        }
        starts = ((starts << 1) | (starts_here ? 1u : 0u)) & all;
        if (x < part.x0)
            continue;
        fill(x + 1, i);
        ComposeColumn(st, part, x, starts, cur, curX, written);
    }
    if (!noted) {
        note();
        filled = part.x0;
    }
    fill(part.x1, i);
    resume.columns = table ? columns : 0;
}

// The groove and the markers over the part, in the picture's pixels.
void ComposeStripPart(HDC hdc, KEYBARSTATE *st, const Part &part, LONG n, LONG cur, BOOL ascending)
{
    const LONG top = st->rcStrip.top;
    RECT rows = {part.x0, top + part.r0, part.x1, top + part.r1};
    if (st->picture.clip) {
        // A paint of part of the window: its rows only.
        NotePictureGdi(st);
        SaveDC(hdc);
        IntersectClipRect(hdc, rows.left, rows.top, rows.right, rows.bottom);
        DrawGroove(hdc, st, &st->rcStrip, part.x0, part.x1, Piece::Strip);
        RestoreDC(hdc, -1);
    } else {
        DrawGroove(hdc, st, &st->rcStrip, part.x0, part.x1, Piece::Strip);
    }
    FlushPictureGdi(st);
    Written written;
    if (ascending && st->markerPixels.binary)
        ComposeAscending(st, part, n, cur, written);
    else
        ComposeAnyOrder(st, part, n, cur, written);
    RECT markers = {written.lo, rows.top, written.hi, rows.bottom};
    NotePictureOnly(st, markers, Piece::Strip, -1);
    NoteBesideStrip(st, written.lo, written.hi);
}

// Per row of the marker, bit c: column c lies inside the diamond. Off true
// colour the pixels are not read at creation: the inner mask gives them.
const unsigned long long *DiamondRows(KEYBARSTATE *st)
{
    if (st->markerPixels.ready)
        return st->markerPixels.cover;
    PICTURE &p = st->picture;
    if (!p.diamondRead && st->maskIn.dc) {
        for (int r = 0; r < MarkerHeight(st); r++) {
            p.diamond[r] = 0;
            for (int c = 0; c < MarkerWidth(st); c++)
                if ((GetPixel(st->maskIn.dc, c, r) & 0xFFFFFF) == 0)
                    p.diamond[r] |= 1ull << c;
        }
        p.diamondRead = TRUE;
    }
    return p.diamond;
}

// Outside the groove's fill a marker changes the window in its diamond
// only: around it the masked transfer puts back what lay there.
void NoteDiamondBeside(KEYBARSTATE *st, const unsigned long long *rows, LONG x, const RECT &fill)
{
    LONG top = st->rcStrip.top;
    const LONG w = MarkerWidth(st);
    for (int r = 0; r < MarkerHeight(st); r++) {
        // The diamond is convex: one run of columns per row.
        LONG c0 = 0, c1 = w;
        while (c0 < w && !(rows[r] >> c0 & 1))
            c0++;
        while (c1 > c0 && !(rows[r] >> (c1 - 1) & 1))
            c1--;
        if (c0 >= c1)
            continue;
        RECT left = {x + c0, top + r, x + c1 < fill.left ? x + c1 : fill.left, top + r + 1};
        RECT right = {x + c0 > fill.right ? x + c0 : fill.right, top + r, x + c1, top + r + 1};
        NoteWindowWrite(st, left);
        NoteWindowWrite(st, right);
    }
}

// What the strip's draw writes to the window, whichever columns the picture
// composed: the groove's fill, and the diamonds of markers reaching beyond it.
void NoteStripWindow(KEYBARSTATE *st, LONG n, BOOL ascending)
{
    RECT fill = GrooveFill(st, st->rcStrip);
    NoteWindowWrite(st, fill);
    const LONG *keyX = st->keyX;
    const unsigned long long *rows = DiamondRows(st);
    const LONG w = MarkerWidth(st);
    auto beside = [&](LONG x) { return x < fill.left || x > fill.right - w; };
    LONG last = 0;
    BOOL any = FALSE;
    auto note = [&](LONG i) {
        if (!beside(keyX[i]) || (any && keyX[i] == last))
            return;
        NoteDiamondBeside(st, rows, keyX[i], fill);
        last = keyX[i];
        any = TRUE;
    };
    if (!ascending) {
        for (LONG i = 0; i < n; i++)
            note(i);
        return;
    }
    // In order, those beside the fill lie at either end.
    LONG i = 0;
    for (; i < n && keyX[i] < fill.left; i++)
        note(i);
    if (i == n || !beside(keyX[n - 1]))
        return;
    LONG lo = i, hi = n;
    while (lo < hi) {
        LONG mid = lo + (hi - lo) / 2;
        if (keyX[mid] > fill.right - w)
            hi = mid;
        else
            lo = mid + 1;
    }
    for (i = lo; i < n; i++)
        note(i);
}

}  // namespace

void NoteMarkerMoved(KEYBARSTATE *st, LONG key, LONG from, LONG to)
{
    PICTURE &p = st->picture;
    // The compose counts the markers of each column but the current key's,
    // so what it kept stays true as that one moves, unless it crosses to the
    // left of where the compose resumes; any other marker's move ends it.
    auto &resume = p.resume;
    if (key != resume.cur || from < resume.x0 || to < resume.x0)
        resume.valid = FALSE;
    Widen(p.stripLo, p.stripHi, from, MarkerEnd(st, from));
    Widen(p.stripLo, p.stripHi, to, MarkerEnd(st, to));
}

void NoteStripWhole(KEYBARSTATE *st)
{
    st->picture.stripWhole = TRUE;
    st->picture.resume.valid = FALSE;
}

// Another piece covered columns lo to hi of the strip's rows. Of markers in
// order the first and the last bound where any lies: columns beyond them and
// the groove hold nothing of the strip, and left out they keep a redraw of
// the buttons at both ends from widening the strip's to all its columns.
void NoteStripColumns(KEYBARSTATE *st, LONG lo, LONG hi)
{
    LONG n = KeyCount(st);
    if (st->keyX && n > 0 && MarkersAscending(st)) {
        RECT fill = GrooveFill(st, st->rcStrip);
        LONG reachLo = fill.left, reachHi = fill.right;
        Widen(reachLo, reachHi, st->keyX[0], MarkerEnd(st, st->keyX[n - 1]));
        if (lo < reachLo)
            lo = reachLo;
        if (hi > reachHi)
            hi = reachHi;
    }
    Widen(st->picture.stripLo, st->picture.stripHi, lo, hi);
}

void DrawStrip(HWND hwnd, HDC hdc, KEYBARSTATE *st)
{
    if (!HasKeyArray(st) || !st->keyX)
        return;
    PICTURE &p = st->picture;
    const MARKERPIXELS &m = st->markerPixels;
    BOOL enabled = IsWindowEnabled(hwnd);
    LONG n = KeyCount(st);
    // The current key is drawn last, so that it lies over any neighbour it overlaps.
    LONG cur = enabled && st->curKey >= 0 && st->curKey < n ? st->curKey : -1;
    BOOL ascending = MarkersAscending(st);
    BOOL direct = p.pixels && m.ready;

    BOOL whole = p.stripWhole || !direct || !m.binary || p.drawnKeyX != st->keyX || p.drawnCount != n ||
                 p.drawnEnabled != enabled || p.drawnSerial != st->reentry.listSerial;
    LONG x0, x1;
    if (whole) {
        // The columns a draw of the whole strip reaches: the groove and every marker.
        RECT fill = GrooveFill(st, st->rcStrip);
        x0 = fill.left;
        x1 = fill.right;
        if (ascending && n > 0) {
            Widen(x0, x1, st->keyX[0], MarkerEnd(st, st->keyX[n - 1]));
        } else {
            for (LONG i = 0; i < n; i++)
                Widen(x0, x1, st->keyX[i], MarkerEnd(st, st->keyX[i]));
        }
    } else {
        // Only the columns whose markers moved, and those of the current key
        // if another one is current now.
        x0 = p.stripLo;
        x1 = p.stripHi;
        if (cur != p.drawnCur || (cur >= 0 && st->keyX[cur] != p.drawnCurX)) {
            if (p.drawnCur >= 0)
                Widen(x0, x1, p.drawnCurX, MarkerEnd(st, p.drawnCurX));
            if (cur >= 0)
                Widen(x0, x1, st->keyX[cur], MarkerEnd(st, st->keyX[cur]));
        }
    }
    if (x0 < 0)
        x0 = 0;
    if (x1 > p.width)
        x1 = p.width;

    p.stripWhole = FALSE;
    p.stripLo = p.stripHi = 0;
    p.drawnCur = cur;
    p.drawnCurX = cur >= 0 ? st->keyX[cur] : 0;
    p.drawnEnabled = enabled;
    p.drawnKeyX = st->keyX;
    p.drawnCount = n;
    p.drawnSerial = st->reentry.listSerial;
    if (!p.clip)
        NoteStripWindow(st, n, ascending);
    if (x0 >= x1)
        return;
    if (!direct) {
        DrawStripByMarker(hdc, st, n, cur, x0, x1);
        return;
    }
    int h = MarkerHeight(st);
    LONG top = st->rcStrip.top;
    if (top + h > p.height)
        h = p.height > top ? p.height - top : 0;
    if (top < 0 || h <= 0)
        return;
    if (!p.clip) {
        ComposeStripPart(hdc, st, Part{x0, x1, 0, h}, n, cur, ascending);
        return;
    }
    // A paint of part of the window composes only what it shows.
    for (LONG k = 0; k < p.clipCount; k++) {
        const RECT &c = p.clip[k];
        Part part{x0 > c.left ? x0 : c.left, x1 < c.right ? x1 : c.right, c.top > top ? c.top - top : 0,
                  c.bottom < top + h ? c.bottom - top : h};
        if (part.x0 < part.x1 && part.r0 < part.r1)
            ComposeStripPart(hdc, st, part, n, cur, ascending);
    }
}

// Frames and pixels, and the key lookups that buttons, clicks, drags,
// painting and notifications ask for.
#include "../core/keybar_int.h"

// Offsets beyond this are far off any screen; the bound keeps the
// conversions defined for frames the host set far past the end.
constexpr double kMaxOffset = 1 << 30;

void ComputeScale(KEYBARSTATE *st)
{
    if (!st->keyList)
        return;
    LONG last = static_cast<LONG>(st->keyList->lastFrame);
    LONG width = st->rcTrack.right - st->rcTrack.left;
    st->pxPerFrame = last == 0 ? 0.0f : static_cast<float>(static_cast<double>(width) / last);
}

// A frame as a double. Below 2^31 a signed 32-bit load, exact and, on x87,
// without the 64-bit reload of a zero-extended frame at every key; no
// arithmetic, so the host's precision setting cannot change the value.
static inline double FrameValue(DWORD frame)
{
    return static_cast<LONG>(frame) >= 0 ? static_cast<double>(static_cast<LONG>(frame)) : static_cast<double>(frame);
}

// Truncation toward zero of |r| <= 2^30. On x87 a plain cast switches the
// rounding mode twice per value, which a handover pays at every key; the
// value rounded in whatever mode the host left, then stepped back toward
// zero, is the same number. The value stays as the unit computed it.
static inline int TowardZero(double r)
{
#if defined(__GNUC__) && defined(__i386__) && !defined(__SSE2_MATH__)
    int i;
    __asm__("fistl %0" : "=m"(i) : "t"(r));
    double back = i;
    if (r >= 0 ? back > r : back < r)
        i += r >= 0 ? -1 : 1;
    return i;
#else
    return static_cast<int>(r);
#endif
}

int PixelOffset(const KEYBARSTATE *st, DWORD frame)
{
    double r = FrameValue(frame) * st->pxPerFrame + 0.5;
    if (r > kMaxOffset)
        r = kMaxOffset;
    if (r < -kMaxOffset)
        r = -kMaxOffset;
    return TowardZero(r);
}

LONG MarkerX(const KEYBARSTATE *st, DWORD frame)
{
    return PixelOffset(st, frame) + st->rcStrip.left - ThumbOffset(st);
}

// Key 0 sits at the start of the strip whatever its frame. Every handover
// of a list with a key array comes here, so the order is noted here too.
void FillMarkerPositions(KEYBARSTATE *st)
{
    NoteKeyOrder(st);
    LONG n = KeyCount(st);
    if (st->keyX && n > 0) {
        const KEYENTRY *keys = st->keyList->keys;
        st->keyX[0] = st->rcStrip.left - ThumbOffset(st);
        for (LONG i = 1; i < n; i++)
            st->keyX[i] = MarkerX(st, keys[i].frame);
    }
    NoteMarkerOrder(st);
}

// The strip finds the markers of a column by searching when they never
// decrease; any array, count or write that may break that is noted here.
void NoteMarkerOrder(KEYBARSTATE *st)
{
    LONG n = KeyCount(st);
    const LONG *x = st->keyX;
    BOOL ascending = x != nullptr;
    for (LONG i = 1; i < n && ascending; i++)
        ascending = x[i - 1] <= x[i];
    st->order.markersAscending = ascending;
    st->order.markers = x;
    st->order.markerCount = n;
    NoteStripWhole(st);
}

BOOL MarkersAscending(const KEYBARSTATE *st)
{
    return st->order.markersAscending && st->keyX && st->keyX == st->order.markers &&
           KeyCount(st) == st->order.markerCount;
}

void SetMarkerX(KEYBARSTATE *st, LONG key, LONG x)
{
    LONG from = st->keyX[key];
    st->keyX[key] = x;
    if (from == x)
        return;
    NoteMarkerMoved(st, key, from, x);
    LONG n = KeyCount(st);
    if ((key > 0 && st->keyX[key - 1] > x) || (key + 1 < n && x > st->keyX[key + 1]))
        st->order.markersAscending = FALSE;
}

DWORD FrameFromX(const KEYBARSTATE *st, LONG x)
{
    if (x < st->rcTrack.left || !st->keyList || st->pxPerFrame == 0.0f)
        return 0;
    DWORD last = st->keyList->lastFrame;
    double q = (static_cast<double>(x) - st->rcTrack.left) / st->pxPerFrame + 0.5;
    if (q < 1.0)
        return 0;
    if (q >= static_cast<double>(last))
        return last;
    return static_cast<DWORD>(q);
}

// A list may come in any order; the edits and drags keep a strictly
// ascending one ascending, and replace the array or its count otherwise
// noted again. Only for such a list do the lookups below search, and a
// search gives what the scan gives there.
void NoteKeyOrder(KEYBARSTATE *st)
{
    LONG n = KeyCount(st);
    BOOL ascending = n > 0;
    for (LONG i = 1; i < n && ascending; i++)
        ascending = st->keyList->keys[i - 1].frame < st->keyList->keys[i].frame;
    st->order.keysAscending = ascending;
    st->order.keys = HasKeyArray(st) ? st->keyList->keys : nullptr;
    st->order.count = HasKeyArray(st) ? st->keyList->keyCount : 0;
    st->order.serial = st->reentry.listSerial;
    NoteKeysEdited(st);
}

static BOOL Ascending(const KEYBARSTATE *st)
{
    return st->order.keysAscending && HasKeyArray(st) && st->keyList->keys == st->order.keys &&
           st->keyList->keyCount == st->order.count && st->reentry.listSerial == st->order.serial;
}

// The first index whose frame is at or above f (orAt) or above f; n if none.
static LONG FirstFrom(const KEYENTRY *keys, LONG n, DWORD f, BOOL orAt)
{
    LONG lo = 0, hi = n;
    while (lo < hi) {
        LONG mid = lo + (hi - lo) / 2;
        if (orAt ? keys[mid].frame >= f : keys[mid].frame > f)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

LONG KeyAtCurFrame(const KEYBARSTATE *st)
{
    LONG n = KeyCount(st);
    if (Ascending(st)) {
        // In a strictly ascending list only one key can be at the frame: a
        // drag asks at every step for the key it already holds.
        LONG k = st->curKey;
        if (k >= 0 && k < n && st->keyList->keys[k].frame == st->curFrame)
            return k;
        LONG i = FirstFrom(st->keyList->keys, n, st->curFrame, TRUE);
        return i < n && st->keyList->keys[i].frame == st->curFrame ? i : -1;
    }
    for (LONG i = 0; i < n; i++)
        if (st->keyList->keys[i].frame == st->curFrame)
            return i;
    return -1;
}

LONG NeighbourKey(const KEYBARSTATE *st, DWORD frame, Direction direction)
{
    if (!HasKeyArray(st))
        return -1;
    LONG n = KeyCount(st);
    const KEYENTRY *keys = st->keyList->keys;
    if (Ascending(st))
        return direction == Direction::Back ? FirstFrom(keys, n, frame, TRUE) - 1 : FirstFrom(keys, n, frame, FALSE);
    for (LONG i = 0; i < n; i++) {
        if (direction == Direction::Back ? keys[i].frame >= frame : keys[i].frame > frame)
            return direction == Direction::Back ? i - 1 : i;
    }
    return direction == Direction::Back ? n - 1 : n;
}

// The scan does not rely on the order of the keys.
BOOL HasKeyBeyond(const KEYBARSTATE *st, Direction direction)
{
    LONG n = KeyCount(st);
    if (Ascending(st)) {
        const KEYENTRY *keys = st->keyList->keys;
        return direction == Direction::Back ? keys[0].frame < st->curFrame : keys[n - 1].frame > st->curFrame;
    }
    for (LONG i = 0; i < n; i++) {
        DWORD f = st->keyList->keys[i].frame;
        if (direction == Direction::Back ? f < st->curFrame : f > st->curFrame)
            return TRUE;
    }
    return FALSE;
}

// Markers overlap when keys lie close; the nearest centre among the first
// five markers under the point wins, the lower index on a tie.
LONG KeyMarkerAt(const KEYBARSTATE *st, LONG x, LONG y)
{
    constexpr int kMaxCandidates = 5;
    const LONG width = MarkerWidth(st);
    if (y < st->rcStrip.top || y > st->rcStrip.top + width)
        return -1;
    LONG n = KeyCount(st);
    if (n == 0 || !st->keyX)
        return -1;
    LONG winner = -1, best = 0;
    int candidates = 0;
    // With the markers in order, only those starting from x - width + 1
    // to x - 1 can cover x.
    const BOOL ordered = MarkersAscending(st);
    LONG from = 0;
    if (ordered) {
        LONG hi = n;
        while (from < hi) {
            LONG mid = from + (hi - from) / 2;
            if (st->keyX[mid] <= x - width)
                from = mid + 1;
            else
                hi = mid;
        }
    }
    for (LONG i = from; i < n && candidates < kMaxCandidates; i++) {
        LONG p = st->keyX[i];
        if (ordered && p >= x)
            break;
        // The hit columns leave out the marker's first line width; the
        // distance is from its middle, counted in half pixels.
        if (!(p + StripInset(st) <= x && x < p + width))
            continue;
        candidates++;
        LONG d = 2 * (x - p) - (width - 1);
        if (d < 0)
            d = -d;
        if (winner < 0 || d < best) {
            winner = i;
            best = d;
        }
    }
    return winner;
}

LONG HitKeyMarker(KEYBARSTATE *st, LONG x, LONG y)
{
    LONG winner = KeyMarkerAt(st, x, y);
    if (winner >= 0)
        st->curFrame = st->keyList->keys[winner].frame;
    return winner;
}

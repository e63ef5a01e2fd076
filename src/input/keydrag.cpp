// Dragging a key between its neighbours, with the cursor held on the strip.
#include "../core/keybar_int.h"

// Where frame f lies on the strip: back from the marker's left edge.
static LONG StripX(const KEYBARSTATE *st, DWORD f)
{
    return MarkerX(st, f) + ThumbOffset(st);
}

void ConfineKeyDrag(HWND hwnd, KEYBARSTATE *st, DWORD lower, DWORD upper, DWORD keyFrame, LONG key)
{
    LONG y = (st->rcStrip.top + st->rcStrip.bottom) / 2;
    LONG last = st->keyList->keyCount - 1;
    // The first key, a last key that is not free, and a key with no free
    // frame between its neighbours are held at their own place.
    BOOL pinned = key == 0 || (!st->lastKeyFree && key == last) || (upper - lower == 2 && key != last);
    DWORD lo = pinned ? keyFrame : lower;
    DWORD hi = pinned ? keyFrame : upper;

    // Both ends mapped in one call; a mirrored window may swap them, and the
    // rectangle takes the lower as its left.
    POINT ends[2] = {{StripX(st, lo), y}, {StripX(st, hi), y}};
    MapWindowPoints(hwnd, HWND_DESKTOP, ends, 2);
    const POINT &a = ends[0], &b = ends[1];
    RECT rc = {a.x < b.x ? a.x : b.x, a.y, a.x < b.x ? b.x : a.x, a.y};
    ClipCursor(&rc);
}

void KeyDragStep(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y)
{
    (void)y;
    if (!HasKeyArray(st))
        return;
    DWORD p = FrameFromX(st, x);
    LONG k = KeyAtCurFrame(st);
    st->curKey = k;
    if (k < 0 || k >= st->keyList->keyCount)
        return;

    WORD action = kKeyDragAction;
    DWORD cur = st->curFrame;
    if (p != cur) {
        KEYLIST *list = st->keyList;
        KEYENTRY *keys = list->keys;
        LONG last = list->keyCount - 1;
        BOOL freeLast = st->lastKeyFree && k == last;
        if (st->keyX)
            SetMarkerX(st, k, MarkerX(st, keys[k].frame));
        DWORD prev = k > 0 ? keys[k - 1].frame : 0;
        DWORD next = freeLast ? list->lastFrame : k < last ? keys[k + 1].frame : keys[k].frame;
        ConfineKeyDrag(hwnd, st, prev, next, keys[k].frame, k);

        DWORD moved = cur;
        if (p > cur) {
            if (cur != 0 && (k != last || st->lastKeyFree)) {
                action = st->openEnd ? BTN_OE_MOVERIGHT : BTN_MOVERIGHT;
                DWORD upper = freeLast ? list->lastFrame : next - 1;
                moved = p < upper ? p : upper;
            }
        } else if (k > 0 && (cur != list->lastFrame || st->lastKeyFree)) {
            // A first key has no lower neighbour and stays where it is.
            action = st->openEnd ? BTN_OE_MOVELEFT : BTN_MOVELEFT;
            DWORD lower = prev + 1;
            moved = p > lower ? p : lower;
        }
        // A list out of order must not turn a step into one the other way.
        if ((p > cur && moved < cur) || (p < cur && moved > cur))
            moved = cur;
        if (keys[k].frame != moved)
            NoteKeysEdited(st);
        st->curFrame = moved;
        keys[k].frame = moved;
    }

    PictureDraw draw(hwnd, st);
    HDC hdc = draw.dc();
    // In a long list a step rarely moves the thumb a whole pixel.
    BOOL thumbStays = ThumbRedrawKeepsPicture(st);
    if (thumbStays)
        NoteThumbRedrawn(st);
    else
        EraseThumb(hdc, st);
    ApplyModeAction(hwnd, kNoAction, st);
    DrawButtons(hdc, st);
    if (!thumbStays)
        DrawThumb(hdc, st);
    DrawStrip(hwnd, hdc, st);

    NoteAction(st, action);
    KeyBarNotify(hwnd, st, KBN_CHANGING);
}

// Host messages that need more than a line, and the one notification routine.
#include "keybar_int.h"

// The frame buttons' codes: 1 for a move down, to the same frame or to the
// last frame, 0 for a move up below the last frame and for frame 0.
static WORD FrameButtonCode(DWORD f, DWORD lastFrame, DWORD before)
{
    return (f != 0 && (f == lastFrame || f <= before)) ? BTN_NEXTFRAME : BTN_PREVFRAME;
}

DWORD KeyBarSetFrame(HWND hwnd, KEYBARSTATE *st, WPARAM wParam, DWORD frame)
{
    DWORD before = st->curFrame;
    if (LOWORD(wParam) && st->keyList) {
        for (LONG &s : st->btnState)
            s = 1;
        PictureDraw draw(hwnd, st);
        HDC hdc = draw.dc();
        EraseThumb(hdc, st);
        WORD d = FrameButtonCode(frame, st->keyList->lastFrame, before);
        st->curFrame = frame;
        if (st->keyList->keys)
            st->curKey = KeyAtCurFrame(st);
        ApplyModeAction(hwnd, d, st);
        DrawThumb(hdc, st);
        DrawButtons(hdc, st);
        if (HasKeyArray(st))
            DrawStrip(hwnd, hdc, st);
    } else {
        st->curFrame = frame;
        // Without this a later notification would name the key of the old frame.
        if (HasKeyArray(st))
            st->curKey = KeyAtCurFrame(st);
    }
    st->curFrame = frame;
    if (HIWORD(wParam) && !st->openEnd)
        KeyBarNotify(hwnd, st, KBN_CHANGED);
    return before;
}

void KeyBarSetKeyField(KEYLIST *list, WPARAM wParam, const void *src)
{
    if (!list->keys || !src)
        return;
    WORD offset = LOWORD(wParam);
    WORD count = HIWORD(wParam);
    for (LONG i = 0; i < list->keyCount; i++) {
        if (BYTE *value = static_cast<BYTE *>(list->keys[i].value))
            CopyMemory(value + offset, src, count);
    }
}

void KeyBarSetButtonState(HDC hdc, KEYBARSTATE *st, DWORD mask, LONG state)
{
    for (int i = 0; i < kButtonCount; i++) {
        if ((mask & (1u << i)) && state == 0)
            st->btnState[i] = 0;
    }
    DrawButtons(hdc, st);
}

void KeyBarGetLayout(RECT *out, KEYBARSTATE *st)
{
    int n = ShownButtonCount(st->openEnd, st->noMoveBtns);
    for (int i = 0; i < n; i++)
        out[i] = st->btnRect[i];
    out[n] = st->rcFrame;
}

// The value the parent receives: the key's own at a key, otherwise the work
// value filled by an interpolation between the keys around the frame.
static void FillNoteValue(KEYBARSTATE *st)
{
    KEYLIST *list = st->keyList;
    if (st->curKey >= 0 && st->curKey < list->keyCount) {
        st->note.value = list->keys[st->curKey].value;
        return;
    }
    st->note.value = st->workValue;
    LONG i = NeighbourKey(st, st->curFrame, Direction::Forward);
    if (i < list->keyCount && i > 0 && st->workValue)
        CallValueProc(st, KVP_INTERPOLATE, st->curFrame, &st->note.value,
                      &list->keys[i - 1], &list->keys[i]);
}

// A key index only means something with the key array it indexes.
static LONG NotedKeyIndex(const KEYBARSTATE *st)
{
    return HasKeyArray(st) && st->curKey < st->keyList->keyCount ? st->curKey : -1;
}

void KeyBarNotify(HWND hwnd, KEYBARSTATE *st, WORD code)
{
    // The host may read the window's pixels when it hears of the change.
    ShowPictureChanges(hwnd, st);
    st->note.frame = st->curFrame;
    st->note.value = nullptr;
    st->note.keyIndex = NotedKeyIndex(st);
    st->note.keyList = st->keyList;
    if (HasKeyArray(st)) {
        DWORD serial = st->reentry.listSerial;
        FillNoteValue(st);
        if (st->reentry.dead)
            return;
        // The host replaced or took back the list inside the interpolation:
        // the record names the list attached now, and no value of the old one.
        if (st->reentry.listSerial != serial) {
            st->note.keyList = st->keyList;
            st->note.keyIndex = NotedKeyIndex(st);
            st->note.value = !HasKeyArray(st) ? nullptr
                           : st->note.keyIndex >= 0 ? st->keyList->keys[st->note.keyIndex].value
                           : st->workValue;
        }
    }
    st->note.changeMask = ChangeMask(st);
    SendMessageA(GetParent(hwnd), WM_COMMAND,
                 MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(&st->note));
}

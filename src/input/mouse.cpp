// The left button and two timers: button presses with auto-repeat, thumb
// drags, track clicks and key marker presses. The right press opens the menu.
#include "../core/keybar_int.h"

// One left press at a time in the whole process, whichever key bar holds it.
BOOL g_mouseDown;
int g_pressedBtn = -1;
BOOL g_thumbDrag;
BOOL g_keyDrag;
BOOL g_dragMoved;
int g_lastX;
BOOL g_delayTimerOn;
BOOL g_repeatTimerOn;
BOOL g_repeated;
BOOL g_focusLost;
HWND g_pressWnd;

// The list the press began with: a handover or a detach ends the press.
static DWORD s_pressSerial;

static LONG PointX(LPARAM lParam) { return static_cast<SHORT>(LOWORD(lParam)); }
static LONG PointY(LPARAM lParam) { return static_cast<SHORT>(HIWORD(lParam)); }

static BOOL IsRepeatingButton(const KEYBARSTATE *st, int i)
{
    if (i == BTN_PREVFRAME || i == BTN_NEXTFRAME)
        return TRUE;
    return st->openEnd ? (i == BTN_OE_MOVELEFT || i == BTN_OE_MOVERIGHT)
                       : (i == BTN_MOVELEFT || i == BTN_MOVERIGHT);
}

// The thumb stands left of its frame, so the area reaches as far beyond the
// track on both sides to cover it at either end.
static BOOL InTrackArea(const KEYBARSTATE *st, LONG x, LONG y)
{
    const RECT &t = st->rcTrack;
    return x >= t.left - kThumbOffset && x < t.right + kThumbOffset && y >= t.top && y < t.bottom;
}

static int ButtonHitTest(const KEYBARSTATE *st, LONG x, LONG y)
{
    POINT pt = {x, y};
    for (int i = 0; i < kButtonCount; i++) {
        if (PtInRect(&st->btnRect[i], pt))
            return i;
    }
    return -1;
}

static int EnabledButtonAt(const KEYBARSTATE *st, LONG x, LONG y)
{
    POINT pt = {x, y};
    for (int i = 0; i < kButtonCount; i++) {
        if (st->btnState[i] > 0 && PtInRect(&st->btnRect[i], pt))
            return i;
    }
    return -1;
}

static void DrawButtonImage(HDC hdc, KEYBARSTATE *st, int i, int state)
{
    DrawButton(hdc, st, i, state);
}

static BOOL HoldsPress(HWND hwnd)
{
    return g_mouseDown && g_pressWnd == hwnd;
}

// Kills whichever of the two repeat timers runs on the window.
static void StopTimers(HWND hwnd)
{
    if (g_delayTimerOn) {
        KillTimer(hwnd, IDT_REPEATDELAY);
        g_delayTimerOn = FALSE;
    }
    if (g_repeatTimerOn) {
        KillTimer(hwnd, IDT_REPEAT);
        g_repeatTimerOn = FALSE;
    }
}

// Ends the press whatever state it is in. A window that is being destroyed
// has lost its timers and the capture already and is not touched.
static void EndPress(HWND hwnd, BOOL alive)
{
    ClipCursor(nullptr);
    if (alive) {
        StopTimers(hwnd);
        if (GetCapture() == hwnd)
            ReleaseCapture();
    }
    g_mouseDown = g_thumbDrag = g_keyDrag = g_dragMoved = FALSE;
    g_delayTimerOn = g_repeatTimerOn = g_repeated = FALSE;
    g_pressedBtn = -1;
    g_pressWnd = nullptr;
}

static BOOL SameList(const KEYBARSTATE *st)
{
    return st->keyList && st->reentry.listSerial == s_pressSerial;
}

// After a notification or a callback: the host may have destroyed the
// window, replaced or detached the list, or cancelled the press. TRUE when
// the press is over and the caller must stop.
static BOOL PressLost(HWND hwnd, KEYBARSTATE *st)
{
    if (st->reentry.dead) {
        if (!g_pressWnd || g_pressWnd == hwnd)
            EndPress(hwnd, FALSE);
        return TRUE;
    }
    if (g_pressWnd != hwnd)
        return TRUE;
    if (!SameList(st)) {
        EndPress(hwnd, TRUE);
        return TRUE;
    }
    return FALSE;
}

void CancelPress()
{
    ClipCursor(nullptr);
    g_keyDrag = FALSE;
    g_dragMoved = FALSE;
    g_thumbDrag = FALSE;
    g_mouseDown = FALSE;
    g_pressWnd = nullptr;
}

void KeyBarCancelMode(HWND hwnd, BOOL focusLost)
{
    // Only the key bar that holds the press ends it; another key bar's
    // cancel leaves it running.
    if (!g_pressWnd || g_pressWnd == hwnd) {
        BOOL holder = g_pressWnd == hwnd;
        CancelPress();
        StopTimers(hwnd);
        // A capture kept past the cancel would swallow every later click.
        if (holder && GetCapture() == hwnd)
            ReleaseCapture();
    }
    if (focusLost)
        g_focusLost = TRUE;
}

static WORD SettledCode(int i)
{
    return i < BTN_ADDKEY ? KBN_CHANGED : KBN_KEYSCHANGED;
}

// One step of button i: at its release over it (released) or by the repeat.
static void ButtonStep(HWND hwnd, HDC hdc, int i, KEYBARSTATE *st, BOOL released)
{
    EraseThumb(hdc, st);
    if (released)
        DrawButtonImage(hdc, st, i, 0);
    if (i == BTN_PREVFRAME && st->curFrame > 0)
        st->curFrame--;
    else if (i == BTN_NEXTFRAME && st->curFrame < st->keyList->lastFrame)
        st->curFrame++;
    if (HasKeyArray(st))
        st->curKey = KeyAtCurFrame(st);

    DWORD serial = st->reentry.listSerial;
    ApplyModeAction(hwnd, static_cast<WORD>(i), st);   // an add or delete calls the host back
    if (st->reentry.dead || st->reentry.listSerial != serial || !st->keyList)
        return;

    if (released)
        DrawButtons(hdc, st);
    DrawThumb(hdc, st);
    if (HasKeyArray(st))
        DrawStrip(hwnd, hdc, st);

    WORD code = SettledCode(i);
    if (IsRepeatingButton(st, i) && g_repeated) {
        g_repeated = FALSE;
        code = KBN_CHANGING;
    }
    KeyBarNotify(hwnd, st, code);
}

// The pointer left the held button i (or i was disabled meanwhile).
static void ButtonLeave(HWND hwnd, KEYBARSTATE *st, int i)
{
    PictureDraw draw(hwnd, st);
    HDC hdc = draw.dc();
    DrawButtonImage(hdc, st, i, 0);
    ApplyModeAction(hwnd, kNoAction, st);
    DrawButtons(hdc, st);

    ReleaseCapture();
    g_mouseDown = FALSE;
    g_pressWnd = nullptr;
    BOOL repeating = g_repeatTimerOn;
    StopTimers(hwnd);
    if (repeating) {
        // Closes the series of KBN_CHANGING that the repeat sent.
        st->lastAction = static_cast<WORD>(i);
        KeyBarNotify(hwnd, st, SettledCode(i));
    }
}

static void BeginCapture(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y)
{
    SetCapture(hwnd);
    g_mouseDown = TRUE;
    g_pressWnd = hwnd;
    POINT pt = {x, y};
    if (PtInRect(&st->rcThumb, pt)) {
        g_lastX = x;
        g_thumbDrag = TRUE;
    }
}

// A press in the strip: the current frame jumps to the key under the point,
// and the press becomes a drag of that key.
static void PressMarker(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y)
{
    DWORD before = st->curFrame;
    st->curKey = HasKeyArray(st) ? HitKeyMarker(st, x, y) : -1;
    if (st->curKey < 0)
        return;
    g_lastX = x;
    g_keyDrag = TRUE;
    st->lastAction = before < st->curFrame ? BTN_NEXTKEY : BTN_PREVKEY;

    // The press is this window's from here, though it captures only after
    // the parent has heard of the jump.
    g_pressWnd = hwnd;
    s_pressSerial = st->reentry.listSerial;
    KeyBarNotify(hwnd, st, KBN_CHANGED);
    if (PressLost(hwnd, st))
        return;
    BeginCapture(hwnd, st, x, y);
}

static int OnLeftDown(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y)
{
    if (!st->keyList || st->keyList->lastFrame == 0)
        return 1;
    g_focusLost = FALSE;
    SetFocus(hwnd);
    if (st->reentry.dead)
        return 0;
    if (g_focusLost || !st->keyList || st->keyList->lastFrame == 0)
        return 1;

    g_pressedBtn = -1;
    if (!InTrackArea(st, x, y)) {
        int i = ButtonHitTest(st, x, y);
        g_pressedBtn = i;
        if (i < 0) {
            PressMarker(hwnd, st, x, y);
            return 0;
        }
        if (st->btnState[i] <= 0) {
            g_mouseDown = FALSE;
            return 0;
        }
        PictureDraw draw(hwnd, st);
        HDC hdc = draw.dc();
        DrawButtonImage(hdc, st, i, 1);
        SetTimer(hwnd, IDT_REPEATDELAY, kRepeatDelayMs, nullptr);
        g_delayTimerOn = TRUE;
    }
    s_pressSerial = st->reentry.listSerial;
    BeginCapture(hwnd, st, x, y);
    return 0;
}

static void DragThumb(HWND hwnd, KEYBARSTATE *st, LONG x)
{
    DWORD f = FrameFromX(st, x);
    if (f != st->curFrame) {
        PictureDraw draw(hwnd, st);
        HDC hdc = draw.dc();
        EraseThumb(hdc, st);
        st->curFrame = f;
        DrawThumb(hdc, st);
        ApplyModeAction(hwnd, kNoAction, st);
        KeyBarNotify(hwnd, st, KBN_CHANGING);
        if (PressLost(hwnd, st))
            return;
    }
    g_lastX = x;
}

static int OnMouseMove(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y)
{
    if (!HoldsPress(hwnd))
        return 1;
    if (!SameList(st)) {
        EndPress(hwnd, TRUE);
        return 0;
    }
    if (g_pressedBtn != -1) {
        if (EnabledButtonAt(st, x, y) != g_pressedBtn) {
            ButtonLeave(hwnd, st, g_pressedBtn);
            g_pressedBtn = -1;
        }
        return 0;
    }
    if (g_keyDrag && x != g_lastX) {
        KeyDragStep(hwnd, st, x, y);
        if (PressLost(hwnd, st))
            return 0;
        g_lastX = x;
        g_dragMoved = TRUE;
        return 0;
    }
    if (g_thumbDrag && x != g_lastX) {
        DragThumb(hwnd, st, x);
        return 0;
    }
    return 1;
}

static void ReleaseButton(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y)
{
    int i = g_pressedBtn;
    PictureDraw draw(hwnd, st);
    HDC hdc = draw.dc();
    if (ButtonHitTest(st, x, y) == i) {
        ButtonStep(hwnd, hdc, i, st, TRUE);
        if (st->reentry.dead) {
            g_pressedBtn = -1;
            return;
        }
    } else {
        DrawButtonImage(hdc, st, i, 0);
    }
    g_pressedBtn = -1;
}

// The release of a track, thumb or key press settles the frame and the key.
static void ReleaseSlider(HWND hwnd, KEYBARSTATE *st, LONG x)
{
    PictureDraw draw(hwnd, st);
    HDC hdc = draw.dc();
    EraseThumb(hdc, st);
    if (!g_keyDrag) {
        st->curFrame = FrameFromX(st, x);
        if (HasKeyArray(st))
            st->curKey = KeyAtCurFrame(st);
    }
    ApplyModeAction(hwnd, kNoAction, st);
    DrawThumb(hdc, st);
    DrawButtons(hdc, st);
    if (HasKeyArray(st))
        DrawStrip(hwnd, hdc, st);

    WORD code = KBN_CHANGED;
    if (g_keyDrag && g_dragMoved) {
        st->lastAction = kKeyDragAction;
        code = KBN_KEYSCHANGED;
    }
    KeyBarNotify(hwnd, st, code);
    g_keyDrag = FALSE;
    g_dragMoved = FALSE;
    g_thumbDrag = FALSE;
}

static int OnLeftUp(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y)
{
    ClipCursor(nullptr);
    if (!HoldsPress(hwnd))
        return 1;
    if (!SameList(st)) {
        EndPress(hwnd, TRUE);
        return 0;
    }
    ReleaseCapture();
    g_thumbDrag = FALSE;
    g_mouseDown = FALSE;
    g_pressWnd = nullptr;
    StopTimers(hwnd);
    if (g_pressedBtn != -1)
        ReleaseButton(hwnd, st, x, y);
    else
        ReleaseSlider(hwnd, st, x);
    return 0;
}

static void OnTimer(HWND hwnd, KEYBARSTATE *st, WPARAM id)
{
    // Stray ticks, and ticks of a held button that does not repeat, do nothing.
    if (!HoldsPress(hwnd) || g_pressedBtn < 0 || !IsRepeatingButton(st, g_pressedBtn))
        return;
    if (!SameList(st)) {
        EndPress(hwnd, TRUE);
        return;
    }
    if (id == IDT_REPEATDELAY) {
        KillTimer(hwnd, IDT_REPEATDELAY);
        g_delayTimerOn = FALSE;
        SetTimer(hwnd, IDT_REPEAT, kRepeatMs, nullptr);
        g_repeatTimerOn = TRUE;
    } else if (id == IDT_REPEAT) {
        PictureDraw draw(hwnd, st);
        HDC hdc = draw.dc();
        g_repeated = TRUE;
        ButtonStep(hwnd, hdc, g_pressedBtn, st, FALSE);
        if (st->reentry.dead) {
            PressLost(hwnd, st);
            return;
        }
        PressLost(hwnd, st);
    }
}

// The menu opens on the press, only while a key lies at the current frame.
static int OnRightDown(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y)
{
    if (!st->keyList || st->keyList->lastFrame == 0)
        return 1;
    if (g_mouseDown || g_pressWnd)
        return 1;
    g_thumbDrag = FALSE;
    g_keyDrag = FALSE;
    if (st->curKey == -1)
        return 1;
    POINT pt = {x, y};
    ClientToScreen(hwnd, &pt);
    if (st->hMenu && st->keyList->contextMenu == KB_CONTEXTMENU)
        TrackPopupMenu(st->hMenu, 0, pt.x, pt.y, 0, hwnd, nullptr);
    return 0;
}

int KeyBarMouse(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, KEYBARSTATE *st)
{
    LONG x = PointX(lParam);
    LONG y = PointY(lParam);
    switch (msg) {
    case WM_TIMER:
        OnTimer(hwnd, st, wParam);
        return 0;
    case WM_MOUSEMOVE:
        return OnMouseMove(hwnd, st, x, y);
    case WM_LBUTTONDOWN:
        return OnLeftDown(hwnd, st, x, y);
    case WM_LBUTTONUP:
        return OnLeftUp(hwnd, st, x, y);
    case WM_RBUTTONDOWN:
        return OnRightDown(hwnd, st, x, y);
    }
    return 1;
}

// The left button and two timers: button presses with auto-repeat, thumb
// drags, track clicks and key marker presses. The right press opens the menu.
#include "../core/keybar_int.h"

// The one left press of the process, whichever key bar holds it. Only this
// file reads or writes it; ResetPress is the one way back to idle.
struct Press {
    HWND wnd = nullptr;      // the key bar that holds the press; none when idle
    BOOL mouseDown = FALSE;  // accepted, and that window captured the mouse
    int button = -1;         // the held button, or -1
    BOOL thumbDrag = FALSE;
    BOOL keyDrag = FALSE;
    BOOL dragMoved = FALSE;  // a key-drag step ran, whether or not the key moved
    LONG lastX = 0;          // the x a drag last acted on
    BOOL delayTimerOn = FALSE;
    BOOL repeatTimerOn = FALSE;
    DWORD listSerial = 0;  // the list the press began with: a handover or a detach ends it
};

static Press s_press;
// Some key bar of the process lost the focus since a left press cleared it.
static BOOL s_focusLost;

static void ResetPress()
{
    s_press = Press{};
}

BOOL IsRepeatingButton(const KEYBARSTATE *st, int i)
{
    if (i == BTN_PREVFRAME || i == BTN_NEXTFRAME)
        return TRUE;
    return st->openEnd ? (i == BTN_OE_MOVELEFT || i == BTN_OE_MOVERIGHT) : (i == BTN_MOVELEFT || i == BTN_MOVERIGHT);
}

// The thumb stands left of its frame, so the area reaches as far beyond the
// track on both sides to cover it at either end.
static BOOL InTrackArea(const KEYBARSTATE *st, LONG x, LONG y)
{
    const RECT &t = st->rcTrack;
    return x >= t.left - ThumbOffset(st) && x < t.right + ThumbOffset(st) && y >= t.top && y < t.bottom;
}

// A key bar created in the default mode and switched to KBS_OPENEND keeps a
// ninth rectangle; no press may reach it, since no action of the mode has it.
static int ButtonHitTest(const KEYBARSTATE *st, LONG x, LONG y)
{
    POINT pt = {x, y};
    for (int i = 0; i < ButtonCount(st->openEnd); i++) {
        if (PtInRect(&st->btnRect[i], pt))
            return i;
    }
    return -1;
}

static int EnabledButtonAt(const KEYBARSTATE *st, LONG x, LONG y)
{
    POINT pt = {x, y};
    for (int i = 0; i < ButtonCount(st->openEnd); i++) {
        if (st->btnState[i] > 0 && PtInRect(&st->btnRect[i], pt))
            return i;
    }
    return -1;
}

static void DrawButtonImage(HDC hdc, KEYBARSTATE *st, int i, int state)
{
    DrawButton(hdc, st, i, state);
}

// Presses need a list with frames to move over.
BOOL TakesPresses(const KEYBARSTATE *st)
{
    return st->keyList && st->keyList->lastFrame != 0;
}

// A left press of any key bar of the process, from its acceptance (or the
// press on a marker) to its release or cancel.
BOOL PressInProgress()
{
    return s_press.mouseDown || s_press.wnd;
}

static BOOL HoldsPress(HWND hwnd)
{
    return s_press.mouseDown && s_press.wnd == hwnd;
}

// Kills whichever of the two repeat timers runs on the window.
static void StopTimers(HWND hwnd)
{
    if (s_press.delayTimerOn) {
        KillTimer(hwnd, IDT_REPEATDELAY);
        s_press.delayTimerOn = FALSE;
    }
    if (s_press.repeatTimerOn) {
        KillTimer(hwnd, IDT_REPEAT);
        s_press.repeatTimerOn = FALSE;
    }
}

// Ends the press whatever state it is in. With release, the window's timers
// and capture go too; a window being destroyed has lost them already, and a
// window that holds no press has none of them.
static void EndPress(HWND hwnd, BOOL release)
{
    ClipCursor(nullptr);
    if (release) {
        StopTimers(hwnd);
        if (GetCapture() == hwnd)
            ReleaseCapture();
    }
    ResetPress();
}

// Another key bar's press goes on; only this window's own, or none, ends here.
void CancelPress(HWND hwnd)
{
    if (!s_press.wnd || s_press.wnd == hwnd)
        EndPress(hwnd, FALSE);
}

void KeyBarCancelMode(HWND hwnd, BOOL focusLost)
{
    // Another key bar's cancel leaves the press running. The holder lets its
    // capture go: one kept past the cancel would swallow every later click.
    if (!s_press.wnd || s_press.wnd == hwnd)
        EndPress(hwnd, s_press.wnd == hwnd);
    if (focusLost)
        s_focusLost = TRUE;
}

static BOOL SameList(const KEYBARSTATE *st)
{
    return st->keyList && st->reentry.listSerial == s_press.listSerial;
}

// After a notification or a callback: the host may have destroyed the
// window, replaced or detached the list, or cancelled the press. TRUE when
// the press is over and the caller must stop.
static BOOL PressLost(HWND hwnd, KEYBARSTATE *st)
{
    if (st->reentry.dead) {
        CancelPress(hwnd);
        return TRUE;
    }
    if (s_press.wnd != hwnd)
        return TRUE;
    if (!SameList(st)) {
        EndPress(hwnd, TRUE);
        return TRUE;
    }
    return FALSE;
}

static WORD SettledCode(int i)
{
    return i < BTN_ADDKEY ? KBN_CHANGED : KBN_KEYSCHANGED;
}

// One step of button i: at its release over it (released) or by the repeat.
void ButtonStep(HWND hwnd, HDC hdc, int i, KEYBARSTATE *st, BOOL released)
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
    ApplyModeAction(hwnd, static_cast<WORD>(i), st);  // an add or delete calls the host back
    if (st->reentry.dead || st->reentry.listSerial != serial || !st->keyList)
        return;

    if (released)
        DrawButtons(hdc, st);
    DrawThumb(hdc, st);
    if (HasKeyArray(st))
        DrawStrip(hwnd, hdc, st);

    // A step of the repeat is one of a series that the release or the leave closes.
    WORD code = IsRepeatingButton(st, i) && !released ? KBN_CHANGING : SettledCode(i);
    KeyBarNotify(hwnd, st, code);
}

// A held button let go without a step: it and every other button show their states again.
void ShowHeldButtonsSettled(HWND hwnd, KEYBARSTATE *st, int i)
{
    PictureDraw draw(hwnd, st);
    DrawButtonImage(draw.dc(), st, i, 0);
    ApplyModeAction(hwnd, kNoAction, st);
    DrawButtons(draw.dc(), st);
}

// Closes the series of KBN_CHANGING that the repeat of button i sent.
void CloseRepeatSeries(HWND hwnd, KEYBARSTATE *st, int i)
{
    NoteAction(st, static_cast<WORD>(i));
    KeyBarNotify(hwnd, st, SettledCode(i));
}

// The pointer left the held button i (or i was disabled meanwhile).
static void ButtonLeave(HWND hwnd, KEYBARSTATE *st, int i)
{
    ShowHeldButtonsSettled(hwnd, st, i);
    BOOL repeating = s_press.repeatTimerOn;
    EndPress(hwnd, TRUE);
    if (repeating)
        CloseRepeatSeries(hwnd, st, i);
}

static void BeginCapture(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y)
{
    SetCapture(hwnd);
    s_press.mouseDown = TRUE;
    s_press.wnd = hwnd;
    POINT pt = {x, y};
    if (PtInRect(&st->rcThumb, pt)) {
        s_press.lastX = x;
        s_press.thumbDrag = TRUE;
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
    NoteAction(st, before < st->curFrame ? BTN_NEXTKEY : BTN_PREVKEY);

    // The press is this window's from here, though it captures only after
    // the parent has heard of the jump.
    s_press.wnd = hwnd;
    s_press.lastX = x;
    s_press.keyDrag = TRUE;
    s_press.listSerial = st->reentry.listSerial;
    KeyBarNotify(hwnd, st, KBN_CHANGED);
    if (PressLost(hwnd, st))
        return;
    BeginCapture(hwnd, st, x, y);
}

BOOL KeyBarLeftDown(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y)
{
    // A key held down ends before the press, with the notification that closes it.
    EndKeyHold(hwnd, st);
    if (st->reentry.dead)
        return TRUE;
    if (!TakesPresses(st))
        return FALSE;
    s_focusLost = FALSE;
    SetFocus(hwnd);
    if (st->reentry.dead)
        return TRUE;
    if (s_focusLost || !TakesPresses(st))
        return FALSE;

    s_press.button = -1;
    if (!InTrackArea(st, x, y)) {
        int i = ButtonHitTest(st, x, y);
        s_press.button = i;
        if (i < 0) {
            PressMarker(hwnd, st, x, y);
            return TRUE;
        }
        if (st->btnState[i] <= 0) {
            s_press.mouseDown = FALSE;
            return TRUE;
        }
        DrawButtonImage(PictureDraw(hwnd, st).dc(), st, i, 1);
        SetTimer(hwnd, IDT_REPEATDELAY, kRepeatDelayMs, nullptr);
        s_press.delayTimerOn = TRUE;
    }
    s_press.listSerial = st->reentry.listSerial;
    BeginCapture(hwnd, st, x, y);
    return TRUE;
}

static void DragThumb(HWND hwnd, KEYBARSTATE *st, LONG x)
{
    DWORD f = FrameFromX(st, x);
    if (f != st->curFrame) {
        {
            PictureDraw draw(hwnd, st);
            EraseThumb(draw.dc(), st);
            st->curFrame = f;
            DrawThumb(draw.dc(), st);
            ApplyModeAction(hwnd, kNoAction, st);
        }
        KeyBarNotify(hwnd, st, KBN_CHANGING);
        if (PressLost(hwnd, st))
            return;
    }
    s_press.lastX = x;
}

BOOL KeyBarMouseMove(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y)
{
    if (!HoldsPress(hwnd))
        return FALSE;
    if (!SameList(st)) {
        EndPress(hwnd, TRUE);
        return TRUE;
    }
    if (s_press.button != -1) {
        if (EnabledButtonAt(st, x, y) != s_press.button)
            ButtonLeave(hwnd, st, s_press.button);
        return TRUE;
    }
    if (s_press.keyDrag && x != s_press.lastX) {
        KeyDragStep(hwnd, st, x, y);
        if (PressLost(hwnd, st))
            return TRUE;
        s_press.lastX = x;
        s_press.dragMoved = TRUE;
        return TRUE;
    }
    if (s_press.thumbDrag && x != s_press.lastX) {
        DragThumb(hwnd, st, x);
        return TRUE;
    }
    return FALSE;
}

static void ReleaseButton(HWND hwnd, KEYBARSTATE *st, int i, LONG x, LONG y)
{
    PictureDraw draw(hwnd, st);
    if (ButtonHitTest(st, x, y) == i)
        ButtonStep(hwnd, draw.dc(), i, st, TRUE);
    else
        DrawButtonImage(draw.dc(), st, i, 0);
}

// The thumb, the buttons and the strip after a slider press, at `frame`
// when the press was on the track or the thumb, or where a key drag left them.
static void SettleSlider(HWND hwnd, KEYBARSTATE *st, const DWORD *frame)
{
    PictureDraw draw(hwnd, st);
    EraseThumb(draw.dc(), st);
    if (frame) {
        st->curFrame = *frame;
        if (HasKeyArray(st))
            st->curKey = KeyAtCurFrame(st);
    }
    ApplyModeAction(hwnd, kNoAction, st);
    DrawThumb(draw.dc(), st);
    DrawButtons(draw.dc(), st);
    if (HasKeyArray(st))
        DrawStrip(hwnd, draw.dc(), st);
}

// What the release of a click on the track at `frame` does.
void TrackClickAt(HWND hwnd, KEYBARSTATE *st, DWORD frame)
{
    SettleSlider(hwnd, st, &frame);
    KeyBarNotify(hwnd, st, KBN_CHANGED);
}

// The release of a track, thumb or key press settles the frame and the key.
static void ReleaseSlider(HWND hwnd, KEYBARSTATE *st, const Press &ended, LONG x)
{
    DWORD frame = FrameFromX(st, x);
    SettleSlider(hwnd, st, ended.keyDrag ? nullptr : &frame);
    WORD code = KBN_CHANGED;
    if (ended.keyDrag && ended.dragMoved) {
        NoteAction(st, kKeyDragAction);
        code = KBN_KEYSCHANGED;
    }
    KeyBarNotify(hwnd, st, code);
}

BOOL KeyBarLeftUp(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y)
{
    ClipCursor(nullptr);
    if (!HoldsPress(hwnd))
        return FALSE;
    // The press is over before the release is acted on: a host may begin
    // another from the notification.
    BOOL sameList = SameList(st);
    Press ended = s_press;
    EndPress(hwnd, TRUE);
    if (!sameList)
        return TRUE;
    if (ended.button != -1)
        ReleaseButton(hwnd, st, ended.button, x, y);
    else
        ReleaseSlider(hwnd, st, ended, x);
    return TRUE;
}

void KeyBarTimer(HWND hwnd, KEYBARSTATE *st, WPARAM id)
{
    // Stray ticks, and ticks of a held button that does not repeat, do nothing.
    if (!HoldsPress(hwnd) || s_press.button < 0 || !IsRepeatingButton(st, s_press.button))
        return;
    if (!SameList(st)) {
        EndPress(hwnd, TRUE);
        return;
    }
    if (id == IDT_REPEATDELAY) {
        KillTimer(hwnd, IDT_REPEATDELAY);
        s_press.delayTimerOn = FALSE;
        SetTimer(hwnd, IDT_REPEAT, kRepeatMs, nullptr);
        s_press.repeatTimerOn = TRUE;
    } else if (id == IDT_REPEAT) {
        ButtonStep(hwnd, PictureDraw(hwnd, st).dc(), s_press.button, st, FALSE);
        PressLost(hwnd, st);
    }
}

// The menu opens only while a key lies at the current frame and no left
// press is in progress.
BOOL KeyMenuOffered(const KEYBARSTATE *st)
{
    return TakesPresses(st) && !PressInProgress() && st->curKey != -1;
}

// FALSE: the rules pass the request on. The menu's top-left corner is at the point.
BOOL ShowKeyMenu(HWND hwnd, KEYBARSTATE *st, POINT client)
{
    if (!KeyMenuOffered(st))
        return FALSE;
    ClientToScreen(hwnd, &client);
    if (st->hMenu && st->keyList->contextMenu == KB_CONTEXTMENU)
        TrackPopupMenu(st->hMenu, 0, client.x, client.y, 0, hwnd, nullptr);
    // Other windows' code ran in the menu's loop.
    BeginDrawingSpan(st);
    return TRUE;
}

// The menu opens on the press, at the pointer.
BOOL KeyBarRightDown(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y)
{
    // The menu's loop takes the keys: a key held down would never see its release.
    EndKeyHold(hwnd, st);
    if (st->reentry.dead)
        return TRUE;
    return ShowKeyMenu(hwnd, st, POINT{x, y});
}

int HeldButton(HWND hwnd)
{
    return HoldsPress(hwnd) ? s_press.button : -1;
}

// Clicks made without the mouse do what the mouse's would, and only when
// one could: a list with frames, and no press of any key bar in progress.
BOOL CanClick(const KEYBARSTATE *st)
{
    return TakesPresses(st) && !PressInProgress();
}

void ClickButton(HWND hwnd, KEYBARSTATE *st, int i)
{
    if (!CanClick(st) || i < 0 || i >= ButtonCount(st->openEnd) || st->btnState[i] <= 0)
        return;
    PictureDraw draw(hwnd, st);
    ButtonStep(hwnd, draw.dc(), i, st, TRUE);
}

// A press on key k's marker and its release without a move.
void ClickKey(HWND hwnd, KEYBARSTATE *st, LONG k)
{
    if (!CanClick(st) || k < 0 || k >= KeyCount(st))
        return;
    DWORD before = st->curFrame;
    st->curFrame = st->keyList->keys[k].frame;
    st->curKey = k;
    NoteAction(st, before < st->curFrame ? BTN_NEXTKEY : BTN_PREVKEY);
    DWORD serial = st->reentry.listSerial;
    KeyBarNotify(hwnd, st, KBN_CHANGED);
    if (st->reentry.dead || st->reentry.listSerial != serial || !st->keyList)
        return;
    SettleSlider(hwnd, st, nullptr);
    KeyBarNotify(hwnd, st, KBN_CHANGED);
}

// A click on the track released at `frame`, which is held to the range.
void ClickFrame(HWND hwnd, KEYBARSTATE *st, DWORD frame)
{
    if (!CanClick(st))
        return;
    TrackClickAt(hwnd, st, frame < st->keyList->lastFrame ? frame : st->keyList->lastFrame);
}

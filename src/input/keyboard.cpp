// The keyboard, under KBS_KEYBOARD only: each key of the table does what
// the button, the track click or the menu command it stands for does,
// through the same routines, and a key held down repeats as a held button
// does. Also the focus and the UI state that the focus cue follows.
#include "../core/keybar_int.h"

namespace {

enum class Does { Button, FirstFrame, LastFrame, Copy, Paste };

// A key with Ctrl down or up (Shift and Alt up), and the button it stands
// for in each mode; -1 where the mode has no such button.
struct Binding {
    UINT vk;
    BOOL ctrl;
    Does does;
    int button;
    int openEndButton;
};

constexpr Binding kKeys[] = {
    {VK_LEFT, FALSE, Does::Button, BTN_PREVFRAME, BTN_PREVFRAME},
    {VK_RIGHT, FALSE, Does::Button, BTN_NEXTFRAME, BTN_NEXTFRAME},
    {VK_PRIOR, FALSE, Does::Button, BTN_PREVKEY, BTN_PREVKEY},
    {VK_NEXT, FALSE, Does::Button, BTN_NEXTKEY, BTN_NEXTKEY},
    {VK_HOME, FALSE, Does::FirstFrame, -1, -1},
    {VK_END, FALSE, Does::LastFrame, -1, -1},
    {VK_INSERT, FALSE, Does::Button, BTN_ADDKEY, BTN_ADDKEY},
    {VK_DELETE, FALSE, Does::Button, BTN_DELKEY, BTN_DELKEY},
    {VK_LEFT, TRUE, Does::Button, BTN_MOVELEFT, BTN_OE_MOVELEFT},
    {VK_RIGHT, TRUE, Does::Button, BTN_MOVERIGHT, BTN_OE_MOVERIGHT},
    {'R', TRUE, Does::Button, BTN_REVERSE, -1},
    {'C', TRUE, Does::Copy, -1, -1},
    {'V', TRUE, Does::Paste, -1, -1},
};

// The key held down on a repeating button: its repeats step the button,
// and its release, or whatever ends it earlier, closes the series.
struct Hold {
    HWND wnd = nullptr;         // the key bar; none when no key is held
    WPARAM vk = 0;
    const Binding *binding = nullptr;
    int button = -1;
    BOOL repeated = FALSE;      // a repeat step ran: the series wants its closing notification
    DWORD listSerial = 0;       // a handover or a detach drops the hold without a word
};

Hold s_hold;

BOOL IsDown(int vk) { return GetKeyState(vk) < 0; }

const Binding *FindBinding(WPARAM vk)
{
    if (IsDown(VK_SHIFT) || IsDown(VK_MENU))
        return nullptr;
    BOOL ctrl = IsDown(VK_CONTROL);
    for (const Binding &b : kKeys) {
        if (b.vk == vk && b.ctrl == ctrl)
            return &b;
    }
    return nullptr;
}

// The keys act where the mouse could: a list with frames, an enabled
// window, and no left press of any key bar in progress.
BOOL TakesKeys(HWND hwnd, const KEYBARSTATE *st)
{
    return TakesPresses(st) && IsWindowEnabled(hwnd) && !PressInProgress();
}

// A button a click could press now: shown, with a rectangle, enabled.
BOOL ButtonPressable(const KEYBARSTATE *st, int i)
{
    return i >= 0 && i < ShownButtonCount(st->openEnd, st->noMoveBtns) && !IsRectEmpty(&st->btnRect[i]) &&
           st->btnState[i] > 0;
}

BOOL PressButton(HWND hwnd, KEYBARSTATE *st, const Binding &b, WPARAM vk)
{
    int i = st->openEnd ? b.openEndButton : b.button;
    if (!ButtonPressable(st, i))
        return FALSE;
    // Held from before the step, so that whatever ends it inside the
    // step's notification finds it.
    if (IsRepeatingButton(st, i)) {
        s_hold = Hold{};
        s_hold.wnd = hwnd;
        s_hold.vk = vk;
        s_hold.binding = &b;
        s_hold.button = i;
        s_hold.listSerial = st->reentry.listSerial;
    }
    ButtonStep(hwnd, PictureDraw(hwnd, st).dc(), i, st, TRUE);
    if (s_hold.wnd == hwnd && (st->reentry.dead || st->reentry.listSerial != s_hold.listSerial))
        s_hold = Hold{};
    return TRUE;
}

// A repeat of the held key: one more step while its button can still be
// pressed, else the hold ends as a held button ends when it is disabled.
void RepeatHeldKey(HWND hwnd, KEYBARSTATE *st)
{
    if (st->reentry.listSerial != s_hold.listSerial || !st->keyList) {
        s_hold = Hold{};
        return;
    }
    if (!TakesKeys(hwnd, st) || !ButtonPressable(st, s_hold.button)) {
        EndKeyHold(hwnd, st);
        return;
    }
    s_hold.repeated = TRUE;
    ButtonStep(hwnd, PictureDraw(hwnd, st).dc(), s_hold.button, st, FALSE);
    if (s_hold.wnd == hwnd && (st->reentry.dead || st->reentry.listSerial != s_hold.listSerial))
        s_hold = Hold{};
}

// Copy and Paste act only when the menu could open and offer them, and
// come as the menu's command does, so that a host watching the key bar's
// WM_COMMAND sees them as it sees the menu's.
BOOL MenuCommand(HWND hwnd, KEYBARSTATE *st, UINT id)
{
    if (!KeyMenuOffered(st) || !MenuCommandEnabled(st, id))
        return FALSE;
    SendMessageA(hwnd, WM_COMMAND, id, 0);
    return TRUE;
}

BOOL Act(HWND hwnd, KEYBARSTATE *st, const Binding &b, WPARAM vk)
{
    switch (b.does) {
    case Does::Button:
        return PressButton(hwnd, st, b, vk);
    case Does::FirstFrame:
        TrackClickAt(hwnd, st, 0);
        return TRUE;
    case Does::LastFrame:
        TrackClickAt(hwnd, st, st->keyList->lastFrame);
        return TRUE;
    case Does::Copy:
        return MenuCommand(hwnd, st, IDM_COPY);
    case Does::Paste:
        return MenuCommand(hwnd, st, IDM_PASTE);
    }
    return FALSE;
}

constexpr LPARAM kPreviouslyDown = 1 << 30;

}  // namespace

void EndKeyHold(HWND hwnd, KEYBARSTATE *st)
{
    if (s_hold.wnd != hwnd)
        return;
    Hold ended = s_hold;
    s_hold = Hold{};
    if (!ended.repeated || st->reentry.dead || st->reentry.listSerial != ended.listSerial || !st->keyList)
        return;
    ShowHeldButtonsSettled(hwnd, st, ended.button);
    CloseRepeatSeries(hwnd, st, ended.button);
}

void CancelKeyHold(HWND hwnd)
{
    if (s_hold.wnd == hwnd)
        s_hold = Hold{};
}

BOOL KeyBarGetDlgCode(const KEYBARSTATE *st, LRESULT *code)
{
    if (!st->keyboard)
        return FALSE;
    // Tab, Enter, Escape and the mnemonics stay the dialog's.
    *code = DLGC_WANTARROWS;
    return TRUE;
}

BOOL KeyBarKeyDown(HWND hwnd, KEYBARSTATE *st, WPARAM vk, LPARAM flags)
{
    if (!st->keyboard) {
        EndKeyHold(hwnd, st);   // the style went while a key was held
        return FALSE;
    }
    if (flags & kPreviouslyDown) {
        // Only the repeat of the key that began the hold here steps.
        if (s_hold.wnd != hwnd)
            return FALSE;
        if (vk != s_hold.vk || FindBinding(vk) != s_hold.binding) {
            EndKeyHold(hwnd, st);
            return FALSE;
        }
        RepeatHeldKey(hwnd, st);
        return TRUE;
    }
    // A key going down ends the one held, as the platform's repeat moves to it.
    EndKeyHold(hwnd, st);
    if (st->reentry.dead)
        return TRUE;
    const Binding *b = FindBinding(vk);
    if (!b || !TakesKeys(hwnd, st))
        return FALSE;
    return Act(hwnd, st, *b, vk);
}

void KeyBarKeyUp(HWND hwnd, KEYBARSTATE *st, WPARAM vk)
{
    if (s_hold.wnd == hwnd && (s_hold.vk == vk || !st->keyboard))
        EndKeyHold(hwnd, st);
}

void KeyBarSysKeyDown(HWND hwnd, KEYBARSTATE *st, LPARAM flags)
{
    if (!(flags & kPreviouslyDown))
        EndKeyHold(hwnd, st);
}

// Shift+F10 and the menu key: the menu at the thumb, under the rules of a
// right press. One from the mouse, or refused, goes on to the parent.
BOOL KeyBarContextMenu(HWND hwnd, KEYBARSTATE *st, LPARAM lParam)
{
    BOOL fromKeys = static_cast<SHORT>(LOWORD(lParam)) == -1 && static_cast<SHORT>(HIWORD(lParam)) == -1;
    if (!st->keyboard || !fromKeys)
        return FALSE;
    EndKeyHold(hwnd, st);
    if (st->reentry.dead)
        return TRUE;
    if (!IsWindowEnabled(hwnd))
        return FALSE;
    // The menu's corner on the current frame's column, right under the thumb.
    POINT at = {st->rcTrack.left + PixelOffset(st, st->curFrame), st->rcTrack.bottom};
    return ShowKeyMenu(hwnd, st, at);
}

void KeyBarSetFocus(HWND hwnd, KEYBARSTATE *st)
{
    st->focused = TRUE;
    UpdateFocusCue(hwnd, st);
}

void KeyBarKillFocus(HWND hwnd, KEYBARSTATE *st)
{
    st->focused = FALSE;
    UpdateFocusCue(hwnd, st);
    // A series of KBN_CHANGING ends with its KBN_CHANGED also when the focus
    // goes; but not from a key bar hidden or being destroyed, which loses the
    // focus only after it has gone from sight.
    if (IsWindowVisible(hwnd))
        EndKeyHold(hwnd, st);
    else
        CancelKeyHold(hwnd);
}

// After the platform's own handling, which keeps the state Wine does not.
void KeyBarUpdateUIState(HWND hwnd, KEYBARSTATE *st, WPARAM wParam)
{
    if (HIWORD(wParam) & UISF_HIDEFOCUS) {
        switch (LOWORD(wParam)) {
        case UIS_SET:
            st->hideFocus = kUiStateHide;
            break;
        case UIS_CLEAR:
            st->hideFocus = kUiStateShow;
            break;
        default:
            st->hideFocus = kUiStateAsk;
            break;
        }
    }
    UpdateFocusCue(hwnd, st);
}

BOOL ShowsFocusCue(HWND hwnd, const KEYBARSTATE *st)
{
    if (!st->keyboard || !st->focused || !st->keyList)
        return FALSE;
    if (st->hideFocus == kUiStateAsk)
        return !(DefWindowProcA(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
    return st->hideFocus == kUiStateShow;
}

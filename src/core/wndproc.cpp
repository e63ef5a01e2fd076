// The window procedure: style refresh, dispatch, creation, destruction and
// enabling. Every other message is handed to the routine that owns it.
#include "keybar_int.h"
#include "window_dc.h"

#ifndef WM_DPICHANGED_AFTERPARENT
// Supplied here for SDK headers that leave it undefined, so that the dispatch below compiles
// either way.
#define WM_DPICHANGED_AFTERPARENT 0x02E3
#endif

// Client coordinates of a mouse message, sign-extended.
static LONG PointX(LPARAM lParam)
{
    // With the mouse captured, a point left of the client area arrives as a low word such as
    // 0xFFFF; the cast makes that -1, where the plain word would give 65535.
    return static_cast<SHORT>(LOWORD(lParam));
}
static LONG PointY(LPARAM lParam)
{
    return static_cast<SHORT>(HIWORD(lParam));
}

// Null before OnCreate stores the record and again once destruction begins, so callers must test
// the result.
static KEYBARSTATE *GetRecord(HWND hwnd)
{
    return reinterpret_cast<KEYBARSTATE *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

// The style is read at every message, so a change of style takes effect at
// the next one; images and rectangles keep the style of the creation.
static void RefreshStyle(HWND hwnd, KEYBARSTATE *st)
{
    LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    st->noMoveBtns = (style & KBS_NOMOVEBUTTONS) != 0;
    st->oneRow = (style & KBS_ONEROW) != 0;
    st->lastKeyFree = (style & KBS_LASTKEYFREE) != 0;
    st->openEnd = (style & KBS_OPENEND) != 0;
    st->keyboard = (style & KBS_KEYBOARD) != 0;
    // An open end implies a free last key whatever its own style bit says, so this must follow
    // both assignments.
    if (st->openEnd)
        st->lastKeyFree = TRUE;
}

// The pictures and rectangles, the first button states and the menu. A
// failure leaves what was made in the record; the destroy sequence frees it.
static BOOL KeyBarCreate(HWND hwnd, KEYBARSTATE *st)
{
    {
        WindowDC dc(hwnd);
        if (!dc || !CreateAppearance(hwnd, dc.get(), st))
            return FALSE;
    }
    for (LONG &s : st->btnState)
        s = 0;
    st->btnState[BTN_NEXTFRAME] = 1;
    CreateKeyMenu(st);
    return TRUE;
}

static LRESULT OnCreate(HWND hwnd, LPARAM lParam)
{
    if (!lParam)
        return -1;
    auto *st = static_cast<KEYBARSTATE *>(BlockAlloc(sizeof(KEYBARSTATE)));
    if (!st)
        return -1;
    // Stored before the pictures are made, so a message sent to the window during creation already
    // finds the record.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(st));
    RegisterKeyBar(st);
    st->copyKey = -1;
    st->curKey = -1;
    RefreshStyle(hwnd, st);

    // WM_CREATE bypasses the counting in KeyBarWndProc. Holding the depth at 1 makes a nested
    // message run at 2, so even a nested WM_DESTROY only marks the record dead and leaves the
    // freeing to this function.
    st->reentry.depth = 1;
    BOOL ok = KeyBarCreate(hwnd, st);
    st->reentry.depth = 0;
    if (ok && !st->reentry.dead) {
        NoteAnnounced(hwnd, st);
        return 0;
    }

    // If a nested WM_DESTROY already tore the record down, only its memory is left to free.
    // Otherwise the teardown runs here, with the window's pointer cleared first so that later
    // messages find no record.
    if (!st->reentry.dead) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        KeyBarDestroy(hwnd, st);
    }
    BlockFree(st);
    return -1;
}

// Releases what the record holds but not the record itself, which callers further up the stack may
// still be using. Both callers clear the window's pointer first.
void KeyBarDestroy(HWND hwnd, KEYBARSTATE *st)
{
    KeyBarDisconnect(st);
    CancelPress(hwnd);
    CancelKeyHold(hwnd);
    if (st->hMenu) {
        DestroyMenu(st->hMenu);
        st->hMenu = nullptr;
    }
    ReleaseImages(st);
    BlockFree(st->keyX);
    // Releasing the list can run the host's callback while this bar is still registered; a stale
    // address here could make HoldsBlock match a block allocated since.
    st->keyX = nullptr;
    ReleaseKeyList(st);
    // Kept until the list is released: while the host's callback runs, another key bar that is
    // handed this list still finds it attached and refuses it.
    UnregisterKeyBar(st);
    st->reentry.dead = TRUE;
}

static void OnEnable(HWND hwnd, KEYBARSTATE *st, BOOL enabled)
{
    PictureDraw draw(hwnd, st);
    HDC hdc = draw.dc();
    if (!enabled) {
        for (LONG &s : st->btnState)
            s = 0;
        DrawButtons(hdc, st);
        if (st->keyList)
            DrawStrip(hwnd, hdc, st);
    }
    // Without keys only the two frame steps can become available, and with lastFrame at 0 there is
    // nowhere to step, so the states stay 0.
    if (st->hadKeys == 0 && enabled) {
        // Eight states whatever the mode: the default mode's move right keeps its own.
        for (int i = 0; i < kOpenEndButtonCount; i++)
            st->btnState[i] = 0;
        if (st->keyList && st->keyList->lastFrame != 0) {
            st->btnState[BTN_PREVFRAME] = CanStepFrame(st->curFrame, st->keyList->lastFrame, Direction::Back);
            st->btnState[BTN_NEXTFRAME] = CanStepFrame(st->curFrame, st->keyList->lastFrame, Direction::Forward);
            DrawButtons(hdc, st);
        }
    }
}

static LRESULT OnHostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, KEYBARSTATE *st)
{
    switch (msg) {
    case KBM_SETKEYLIST:
        // A null list is ignored and the attached one stays; detaching has its own message. The
        // result is 0 for a refusal too, which shows only in the last error and the debug output.
        if (lParam)
            KeyBarSetKeyList(hwnd, st, reinterpret_cast<KEYLIST *>(lParam));
        return 0;
    case KBM_DETACHKEYLIST:
        // Ownership goes back to the host with the returned pointer: the work value is destroyed,
        // but the keys, their values and the descriptor are left as they are.
        return reinterpret_cast<LRESULT>(KeyBarDetachKeyList(st));
    case KBM_SETFRAME:
        return static_cast<LRESULT>(KeyBarSetFrame(hwnd, st, wParam, static_cast<DWORD>(lParam)));
    case KBM_GETFRAME:
        return static_cast<LRESULT>(st->curFrame);
    case KBM_SETKEYFIELD:
        if (!st->keyList)
            return 0;
        KeyBarSetKeyField(st->keyList, wParam, reinterpret_cast<const void *>(lParam));
        // The list is read again from the record, so one detached during the call is not touched.
        return st->keyList ? st->keyList->keyCount : 0;
    case KBM_SETBUTTONSTATE:
        // The temporary lives to the end of the full statement, so its device context outlasts the
        // call.
        KeyBarSetButtonState(PictureDraw(hwnd, st).dc(), st, static_cast<DWORD>(wParam), static_cast<LONG>(lParam));
        return 0;
    case KBM_SYSCOLORCHANGE:
        KeyBarColourChange(hwnd, st);
        return 0;
    case KBM_GETSIZEHINT:
        if (LONG *hint = reinterpret_cast<LONG *>(lParam)) {
            hint[0] = 25;
            hint[1] = 25;
        }
        return 0;
    case KBM_GETLAYOUT:
        if (lParam)
            KeyBarGetLayout(reinterpret_cast<RECT *>(lParam), st);
        return 0;
    }
    return 0;
}

static LRESULT Dispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, KEYBARSTATE *st)
{
    // A mouse or key message that the key bar does not take goes on to default processing.
    BOOL taken = FALSE;
    // A case that returns ends the message here; one that breaks goes on to default processing
    // unless it set taken.
    switch (msg) {
    case WM_DESTROY:
        // Cleared before the teardown, so messages sent while it runs go to default processing.
        // The record stays valid until KeyBarWndProc frees it.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        KeyBarDestroy(hwnd, st);
        return 0;
    case WM_SETFOCUS:
        KeyBarSetFocus(hwnd, st);
        break;
    case WM_KILLFOCUS:
        KeyBarCancelMode(hwnd, TRUE);
        KeyBarKillFocus(hwnd, st);
        return 0;
    case WM_CANCELMODE:
        KeyBarCancelMode(hwnd, FALSE);
        EndKeyHold(hwnd, st);
        return 0;
    case WM_ENABLE:
        OnEnable(hwnd, st, static_cast<BOOL>(wParam));
        return 0;
    case WM_PAINT:
        KeyBarPaint(hwnd, st);
        return 0;
    case WM_SYSCOLORCHANGE:
        KeyBarColourChange(hwnd, st);
        return 0;
    case WM_DPICHANGED_AFTERPARENT:
        KeyBarDpiChanged(hwnd, st);
        return 0;
    case WM_COMMAND:
        KeyBarCommand(hwnd, st, wParam);
        return 0;
    case WM_TIMER:
        KeyBarTimer(hwnd, st, wParam);
        return 0;
    case WM_MOUSEMOVE:
        taken = KeyBarMouseMove(hwnd, st, PointX(lParam), PointY(lParam));
        break;
    case WM_LBUTTONDOWN:
        taken = KeyBarLeftDown(hwnd, st, PointX(lParam), PointY(lParam));
        break;
    case WM_LBUTTONUP:
        taken = KeyBarLeftUp(hwnd, st, PointX(lParam), PointY(lParam));
        break;
    case WM_RBUTTONDOWN:
        taken = KeyBarRightDown(hwnd, st, PointX(lParam), PointY(lParam));
        break;
    case WM_INITMENUPOPUP:
        return KeyBarInitMenuPopup(hwnd, st, wParam, lParam);
    case WM_GETDLGCODE: {
        LRESULT code;
        if (KeyBarGetDlgCode(st, &code))
            return code;
        break;
    }
    case WM_KEYDOWN:
        taken = KeyBarKeyDown(hwnd, st, wParam, lParam);
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        KeyBarKeyUp(hwnd, st, wParam);
        break;
    case WM_SYSKEYDOWN:
        KeyBarSysKeyDown(hwnd, st, lParam);
        break;
    case WM_CONTEXTMENU:
        taken = KeyBarContextMenu(hwnd, st, lParam);
        break;
    case WM_UPDATEUISTATE: {
        // Default processing comes first because it updates the window's UI state, which then is
        // already in force for the key bar's own update.
        LRESULT result = DefWindowProcA(hwnd, msg, wParam, lParam);
        KeyBarUpdateUIState(hwnd, st, wParam);
        return result;
    }
    case WM_STYLECHANGED:
        UpdateFocusCue(hwnd, st);
        break;
    case WM_GETOBJECT:
        return KeyBarGetObject(hwnd, st, wParam, lParam);
    case kAccessCall:
        return KeyBarAccessCall(hwnd, st, wParam, lParam);
    case kAccessAction:
        return KeyBarAccessAction(hwnd, st, wParam, lParam);
    default:
        // The test relies on the host messages having consecutive numbers from the first to the
        // last named here.
        if (msg >= KBM_SETKEYLIST && msg <= KBM_GETLAYOUT)
            return OnHostMessage(hwnd, msg, wParam, lParam, st);
        break;
    }
    return taken ? 0 : DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK KeyBarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CREATE)
        return OnCreate(hwnd, lParam);

    KEYBARSTATE *st = GetRecord(hwnd);
    // Messages such as WM_NCCREATE and WM_NCDESTROY arrive outside the record's life and take this
    // path.
    if (!st)
        return msg == WM_DESTROY ? 0 : DefWindowProcA(hwnd, msg, wParam, lParam);

    RefreshStyle(hwnd, st);
    BeginDrawingSpan(st);
    // Counts the nested calls using the record. If a notification at depth 1 makes the host
    // destroy the window, WM_DESTROY runs at depth 2 and sets dead; the count returns to 1, and
    // the outer handler can still read the record.
    st->reentry.depth++;
    LRESULT result = Dispatch(hwnd, msg, wParam, lParam, st);
    // An outer draw that sent this message reads afresh after it.
    BeginDrawingSpan(st);
    // Clients hear of a change once the outermost message has made it and shown it.
    if (st->reentry.depth == 1 && !st->reentry.dead)
        AnnounceChanges(hwnd, st);
    // Only the outermost call frees a dead record, as no caller below it on the stack holds the
    // pointer any more.
    if (--st->reentry.depth == 0 && st->reentry.dead)
        BlockFree(st);
    return result;
}

// The context menu: Copy, Paste, and a block of key items per handover.
#include "../core/keybar_int.h"

// A missing menu is no failure: the key bar then simply shows none.
void CreateKeyMenu(KEYBARSTATE *st)
{
    st->hMenu = CreatePopupMenu();
    if (!st->hMenu)
        return;
    AppendMenuA(st->hMenu, MF_STRING, IDM_COPY, "&Copy\tCtrl+C");
    AppendMenuA(st->hMenu, MF_STRING, IDM_PASTE, "&Paste\tCtrl+V");
}

// The items record the keys as they were at the handover; nothing updates
// or removes them later. Only the current key's item is selectable.
void AppendKeyItems(HWND, KEYBARSTATE *st)
{
    KEYLIST *list = st->keyList;
    if (!st->hMenu || !list || !list->contextMenu)
        return;
    AppendMenuA(st->hMenu, MF_SEPARATOR, 0, nullptr);
    if (!list->keys)
        return;

    char format[64];
    if (!LoadStringA(g_hInst, 1, format, sizeof format))
        format[0] = '\0';
    for (LONG i = 0; i < list->keyCount; i++) {
        char text[64];
        wsprintfA(text, format, static_cast<int>(i), list->keys[i].frame);
        AppendMenuA(st->hMenu, i == st->curKey ? MF_STRING : MF_DISABLED,
                    static_cast<UINT_PTR>(IDM_KEYFIRST + i), text);
    }
}

// Paste stays grey until the first Copy.
static BOOL PasteOffered(const KEYBARSTATE *st) { return st->copyKey >= 0; }

LRESULT KeyBarInitMenuPopup(HWND hwnd, KEYBARSTATE *st, WPARAM wParam, LPARAM lParam)
{
    if (!st->keyList || st->keyList->contextMenu != KB_CONTEXTMENU)
        return -1;
    if (reinterpret_cast<HMENU>(wParam) != st->hMenu)
        return DefWindowProcA(hwnd, WM_INITMENUPOPUP, wParam, lParam);
    // Copy once greyed stays grey: nothing enables it again.
    if (!st->keyList->keys) {
        EnableMenuItem(st->hMenu, IDM_COPY, MF_BYCOMMAND | MF_GRAYED);
        EnableMenuItem(st->hMenu, IDM_PASTE, MF_BYCOMMAND | MF_GRAYED);
    }
    EnableMenuItem(st->hMenu, IDM_PASTE, MF_BYCOMMAND | (PasteOffered(st) ? MF_ENABLED : MF_GRAYED));
    return 0;
}

// Whether Copy or Paste would be there to choose if the menu opened now, as
// the opening greys them.
BOOL MenuCommandEnabled(const KEYBARSTATE *st, UINT id)
{
    if (!st->hMenu || !st->keyList || st->keyList->contextMenu != KB_CONTEXTMENU)
        return FALSE;
    if (id == IDM_PASTE)
        return PasteOffered(st);
    return id == IDM_COPY && st->keyList->keys && !(GetMenuState(st->hMenu, IDM_COPY, MF_BYCOMMAND) & MF_GRAYED);
}

// Paste only tells the parent; what it does with the keys is the host's.
void KeyBarCommand(HWND hwnd, KEYBARSTATE *st, WPARAM wParam)
{
    switch (LOWORD(wParam)) {
    case IDM_COPY:
        st->copyKey = st->curKey;
        break;
    case IDM_PASTE:
        KeyBarNotify(hwnd, st, KBN_KEYSCHANGED);
        break;
    }
}

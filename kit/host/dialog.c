/* Key bars made by a dialog template (dialog.rc). The size class follows
   the client height in pixels at creation, and a dialog unit's size in
   pixels follows the dialog's font: this host measures both, checks that
   the class follows the height, and prints "ok". */
#include <stdio.h>

#include <keybar.h>

#include "dialog.h"

static int g_failures;
static int g_notes;
static int g_noteId;

#define CHECK(cond)                                                \
    do {                                                           \
        if (!(cond)) {                                             \
            printf("dialog: FAIL line %d: %s\n", __LINE__, #cond); \
            g_failures++;                                          \
        }                                                          \
    } while (0)

static LONG CALLBACK ValueProc(LONG op, DWORD frame, void **slot, KEYENTRY *prev, KEYENTRY *next)
{
    static int workValue;
    (void)frame;
    (void)prev;
    (void)next;
    if (op == KVP_CREATE)
        *slot = &workValue;
    return 1;
}

/* Notifications reach the dialog procedure like any control's. */
static INT_PTR CALLBACK DialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)dlg;
    if (msg == WM_COMMAND && HIWORD(wParam) == KBN_KEYSCHANGED && lParam) {
        g_notes++;
        g_noteId = LOWORD(wParam);
        return TRUE;
    }
    return msg == WM_INITDIALOG;
}

/* Prints and checks one key bar of the template, whose height there is
   heightUnits dialog units and which shows that many buttons. Returns
   whether it has the small pictures. */
static int Measure(HWND dlg, int id, int heightUnits, int shown)
{
    HWND bar = GetDlgItem(dlg, id);
    RECT client, units, layout[10];
    int small;
    GetClientRect(bar, &client);
    SetRect(&units, 0, 0, 290, heightUnits);
    MapDialogRect(dlg, &units);
    SendMessageA(bar, KBM_GETLAYOUT, 0, (LPARAM)layout);
    /* The outline, after the shown buttons, is 28 pixels high in the normal
       class and 24 in the small one, in both layouts. */
    small = layout[shown].bottom - layout[shown].top == 24;
    printf("290 x %d dialog units: %ld x %ld pixels, %s class\n", heightUnits, client.right, client.bottom,
           small ? "small" : "normal");
    CHECK(client.right == units.right && client.bottom == units.bottom);
    CHECK(small == (client.bottom < 43));
    return small;
}

int main(void)
{
    HWND dlg;
    HGLOBAL block;
    KEYLIST *list;

    TovexEntry(); /* the class must exist before the dialog is made */
    dlg = CreateDialogParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_KEYBARS), NULL, DialogProc, 0);
    CHECK(dlg != NULL);
    if (!dlg)
        return 1;

    CHECK(!Measure(dlg, IDC_NORMAL, 34, 9));
    CHECK(Measure(dlg, IDC_SMALL, 20, 7));
    Measure(dlg, IDC_EDGE, 28, 9);

    block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(KEYLIST) + 2 * sizeof(KEYENTRY));
    list = block ? (KEYLIST *)GlobalLock(block) : NULL;
    CHECK(list != NULL);
    if (!list)
        return 1;
    list->lastFrame = 10;
    list->keyCount = 2;
    list->keys = (KEYENTRY *)(list + 1);
    list->keys[1].frame = 10;
    list->valueProc = ValueProc;
    SendDlgItemMessageA(dlg, IDC_NORMAL, KBM_SETKEYLIST, 0, (LPARAM)list);
    CHECK(g_notes == 1 && g_noteId == IDC_NORMAL);
    CHECK((KEYLIST *)SendDlgItemMessageA(dlg, IDC_NORMAL, KBM_DETACHKEYLIST, 0, 0) == list);
    GlobalUnlock(block);
    GlobalFree(block);

    DestroyWindow(dlg);
    if (g_failures)
        return 1;
    printf("dialog: ok\n");
    return 0;
}

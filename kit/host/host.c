/* The smallest useful host, in plain C: a parent window, one key bar, a key
   list in global memory, a value callback, and the notifications. It checks
   what it sees and prints "ok". */
#include <stdio.h>
#include <stdlib.h>

#include <keybar.h>

typedef struct VALUE {
    double x;
} VALUE;

static int g_live;  /* values alive */
static int g_notes; /* notifications seen */
static WORD g_lastCode;
static KEYNOTIFY g_last; /* copied on arrival: the key bar rewrites its record */
static int g_failures;

#define CHECK(cond)                                                      \
    do {                                                                 \
        if (!(cond)) {                                                   \
            printf("kit host (C): FAIL line %d: %s\n", __LINE__, #cond); \
            g_failures++;                                                \
        }                                                                \
    } while (0)

static LONG CALLBACK ValueProc(LONG op, DWORD frame, void **slot, KEYENTRY *prev, KEYENTRY *next)
{
    VALUE *out = (VALUE *)*slot;
    switch (op) {
    case KVP_CREATE:
        *slot = calloc(1, sizeof(VALUE));
        if (*slot)
            g_live++;
        return *slot != NULL;
    case KVP_DESTROY:
        free(*slot);
        *slot = NULL;
        g_live--;
        return 0;
    case KVP_INTERPOLATE:
        if (out && prev && prev->value) {
            const VALUE *a = (const VALUE *)prev->value;
            const VALUE *b = next && next->value && next->value != out ? (const VALUE *)next->value : a;
            double t = next && next->frame > prev->frame
                           ? (double)(frame - prev->frame) / (double)(next->frame - prev->frame)
                           : 0.0;
            out->x = a->x + (b->x - a->x) * t;
        }
        return 0;
    }
    return 0;
}

static LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND && LOWORD(wParam) == 100 && lParam) {
        g_notes++;
        g_lastCode = HIWORD(wParam);
        g_last = *(const KEYNOTIFY *)lParam;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

/* Three keys, the array inline behind the descriptor, all in one block. */
static KEYLIST *MakeList(void)
{
    static const DWORD frames[3] = {0, 50, 100};
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(KEYLIST) + 3 * sizeof(KEYENTRY));
    KEYLIST *list = block ? (KEYLIST *)GlobalLock(block) : NULL;
    int i;
    if (!list)
        return NULL;
    list->contextMenu = KB_CONTEXTMENU;
    list->lastFrame = 100;
    list->keyCount = 3;
    list->keys = (KEYENTRY *)(list + 1);
    list->valueProc = ValueProc;
    for (i = 0; i < 3; i++) {
        list->keys[i].frame = frames[i];
        ValueProc(KVP_CREATE, 0, &list->keys[i].value, NULL, NULL);
        ((VALUE *)list->keys[i].value)->x = 10.0 * i;
    }
    return list;
}

/* What a host does with a list it has taken back. */
static void ReleaseList(KEYLIST *list)
{
    LONG i;
    HGLOBAL h;
    for (i = 0; list->keys && i < list->keyCount; i++)
        if (list->keys[i].value)
            list->valueProc(KVP_DESTROY, 0, &list->keys[i].value, NULL, NULL);
    if (list->keys && list->keys != (KEYENTRY *)(list + 1)) {
        h = GlobalHandle(list->keys);
        GlobalUnlock(h);
        GlobalFree(h);
    }
    h = GlobalHandle(list);
    GlobalUnlock(h);
    GlobalFree(h);
}

int main(void)
{
    WNDCLASSA wc;
    HWND parent, bar;
    KEYLIST *list;
    LONG hint[2] = {0, 0};

    TovexEntry(); /* binds the program to tovexgx.dll; loading it registers the class */

    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "KitHostC";
    RegisterClassA(&wc);
    parent = CreateWindowA("KitHostC", "kit host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 120, NULL, NULL, wc.hInstance, NULL);
    bar = CreateWindowA(KEYBAR_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 50, parent, (HMENU)100, wc.hInstance, NULL);
    CHECK(bar != NULL);
    if (!bar)
        return 1;

    list = MakeList();
    CHECK(list != NULL);
    if (!list)
        return 1;
    SendMessageA(bar, KBM_SETKEYLIST, 0, (LPARAM)list);
    CHECK(g_notes == 1 && g_lastCode == KBN_KEYSCHANGED);
    CHECK(g_last.frame == 0 && g_last.keyIndex == 0 && g_last.keyList == list);
    CHECK(g_last.value == list->keys[0].value);

    CHECK(SendMessageA(bar, KBM_SETFRAME, MAKEWPARAM(1, 1), 25) == 0);
    CHECK(g_notes == 2 && g_lastCode == KBN_CHANGED);
    CHECK(g_last.frame == 25 && g_last.keyIndex == -1);
    CHECK(g_last.value && ((VALUE *)g_last.value)->x == 5.0);
    CHECK(SendMessageA(bar, KBM_GETFRAME, 0, 0) == 25);

    SendMessageA(bar, KBM_GETSIZEHINT, 0, (LPARAM)hint);
    CHECK(hint[0] == 25 && hint[1] == 25);

    /* Take the list back: the key bar destroys its work value, the host the rest. */
    CHECK((KEYLIST *)SendMessageA(bar, KBM_DETACHKEYLIST, 0, 0) == list);
    CHECK(g_live == 3);
    ReleaseList(list);
    DestroyWindow(bar);
    DestroyWindow(parent);
    CHECK(g_live == 0);

    if (g_failures)
        return 1;
    printf("kit host (C): ok\n");
    return 0;
}

/* Handing a key bar one list after another without taking the old one back
   first: what the host copies before each handover, what it releases after
   it, what happens to the current frame, and what a failed work value
   leaves. The host guide's section on ownership follows this program; it
   counts live values to show that nothing leaks, and prints "ok". */
#include <stdio.h>
#include <stdlib.h>

#include <keybar.h>

static int g_failures;
static int g_live;         /* value objects alive */
static int g_refuseCreate; /* makes KVP_CREATE fail */
static int g_notes;
static KEYNOTIFY g_last;

#define CHECK(cond)                                                  \
    do {                                                             \
        if (!(cond)) {                                               \
            printf("handover: FAIL line %d: %s\n", __LINE__, #cond); \
            g_failures++;                                            \
        }                                                            \
    } while (0)

static LONG CALLBACK ValueProc(LONG op, DWORD frame, void **slot, KEYENTRY *prev, KEYENTRY *next)
{
    (void)frame;
    (void)prev;
    (void)next;
    if (op == KVP_CREATE) {
        if (g_refuseCreate)
            return 0;
        *slot = malloc(sizeof(double));
        if (*slot)
            g_live++;
        return *slot != NULL;
    }
    if (op == KVP_DESTROY) {
        free(*slot);
        g_live--;
    }
    return 0;
}

static LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND && LOWORD(wParam) == 100 && lParam) {
        g_notes++;
        g_last = *(const KEYNOTIFY *)lParam;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

static void *LockedBlock(SIZE_T bytes)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    void *p = h ? GlobalLock(h) : NULL;
    if (h && !p)
        GlobalFree(h);
    return p;
}

static void FreeBlock(void *p)
{
    HGLOBAL h = GlobalHandle(p);
    GlobalUnlock(h);
    GlobalFree(h);
}

/* A list with its keys inline behind the descriptor, or in a block of
   their own, each key with a value made by the callback. */
static KEYLIST *MakeList(DWORD lastFrame, LONG count, const DWORD *frames, int inlineKeys)
{
    KEYLIST *list = (KEYLIST *)LockedBlock(sizeof(KEYLIST) + (inlineKeys ? count * sizeof(KEYENTRY) : 0));
    LONG i;
    if (!list)
        return NULL;
    list->contextMenu = KB_CONTEXTMENU;
    list->lastFrame = lastFrame;
    list->keyCount = count;
    list->keys = inlineKeys ? (KEYENTRY *)(list + 1) : (KEYENTRY *)LockedBlock(count * sizeof(KEYENTRY));
    list->valueProc = ValueProc;
    for (i = 0; list->keys && i < count; i++) {
        list->keys[i].frame = frames[i];
        ValueProc(KVP_CREATE, 0, &list->keys[i].value, NULL, NULL);
    }
    return list;
}

/* What a host must take out of the attached list L before it hands over
   another: the handover frees L's descriptor, and keys stored inline live
   inside it. A separate array survives; the copy is then only its pointer. */
typedef struct OLDKEYS {
    LONG count;
    KEYENTRY *keys; /* a copy of inline keys, or L's separate array */
    int copied;
} OLDKEYS;

static int TakeOldKeys(const KEYLIST *list, OLDKEYS *old)
{
    old->count = list->keys ? list->keyCount : 0;
    old->copied = list->keys == (const KEYENTRY *)(list + 1);
    old->keys = list->keys;
    if (old->copied && old->count > 0) {
        old->keys = (KEYENTRY *)malloc(old->count * sizeof(KEYENTRY));
        if (!old->keys)
            return 0;
        CopyMemory(old->keys, list->keys, old->count * sizeof(KEYENTRY));
    }
    return 1;
}

/* After the handover: the old values and a separate array are the host's. */
static void ReleaseOldKeys(OLDKEYS *old)
{
    LONG i;
    for (i = 0; i < old->count; i++)
        if (old->keys[i].value)
            ValueProc(KVP_DESTROY, 0, &old->keys[i].value, NULL, NULL);
    if (old->copied)
        free(old->keys);
    else if (old->keys)
        FreeBlock(old->keys);
}

/* A list that is the host's again, as after a detach. */
static void ReleaseList(KEYLIST *list)
{
    OLDKEYS old;
    if (TakeOldKeys(list, &old))
        ReleaseOldKeys(&old);
    FreeBlock(list);
}

int main(void)
{
    static const DWORD framesL[3] = {0, 40, 80}, framesM[2] = {0, 50}, framesN[2] = {0, 200}, framesF[2] = {0, 100};
    WNDCLASSA wc;
    HWND parent, bar;
    KEYLIST *l, *m, *n, *f;
    OLDKEYS old;
    int notes;

    TovexEntry();
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "KitHandover";
    RegisterClassA(&wc);
    parent =
        CreateWindowA("KitHandover", "handover", WS_OVERLAPPEDWINDOW, 0, 0, 340, 90, NULL, NULL, wc.hInstance, NULL);
    bar = CreateWindowA(KEYBAR_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 50, parent, (HMENU)100, wc.hInstance, NULL);
    l = MakeList(80, 3, framesL, 1);
    CHECK(bar && l);
    if (!bar || !l)
        return 1;

    SendMessageA(bar, KBM_SETKEYLIST, 0, (LPARAM)l);
    SendMessageA(bar, KBM_SETFRAME, MAKEWPARAM(1, 0), 60);
    CHECK(g_live == 3 + 1); /* L's values and the work value */

    /* L to M: L's keys are inline, so they are copied first. The frame is
       clamped to M's lastFrame; the notification names M. */
    m = MakeList(50, 2, framesM, 0);
    CHECK(m && TakeOldKeys(l, &old));
    if (!m)
        return 1;
    SendMessageA(bar, KBM_SETKEYLIST, 0, (LPARAM)m);
    ReleaseOldKeys(&old); /* L's descriptor is gone already */
    CHECK(SendMessageA(bar, KBM_GETFRAME, 0, 0) == 50);
    CHECK(g_last.keyList == m && g_last.frame == 50 && g_last.keyIndex == 1);
    CHECK(g_live == 2 + 1);

    /* M to N: M's array is a block of its own and stays valid; its pointer
       is enough. A frame within N's range is kept. */
    n = MakeList(200, 2, framesN, 0);
    CHECK(n && TakeOldKeys(m, &old));
    if (!n)
        return 1;
    SendMessageA(bar, KBM_SETKEYLIST, 0, (LPARAM)n);
    ReleaseOldKeys(&old);
    CHECK(SendMessageA(bar, KBM_GETFRAME, 0, 0) == 50);
    CHECK(g_last.keyList == n && g_last.keyIndex == -1);
    CHECK(g_live == 2 + 1);

    /* N to F, with the work value failing (KVP_CREATE returns 0; the list
       itself is not refused): F stays attached and is the key bar's, the
       frame is clamped, no key is current, nothing is sent. */
    SendMessageA(bar, KBM_SETFRAME, MAKEWPARAM(1, 0), 150);
    f = MakeList(100, 2, framesF, 1);
    CHECK(f && TakeOldKeys(n, &old));
    if (!f)
        return 1;
    notes = g_notes;
    g_refuseCreate = 1;
    SendMessageA(bar, KBM_SETKEYLIST, 0, (LPARAM)f);
    g_refuseCreate = 0;
    ReleaseOldKeys(&old);
    CHECK(g_notes == notes);
    CHECK(SendMessageA(bar, KBM_GETFRAME, 0, 0) == 100);
    CHECK(g_live == 2); /* F's values; no work value */

    /* Setting the frame still notifies: a key's own value at a key, and no
       value between keys, since there is no work value to interpolate into. */
    SendMessageA(bar, KBM_SETFRAME, MAKEWPARAM(1, 1), 0);
    CHECK(g_last.keyList == f && g_last.keyIndex == 0 && g_last.value == f->keys[0].value);
    SendMessageA(bar, KBM_SETFRAME, MAKEWPARAM(1, 1), 30);
    CHECK(g_last.keyIndex == -1 && g_last.value == NULL);

    /* Taking F back is the way out; the detach leaves no work value to destroy. */
    CHECK((KEYLIST *)SendMessageA(bar, KBM_DETACHKEYLIST, 0, 0) == f);
    ReleaseList(f);
    DestroyWindow(parent);
    CHECK(g_live == 0);

    if (g_failures)
        return 1;
    printf("handover: ok\n");
    return 0;
}

/* Where frames sit on a key bar, and which frame a point means: the host
   guide's worked example, checked against a live key bar. It derives the
   track and the strip from KBM_GETLAYOUT, predicts the thumb and the key
   markers, finds them in the window's pixels, and aims real mouse clicks
   by the same formulas. It prints the example's numbers and "ok". */
#include <stdio.h>

#include <keybar.h>

static int g_failures;
static int g_notes;
static KEYNOTIFY g_last;

#define CHECK(cond)                                                 \
    do {                                                            \
        if (!(cond)) {                                              \
            printf("mapping: FAIL line %d: %s\n", __LINE__, #cond); \
            g_failures++;                                           \
        }                                                           \
    } while (0)

/* ---- the formulas ------------------------------------------------------- */

typedef struct GEOMETRY {
    RECT frame;  /* KBM_GETLAYOUT's last rectangle: the slider outline */
    RECT track;  /* where the thumb travels; frame 0 at its left edge */
    RECT strip;  /* the key markers' band under the track */
    int small;   /* size class: small pictures, or normal ones */
    float scale; /* pixels per frame, a 32-bit float as the key bar keeps it */
    DWORD lastFrame;
} GEOMETRY;

/* n = the number of buttons shown: 9, 8 under KBS_OPENEND, 2 fewer under
   KBS_NOMOVEBUTTONS; rc[n] is the outline. */
static void ReadGeometry(HWND bar, int n, DWORD lastFrame, GEOMETRY *g)
{
    RECT rc[10];
    int thumbHeight, markerHeight;
    LONG width;
    SendMessageA(bar, KBM_GETLAYOUT, 0, (LPARAM)rc);
    g->frame = rc[n];
    g->small = g->frame.bottom - g->frame.top == 24; /* 28 in the normal class */
    thumbHeight = g->small ? 8 : 10;
    markerHeight = g->small ? 9 : 11;
    SetRect(&g->track, g->frame.left + 9, g->frame.top + 2, g->frame.right - 9, g->frame.top + 2 + thumbHeight);
    SetRect(&g->strip, g->track.left + 1, g->track.bottom + 4, g->track.right - 1, g->track.bottom + 4 + markerHeight);
    width = g->track.right - g->track.left;
    g->lastFrame = lastFrame;
    g->scale = lastFrame == 0 ? 0.0f : (float)((double)width / (double)(LONG)lastFrame);
}

/* The column of frame f: the thumb's middle column and the centre column
   of a key marker at f. Halves round up. */
static LONG FrameX(const GEOMETRY *g, DWORD f)
{
    return g->track.left + (LONG)((double)f * g->scale + 0.5);
}

/* The frame a pointer at client x selects: the nearest, halves up. */
static DWORD FrameAtX(const GEOMETRY *g, LONG x)
{
    double q;
    if (x < g->track.left || g->scale == 0.0f)
        return 0;
    q = (double)(x - g->track.left) / g->scale + 0.5;
    return q >= (double)g->lastFrame ? g->lastFrame : (DWORD)q;
}

/* ---- a host to try them on ---------------------------------------------- */

static LONG CALLBACK ValueProc(LONG op, DWORD frame, void **slot, KEYENTRY *prev, KEYENTRY *next)
{
    static int workValue; /* the values mean nothing here */
    (void)frame;
    (void)prev;
    (void)next;
    if (op == KVP_CREATE)
        *slot = &workValue;
    return 1;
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

static void Pump(void)
{
    MSG m;
    while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

/* Real input: the press and release go through the system's input queue,
   as a user's would. Waits (boundedly) for the notification of the release. */
static void ClickAt(HWND bar, LONG x, LONG y)
{
    INPUT in[3];
    POINT pt;
    int notes = g_notes, i;
    pt.x = x;
    pt.y = y;
    ClientToScreen(bar, &pt);
    ZeroMemory(in, sizeof in);
    in[0].type = in[1].type = in[2].type = INPUT_MOUSE;
    in[0].mi.dx = (pt.x * 65536 + GetSystemMetrics(SM_CXSCREEN) - 1) / GetSystemMetrics(SM_CXSCREEN);
    in[0].mi.dy = (pt.y * 65536 + GetSystemMetrics(SM_CYSCREEN) - 1) / GetSystemMetrics(SM_CYSCREEN);
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(3, in, sizeof(INPUT));
    for (i = 0; i < 200 && g_notes == notes; i++) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
        Pump();
    }
    Pump();
}

/* The columns between lo and hi (inclusive) where the band's pixels differ
   from those of column ref: the extent of whatever is drawn there. */
static void DrawnExtent(HWND bar, const RECT *band, LONG ref, LONG lo, LONG hi, LONG *first, LONG *last)
{
    HDC hdc = GetDC(bar);
    LONG x, y;
    *first = *last = -1;
    for (x = lo; x <= hi; x++) {
        for (y = band->top; y < band->bottom; y++) {
            if (GetPixel(hdc, x, y) != GetPixel(hdc, ref, y)) {
                if (*first < 0)
                    *first = x;
                *last = x;
                break;
            }
        }
    }
    ReleaseDC(bar, hdc);
}

/* The worked example of the host guide: a 300 x 50 key bar in the default
   layout, lastFrame 100, keys at 0, 30 and 100. */
static const struct {
    DWORD frame;
    LONG x;
} kExpected[] = {
    {0, 24}, {1, 27}, {30, 99}, {50, 149}, {99, 272}, {100, 275},
};

int main(void)
{
    WNDCLASSA wc;
    HWND parent, bar;
    HGLOBAL block;
    KEYLIST *list;
    GEOMETRY g;
    LONG first, last;
    size_t i;
    static const DWORD keyFrames[3] = {0, 30, 100};
    static const LONG clicks[] = {24, 27, 99, 150, 151, 272, 275, 20, 279};

    TovexEntry();
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    wc.lpszClassName = "KitMapping";
    RegisterClassA(&wc);
    parent =
        CreateWindowA("KitMapping", "mapping", WS_POPUP | WS_VISIBLE, 0, 0, 340, 90, NULL, NULL, wc.hInstance, NULL);
    bar =
        CreateWindowA(KEYBAR_CLASS, "", WS_CHILD | WS_VISIBLE, 20, 20, 300, 50, parent, (HMENU)100, wc.hInstance, NULL);
    CHECK(bar != NULL);
    if (!bar)
        return 1;
    SetForegroundWindow(parent);

    block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(KEYLIST) + 3 * sizeof(KEYENTRY));
    list = block ? (KEYLIST *)GlobalLock(block) : NULL;
    CHECK(list != NULL);
    if (!list)
        return 1;
    list->contextMenu = 0;
    list->lastFrame = 100;
    list->keyCount = 3;
    list->keys = (KEYENTRY *)(list + 1);
    list->valueProc = ValueProc;
    for (i = 0; i < 3; i++)
        list->keys[i].frame = keyFrames[i];
    SendMessageA(bar, KBM_SETKEYLIST, 0, (LPARAM)list);
    UpdateWindow(bar);
    Pump();

    ReadGeometry(bar, 9, list->lastFrame, &g);
    printf("outline (%ld, %ld, %ld, %ld), track (%ld, %ld, %ld, %ld), strip (%ld, %ld, %ld, %ld), %s class\n",
           g.frame.left, g.frame.top, g.frame.right, g.frame.bottom, g.track.left, g.track.top, g.track.right,
           g.track.bottom, g.strip.left, g.strip.top, g.strip.right, g.strip.bottom, g.small ? "small" : "normal");
    printf("scale %.9g pixels per frame\n", (double)g.scale);
    CHECK(!g.small && g.track.left == 24 && g.track.right == 275 && g.strip.top == 31 && g.strip.bottom == 42);

    for (i = 0; i < sizeof kExpected / sizeof kExpected[0]; i++) {
        LONG x = FrameX(&g, kExpected[i].frame);
        printf("frame %3lu: x %3ld, thumb %3ld..%3ld, marker %3ld..%3ld\n", (unsigned long)kExpected[i].frame, x, x - 6,
               x + 6, x - 5, x + 5);
        CHECK(x == kExpected[i].x);
        CHECK(FrameAtX(&g, x) == kExpected[i].frame);
    }

    /* The thumb at frame 50 against the empty track at frame 50's place
       when the thumb stands at 0: 13 columns, 6 each side of x. */
    SendMessageA(bar, KBM_SETFRAME, MAKEWPARAM(1, 0), 0);
    SendMessageA(bar, KBM_SETFRAME, MAKEWPARAM(1, 0), 50);
    DrawnExtent(bar, &g.track, FrameX(&g, 80), FrameX(&g, 50) - 12, FrameX(&g, 50) + 12, &first, &last);
    printf("thumb at frame 50 drawn over %ld..%ld\n", first, last);
    CHECK(first == FrameX(&g, 50) - 6 && last == FrameX(&g, 50) + 6);

    /* The marker of the key at 30: 11 columns centred on x. */
    DrawnExtent(bar, &g.strip, FrameX(&g, 60), FrameX(&g, 30) - 12, FrameX(&g, 30) + 12, &first, &last);
    printf("marker of the key at 30 drawn over %ld..%ld\n", first, last);
    CHECK(first == FrameX(&g, 30) - 5 && last == FrameX(&g, 30) + 5);

    /* Clicks on the track select the frame the formula gives, also left
       and right of the track within the 6 pixels the thumb reaches out. */
    for (i = 0; i < sizeof clicks / sizeof clicks[0]; i++) {
        LONG y = (g.track.top + g.track.bottom) / 2;
        SendMessageA(bar, KBM_SETFRAME, MAKEWPARAM(1, 0), clicks[i] < 100 ? 90 : 10);
        ClickAt(bar, clicks[i], y);
        printf("click at x %3ld: frame %3lu\n", clicks[i], (unsigned long)SendMessageA(bar, KBM_GETFRAME, 0, 0));
        CHECK((DWORD)SendMessageA(bar, KBM_GETFRAME, 0, 0) == FrameAtX(&g, clicks[i]));
    }

    /* A click on a marker's centre column jumps to its key. */
    SendMessageA(bar, KBM_SETFRAME, MAKEWPARAM(1, 0), 70);
    ClickAt(bar, FrameX(&g, 30), g.strip.top + 5);
    CHECK(SendMessageA(bar, KBM_GETFRAME, 0, 0) == 30 && g_last.keyIndex == 1);

    CHECK((KEYLIST *)SendMessageA(bar, KBM_DETACHKEYLIST, 0, 0) == list);
    GlobalUnlock(block);
    GlobalFree(block);
    DestroyWindow(parent);
    if (g_failures)
        return 1;
    printf("mapping: ok\n");
    return 0;
}

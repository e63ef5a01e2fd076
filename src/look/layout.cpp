// The rectangles of a key bar, computed once at creation from the client
// size, the size class and the style. Nothing moves afterwards.
#include "../core/keybar_int.h"

// The four navigation buttons stand at the sides; the edit buttons from
// this index on stand in a row of their own.
constexpr int kEditButtonFirst = BTN_ADDKEY;

// Half the thumb image's height; the size class gives it until the image is loaded.
static int ThumbHeight(const KEYBARSTATE *st)
{
    if (st->thumbDib)
        return st->thumbDib->biHeight / 2;
    return st->isSmall ? 8 : 10;
}

static void DefaultButtons(RECT *btn, int W, int H, int a, BOOL openEnd, BOOL noMove)
{
    int n = ButtonCount(openEnd) - kEditButtonFirst;
    int x0 = (W - 16 * n) / 2;
    SetRect(&btn[BTN_PREVFRAME], 0, a + 1, 16, 2 * a + 1);
    SetRect(&btn[BTN_NEXTFRAME], W - 16, a + 1, W, 2 * a + 1);
    SetRect(&btn[BTN_PREVKEY], 0, 2 * a + 1, 16, H);
    SetRect(&btn[BTN_NEXTKEY], W - 16, 2 * a + 1, W, H);
    // The row keeps its place without the move buttons: a gap stays where they were.
    int placed = ShownButtonCount(openEnd, noMove) - kEditButtonFirst;
    for (int k = 0; k < placed; k++)
        SetRect(&btn[kEditButtonFirst + k], x0 + 16 * k, 0, x0 + 16 * k + 16, a);
}

static int RightGroupLeft(int W, BOOL openEnd, BOOL noMove)
{
    return W - 24 * (ShownButtonCount(openEnd, noMove) - kEditButtonFirst);
}

static void OneRowButtons(RECT *btn, int W, int H, int a, BOOL openEnd, BOOL noMove)
{
    int g = ShownButtonCount(openEnd, noMove) - kEditButtonFirst;
    int B = RightGroupLeft(W, openEnd, noMove);
    int h = H / 2;
    SetRect(&btn[BTN_PREVFRAME], 0, h - a, 16, h - 1);
    SetRect(&btn[BTN_NEXTFRAME], B - 18, h - a, B - 2, h - 1);
    SetRect(&btn[BTN_PREVKEY], 0, h, 16, h + a - 1);
    SetRect(&btn[BTN_NEXTKEY], B - 18, h, B - 2, h + a);
    for (int k = 0; k < g; k++)
        SetRect(&btn[kEditButtonFirst + k], B + 24 * k, (H - 22) / 2, B + 24 * k + 24, (H + 22) / 2);
}

void LayoutButtons(HWND hwnd, RECT *btnRect, BOOL openEnd, const KEYBARSTATE *st)
{
    RECT client;
    GetClientRect(hwnd, &client);
    BOOL noMove = (GetWindowLongA(hwnd, GWL_STYLE) & KBS_NOMOVEBUTTONS) != 0;
    for (int i = 0; i < kButtonCount; i++)
        SetRectEmpty(&btnRect[i]);
    if (st->oneRow)
        OneRowButtons(btnRect, client.right, client.bottom, ButtonHeight(st), openEnd, noMove);
    else
        DefaultButtons(btnRect, client.right, client.bottom, ButtonHeight(st), openEnd, noMove);
}

void LayoutSlider(HWND hwnd, KEYBARSTATE *st)
{
    RECT client;
    GetClientRect(hwnd, &client);
    int W = client.right, H = client.bottom;
    int a = ButtonHeight(st), t = ThumbHeight(st);
    BOOL noMove = (GetWindowLongA(hwnd, GWL_STYLE) & KBS_NOMOVEBUTTONS) != 0;

    if (st->oneRow) {
        int h = H / 2;
        SetRect(&st->rcFrame, 15, h - a, RightGroupLeft(W, st->openEnd, noMove) - 18, h + a);
    } else {
        SetRect(&st->rcFrame, 15, a + 1, W - 16, 3 * a + 1);
    }
    SetRect(&st->rcTrack, st->rcFrame.left + 9, st->rcFrame.top + 2, st->rcFrame.right - 9, st->rcFrame.top + 2 + t);
    // The strip is one marker high.
    SetRect(&st->rcStrip, st->rcTrack.left + 1, st->rcTrack.bottom + 4, st->rcTrack.right - 1,
            st->rcTrack.bottom + 4 + MarkerHeight(st));
}

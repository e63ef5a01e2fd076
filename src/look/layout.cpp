// The rectangles of a key bar, computed at creation from the client size,
// the size class, the scale and the style. Nothing moves afterwards but at
// a change of DPI, which lays the key bar out again for its size then.
// Every measure is the 96-DPI one at the key bar's scale (keybar_int.h).
#include "../core/keybar_int.h"

// The four navigation buttons stand at the sides; the edit buttons from
// this index on stand in a row of their own.
constexpr int kEditButtonFirst = BTN_ADDKEY;

// Half the thumb image's height; the size class gives it until the image is loaded.
static int ThumbHeight(const KEYBARSTATE *st)
{
    if (st->thumbDib)
        return st->thumbDib->biHeight / 2;
    return Scaled(st, st->isSmall ? 8 : 10);
}

static void DefaultButtons(const KEYBARSTATE *st, RECT *btn, int W, int H, int a, BOOL openEnd, BOOL noMove)
{
    int bw = ButtonWidth(st), l = LineWidth(st);
    int n = ButtonCount(openEnd) - kEditButtonFirst;
    int x0 = (W - bw * n) / 2;
    SetRect(&btn[BTN_PREVFRAME], 0, a + l, bw, 2 * a + l);
    SetRect(&btn[BTN_NEXTFRAME], W - bw, a + l, W, 2 * a + l);
    SetRect(&btn[BTN_PREVKEY], 0, 2 * a + l, bw, H);
    SetRect(&btn[BTN_NEXTKEY], W - bw, 2 * a + l, W, H);
    // The row keeps its place without the move buttons: a gap stays where they were.
    int placed = ShownButtonCount(openEnd, noMove) - kEditButtonFirst;
    for (int k = 0; k < placed; k++)
        SetRect(&btn[kEditButtonFirst + k], x0 + bw * k, 0, x0 + bw * k + bw, a);
}

static int RightGroupLeft(const KEYBARSTATE *st, int W, BOOL openEnd, BOOL noMove)
{
    return W - LargeButtonWidth(st) * (ShownButtonCount(openEnd, noMove) - kEditButtonFirst);
}

// The navigation buttons right of the slider stand this far left of the right group.
static int RightNavLeft(const KEYBARSTATE *st, int B)
{
    return B - Scaled(st, 18);
}

static void OneRowButtons(const KEYBARSTATE *st, RECT *btn, int W, int H, int a, BOOL openEnd, BOOL noMove)
{
    int bw = ButtonWidth(st), l = LineWidth(st), lw = LargeButtonWidth(st), lh = LargeButtonHeight(st);
    int g = ShownButtonCount(openEnd, noMove) - kEditButtonFirst;
    int B = RightGroupLeft(st, W, openEnd, noMove);
    int nav = RightNavLeft(st, B), navRight = B - Scaled(st, 2);
    int h = H / 2;
    SetRect(&btn[BTN_PREVFRAME], 0, h - a, bw, h - l);
    SetRect(&btn[BTN_NEXTFRAME], nav, h - a, navRight, h - l);
    SetRect(&btn[BTN_PREVKEY], 0, h, bw, h + a - l);
    SetRect(&btn[BTN_NEXTKEY], nav, h, navRight, h + a);
    for (int k = 0; k < g; k++)
        SetRect(&btn[kEditButtonFirst + k], B + lw * k, (H - lh) / 2, B + lw * k + lw, (H + lh) / 2);
}

void LayoutButtons(HWND hwnd, RECT *btnRect, BOOL openEnd, const KEYBARSTATE *st)
{
    RECT client;
    GetClientRect(hwnd, &client);
    BOOL noMove = (GetWindowLongA(hwnd, GWL_STYLE) & KBS_NOMOVEBUTTONS) != 0;
    for (int i = 0; i < kButtonCount; i++)
        SetRectEmpty(&btnRect[i]);
    if (st->oneRow)
        OneRowButtons(st, btnRect, client.right, client.bottom, ButtonHeight(st), openEnd, noMove);
    else
        DefaultButtons(st, btnRect, client.right, client.bottom, ButtonHeight(st), openEnd, noMove);
}

void LayoutSlider(HWND hwnd, KEYBARSTATE *st)
{
    RECT client;
    GetClientRect(hwnd, &client);
    int W = client.right, H = client.bottom;
    int a = ButtonHeight(st), t = ThumbHeight(st), l = LineWidth(st);
    int left = Scaled(st, 15), inset = Scaled(st, 9), top = Scaled(st, 2);
    BOOL noMove = (GetWindowLongA(hwnd, GWL_STYLE) & KBS_NOMOVEBUTTONS) != 0;

    if (st->oneRow) {
        int h = H / 2;
        SetRect(&st->rcFrame, left, h - a, RightNavLeft(st, RightGroupLeft(st, W, st->openEnd, noMove)), h + a);
    } else {
        SetRect(&st->rcFrame, left, a + l, W - ButtonWidth(st), 3 * a + l);
    }
    SetRect(&st->rcTrack, st->rcFrame.left + inset, st->rcFrame.top + top, st->rcFrame.right - inset,
            st->rcFrame.top + top + t);
    // The strip is one marker high.
    int gap = Scaled(st, 4);
    SetRect(&st->rcStrip, st->rcTrack.left + StripInset(st), st->rcTrack.bottom + gap,
            st->rcTrack.right - StripInset(st), st->rcTrack.bottom + gap + MarkerHeight(st));
}

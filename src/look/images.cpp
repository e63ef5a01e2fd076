// Placeholder until the images land.
#include "../core/keybar_int.h"
COLORREF g_clrFace;
COLORREF g_clrShadow;
BOOL KeyBarCreate(HWND hwnd, KEYBARSTATE *st) { RECT rc; GetClientRect(hwnd, &rc); st->isSmall = rc.bottom < 43; LayoutButtons(hwnd, st->btnRect, st->openEnd, st); LayoutSlider(hwnd, st); st->btnState[1] = 1; CreateKeyMenu(st); return TRUE; }
void KeyBarColourChange(HWND, KEYBARSTATE *) {}
void ReleaseImages(KEYBARSTATE *) {}

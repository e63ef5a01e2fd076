// Placeholder until painting lands.
#include "../core/keybar_int.h"
void PaintKeyBar(HWND, HDC, KEYBARSTATE *) {}
void DrawButtons(HDC, KEYBARSTATE *) {}
void DrawImageState(HDC, const RECT *, PACKEDIMAGE, int, int, HPALETTE) {}
void EraseThumb(HDC, KEYBARSTATE *) {}
void DrawThumb(HDC, KEYBARSTATE *) {}
void DrawStrip(HWND, HDC, KEYBARSTATE *) {}
void DrawFrame(HWND, HDC, KEYBARSTATE *) {}
void DrawGroove(HDC, const RECT *) {}

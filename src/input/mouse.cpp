// Placeholder until the mouse handling lands.
#include "../core/keybar_int.h"
BOOL g_mouseDown;
int g_pressedBtn = -1;
BOOL g_thumbDrag;
BOOL g_keyDrag;
BOOL g_dragMoved;
int g_lastX;
BOOL g_delayTimerOn;
BOOL g_repeatTimerOn;
BOOL g_repeated;
BOOL g_focusLost;
HWND g_pressWnd;
int KeyBarMouse(HWND, UINT, WPARAM, LPARAM, KEYBARSTATE *) { return 1; }
void CancelPress() { ClipCursor(nullptr); g_keyDrag = g_dragMoved = g_thumbDrag = g_mouseDown = FALSE; }
void KeyBarCancelMode(HWND, BOOL focusLost) { CancelPress(); if (focusLost) g_focusLost = TRUE; }

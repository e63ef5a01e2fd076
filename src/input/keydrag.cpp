// Placeholder until key dragging lands.
#include "../core/keybar_int.h"
void KeyDragStep(HWND, KEYBARSTATE *, LONG, LONG) {}
void ConfineKeyDrag(HWND, KEYBARSTATE *, DWORD, DWORD, DWORD, LONG) {}

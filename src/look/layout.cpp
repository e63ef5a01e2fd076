// Placeholder until the layout lands.
#include "../core/keybar_int.h"
void LayoutButtons(HWND, RECT *, BOOL, const KEYBARSTATE *) {}
void LayoutSlider(HWND, KEYBARSTATE *) {}

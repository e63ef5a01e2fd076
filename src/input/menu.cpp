// Placeholder until the context menu lands.
#include "../core/keybar_int.h"
void CreateKeyMenu(KEYBARSTATE *) {}
void AppendKeyItems(HWND, KEYBARSTATE *) {}
void KeyBarCommand(HWND, KEYBARSTATE *, WPARAM) {}
LRESULT KeyBarInitMenuPopup(HWND hwnd, KEYBARSTATE *, WPARAM wParam, LPARAM lParam) { return DefWindowProcA(hwnd, WM_INITMENUPOPUP, wParam, lParam); }

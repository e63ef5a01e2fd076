// Placeholder until the edit actions land.
#include "../core/keybar_int.h"
void ApplyAction(HWND, int code, KEYBARSTATE *st) { st->lastAction = static_cast<WORD>(code); }
void ApplyActionOpenEnd(HWND, int code, KEYBARSTATE *st) { st->lastAction = static_cast<WORD>(code); }
BOOL AddKey(KEYBARSTATE *, DWORD, LONG) { return FALSE; }
BOOL DeleteKey(KEYBARSTATE *) { return FALSE; }
LONG ReverseKeys(KEYBARSTATE *st) { return st->curKey; }
BOOL CanMoveKey(const KEYBARSTATE *, int) { return FALSE; }
BOOL CanStepFrame(DWORD frame, DWORD lastFrame, int direction) { return direction ? frame != lastFrame : frame != 0; }
BOOL CanDeleteKey(const KEYBARSTATE *, DWORD, DWORD) { return FALSE; }

// Placeholder until the frame mapping lands.
#include "../core/keybar_int.h"
int PixelOffset(const KEYBARSTATE *, DWORD) { return 0; }
LONG MarkerX(const KEYBARSTATE *st, DWORD) { return st->rcStrip.left - 6; }
DWORD FrameFromX(const KEYBARSTATE *, LONG) { return 0; }
LONG KeyAtCurFrame(const KEYBARSTATE *) { return -1; }
LONG NeighbourKey(const KEYBARSTATE *, DWORD, int) { return -1; }
BOOL HasKeyBeyond(const KEYBARSTATE *, int) { return FALSE; }
LONG HitKeyMarker(KEYBARSTATE *, LONG, LONG) { return -1; }
void ComputeScale(KEYBARSTATE *) {}
void FillMarkerPositions(KEYBARSTATE *) {}

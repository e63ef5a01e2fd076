// Every block of the control, and every block a host hands over, is a
// movable zero-filled global block that stays locked for its whole life.
#include "keybar_int.h"

void *BlockAlloc(SIZE_T bytes)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!h)
        return nullptr;
    void *p = GlobalLock(h);
    if (!p)             // a zero-sized block cannot be locked
        GlobalFree(h);
    return p;
}

void BlockFree(void *p)
{
    if (!p)
        return;
    HGLOBAL h = GlobalHandle(p);
    if (!h)
        return;
    GlobalUnlock(h);
    GlobalFree(h);
}

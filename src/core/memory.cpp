// Every block of the control is a movable zero-filled global block that
// stays locked for its whole life; a block a host hands over is a global
// block, movable (locked) or fixed, checked before it is read.
#include "keybar_int.h"

void *BlockAlloc(SIZE_T bytes)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!h)
        return nullptr;
    void *p = GlobalLock(h);
    if (!p)  // a zero-sized block cannot be locked
        GlobalFree(h);
    return p;
}

BOOL ArrayBytes(LONG count, SIZE_T size, SIZE_T *bytes)
{
    if (count < 0 || size == 0)
        return FALSE;
    SIZE_T n = static_cast<SIZE_T>(count);
    if (n > static_cast<SIZE_T>(-1) / size)
        return FALSE;
    *bytes = n * size;
    return TRUE;
}

void *BlockAllocArray(LONG count, SIZE_T size)
{
    SIZE_T bytes;
    return ArrayBytes(count, size, &bytes) ? BlockAlloc(bytes) : nullptr;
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

BOOL IsReadable(const void *p, SIZE_T bytes)
{
    UINT_PTR at = reinterpret_cast<UINT_PTR>(p);
    UINT_PTR end = at + bytes;
    if (end < at)
        return FALSE;
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    while (at < end) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery(reinterpret_cast<const void *>(at), &mbi, sizeof mbi))
            return FALSE;
        if (mbi.State != MEM_COMMIT || !(mbi.Protect & kReadable) || (mbi.Protect & PAGE_GUARD))
            return FALSE;
        UINT_PTR next = reinterpret_cast<UINT_PTR>(mbi.BaseAddress) + mbi.RegionSize;
        if (next <= at)
            return FALSE;
        at = next;
    }
    return TRUE;
}

// Every heap block keeps at least this much bookkeeping right in front of
// it, in the same committed memory; the heap reads it to find the block.
constexpr SIZE_T kBlockHeader = 8;

BOOL FindBlock(const void *p, SIZE_T readable, SIZE_T *size)
{
    UINT_PTR at = reinterpret_cast<UINT_PTR>(p);
    if (at % MEMORY_ALLOCATION_ALIGNMENT != 0 || at < kBlockHeader)
        return FALSE;
    if (!IsReadable(static_cast<const BYTE *>(p) - kBlockHeader, kBlockHeader + readable))
        return FALSE;
    HGLOBAL h = GlobalHandle(p);
    if (!h)
        return FALSE;
    // The lock finds the block's first byte for movable and fixed blocks
    // alike; the unlock gives back the count it took.
    void *first = GlobalLock(h);
    if (first)
        GlobalUnlock(h);
    if (first != p)
        return FALSE;
    *size = GlobalSize(h);
    return TRUE;
}

// The key list contract: handover, detach and the release at destroy.
#include "keybar_int.h"

// The callback is always that of the list attached at the moment of the call.
LONG CallValueProc(KEYBARSTATE *st, LONG op, DWORD frame, void **slot, KEYENTRY *prev, KEYENTRY *next)
{
    if (!st->keyList || !st->keyList->valueProc)
        return 0;
    LONG result = st->keyList->valueProc(op, frame, slot, prev, next);
    // The host's code ran: what a draw read before may have changed.
    BeginDrawingSpan(st);
    return result;
}

static void DestroyWorkValue(KEYBARSTATE *st)
{
    if (!st->workValue)
        return;
    CallValueProc(st, KVP_DESTROY, 0, &st->workValue, nullptr, nullptr);
    st->workValue = nullptr;
}

// ---- the handover's checks ---------------------------------------------------
// A host's pointer is checked before anything is read through it, and
// nothing a lawful host hands over is refused: a descriptor is the first
// byte of a global block (fixed or movable) that holds a KEYLIST; its keys
// lie right behind it in that block, or fill the start of a block of their
// own, or lie in the descriptor this handover releases (and are copied
// out first); no other key bar holds the list, its keys or its blocks.

static KEYBARSTATE *s_firstBar;  // every live record of the process

void RegisterKeyBar(KEYBARSTATE *st)
{
    st->nextBar = s_firstBar;
    s_firstBar = st;
}

void UnregisterKeyBar(KEYBARSTATE *st)
{
    for (KEYBARSTATE **at = &s_firstBar; *at; at = &(*at)->nextBar) {
        if (*at == st) {
            *at = st->nextBar;
            break;
        }
    }
    st->nextBar = nullptr;
}

enum class Refusal {
    None,
    NotABlock,
    TooSmall,
    Attached,
    HeldByKeyBar,
    KeysMisplaced,
    KeysNotABlock,
    KeysOutside,
    NoMemory,
};

struct RefusalText {
    Refusal rule;
    DWORD error;  // SetLastError, for hosts that look
    const char *why;
};

constexpr RefusalText kRefusals[] = {
    {Refusal::NotABlock, ERROR_INVALID_ADDRESS, "the list is not the first byte of a readable global block"},
    {Refusal::TooSmall, ERROR_INVALID_PARAMETER, "the list's block is smaller than a KEYLIST"},
    {Refusal::Attached, ERROR_BUSY, "the list is attached to another key bar"},
    {Refusal::HeldByKeyBar, ERROR_BUSY, "the list or its keys lie in memory a key bar holds"},
    {Refusal::KeysMisplaced, ERROR_INVALID_PARAMETER,
     "keys points into the list's block but not right behind the KEYLIST"},
    {Refusal::KeysNotABlock, ERROR_INVALID_ADDRESS, "keys is not the first byte of a readable global block"},
    {Refusal::KeysOutside, ERROR_INVALID_PARAMETER, "keyCount keys do not fit in the block that holds them"},
    {Refusal::NoMemory, ERROR_NOT_ENOUGH_MEMORY, "no memory for the key count"},
};

// Appends text to a line being built; the line is cut, never overrun.
struct Line {
    char text[256];
    int used = 0;
    void Add(const char *s)
    {
        while (*s && used < static_cast<int>(sizeof text) - 1)
            text[used++] = *s++;
        text[used] = '\0';
    }
    void Hex(UINT_PTR v)
    {
        char digits[2 + 2 * sizeof v + 1];
        int n = 0;
        digits[n++] = '0';
        digits[n++] = 'x';
        for (int shift = 8 * sizeof v - 4; shift >= 0; shift -= 4)
            digits[n++] = "0123456789ABCDEF"[(v >> shift) & 0xF];
        digits[n] = '\0';
        Add(digits);
    }
    void Number(LONG v)
    {
        char digits[16];
        wsprintfA(digits, "%ld", v);
        Add(digits);
    }
};

// One line through OutputDebugString, the way Win32 reports a caller's
// mistake, and the error code; the result of the message stays 0.
static void ReportRefusal(HWND hwnd, const KEYLIST *list, Refusal rule)
{
    const RefusalText *t = &kRefusals[0];
    for (const RefusalText &r : kRefusals)
        if (r.rule == rule)
            t = &r;
    Line line;
    line.Add("tovexgx: key bar ");
    line.Hex(reinterpret_cast<UINT_PTR>(hwnd));
    line.Add(" (id ");
    line.Number(GetDlgCtrlID(hwnd));
    line.Add("): KBM_SETKEYLIST refused list ");
    line.Hex(reinterpret_cast<UINT_PTR>(list));
    line.Add(": ");
    line.Add(t->why);
    line.Add("; the list stays the host's\n");
    OutputDebugStringA(line.text);
    SetLastError(t->error);
}

static BOOL Within(const void *p, const void *base, SIZE_T bytes)
{
    auto at = reinterpret_cast<UINT_PTR>(p), from = reinterpret_cast<UINT_PTR>(base);
    return base && at >= from && at - from < bytes;
}

// An empty key array may also start right at a block's end.
static BOOL KeysWithin(const KEYENTRY *keys, const void *base, SIZE_T bytes)
{
    return Within(keys, base, bytes) ||
           (base && reinterpret_cast<const BYTE *>(keys) == static_cast<const BYTE *>(base) + bytes);
}

// [p, p + bytes) lies inside [base, base + size).
static BOOL Fits(const void *p, SIZE_T bytes, const void *base, SIZE_T size)
{
    auto at = reinterpret_cast<UINT_PTR>(p), from = reinterpret_cast<UINT_PTR>(base);
    return at >= from && at - from <= size && bytes <= size - (at - from);
}

// The blocks a key bar holds besides its descriptor: a list's block there
// would be freed or written by the key bar as its own.
static BOOL HoldsBlock(const KEYBARSTATE *b, const void *p)
{
    if (p == b || p == b->keyX || p == b->picture.lastKey || p == b->thumbDib)
        return TRUE;
    for (PACKEDIMAGE image : b->btnDib)
        if (p == image)
            return TRUE;
    return b->keyList && p == b->keyList->keys;
}

struct HandoverPlan {
    SIZE_T listBytes = 0;
    BOOL copyKeys = FALSE;  // the keys lie in the descriptor being released
};

static Refusal CheckDescriptor(const KEYBARSTATE *st, const KEYLIST *list, HandoverPlan *plan)
{
    for (const KEYBARSTATE *b = s_firstBar; b; b = b->nextBar) {
        if (b->keyList && b->keyList != list && Within(list, b->keyList, b->listBytes))
            return Refusal::HeldByKeyBar;
        if (b != st && b->keyList == list)
            return Refusal::Attached;
        if (HoldsBlock(b, list))
            return Refusal::HeldByKeyBar;
    }
    if (!FindBlock(list, sizeof(KEYLIST), &plan->listBytes))
        return Refusal::NotABlock;
    if (plan->listBytes < sizeof(KEYLIST))
        return Refusal::TooSmall;
    return Refusal::None;
}

static Refusal CheckKeys(const KEYBARSTATE *st, const KEYLIST *list, HandoverPlan *plan)
{
    const KEYENTRY *keys = list->keys;
    if (!keys)
        return Refusal::None;
    SIZE_T bytes;
    if (!ArrayBytes(list->keyCount > 0 ? list->keyCount : 0, sizeof(KEYENTRY), &bytes))
        return Refusal::KeysOutside;

    // Inline storage may be empty and end with the block.
    if (IsInlineKeys(list))
        return Fits(keys, bytes, list, plan->listBytes) ? Refusal::None : Refusal::KeysOutside;
    if (KeysWithin(keys, list, plan->listBytes))
        return Refusal::KeysMisplaced;
    const KEYLIST *old = st->keyList;
    if (old && old != list && KeysWithin(keys, old, st->listBytes)) {
        plan->copyKeys = TRUE;
        return Fits(keys, bytes, old, st->listBytes) ? Refusal::None : Refusal::KeysOutside;
    }
    for (const KEYBARSTATE *b = s_firstBar; b; b = b->nextBar) {
        if (b->keyList && KeysWithin(keys, b->keyList, b->listBytes))
            return Refusal::HeldByKeyBar;
        // The keys of the list this key bar holds now may go on into the new one.
        if (HoldsBlock(b, keys) && !(b == st && old && keys == old->keys))
            return Refusal::HeldByKeyBar;
    }
    SIZE_T size;
    if (!FindBlock(keys, 1, &size))
        return Refusal::KeysNotABlock;
    return Fits(keys, bytes, keys, size) ? Refusal::None : Refusal::KeysOutside;
}

// Keys inside the descriptor that this handover frees move into a block of
// the key bar's own first, as the first add would move them.
static KEYENTRY *CopyKeys(const KEYLIST *list)
{
    LONG n = list->keyCount > 0 ? list->keyCount : 0;
    auto *copy = static_cast<KEYENTRY *>(BlockAllocArray(n > 0 ? n : 1, sizeof(KEYENTRY)));
    if (copy)
        CopyMemory(copy, list->keys, sizeof(KEYENTRY) * static_cast<SIZE_T>(n));
    return copy;
}

void KeyBarSetKeyList(HWND hwnd, KEYBARSTATE *st, KEYLIST *list)
{
    HandoverPlan plan;
    Refusal rule = CheckDescriptor(st, list, &plan);
    if (rule == Refusal::None)
        rule = CheckKeys(st, list, &plan);
    LONG *newKeyX = nullptr;
    KEYENTRY *newKeys = nullptr;
    if (rule == Refusal::None && list->keyCount > 0) {
        newKeyX = static_cast<LONG *>(BlockAllocArray(list->keyCount, sizeof(LONG)));
        if (!newKeyX)
            rule = Refusal::NoMemory;
    }
    if (rule == Refusal::None && plan.copyKeys) {
        newKeys = CopyKeys(list);
        if (!newKeys)
            rule = Refusal::NoMemory;
    }
    if (rule != Refusal::None) {
        BlockFree(newKeyX);
        ReportRefusal(hwnd, list, rule);
        return;
    }

    if (newKeys)
        list->keys = newKeys;
    if (st->keyList && st->keyList != list)
        BlockFree(st->keyList);
    BlockFree(st->keyX);
    st->keyX = newKeyX;
    st->keyList = list;
    st->listBytes = plan.listBytes;
    st->hadKeys = list->keyCount;
    DWORD serial = ++st->reentry.listSerial;

    DestroyWorkValue(st);
    LONG created = CallValueProc(st, KVP_CREATE, 0, &st->workValue, nullptr, nullptr);
    if (st->reentry.dead || st->reentry.listSerial != serial)
        return;
    if (!created || !st->workValue) {
        // The list stays attached but nothing else is set up for it; keep the
        // current key and frame meaningful for it all the same.
        st->curKey = -1;
        if (st->curFrame > list->lastFrame)
            st->curFrame = list->lastFrame;
        return;
    }

    ComputeScale(st);
    if (list->keys) {
        FillMarkerPositions(st);
        if (st->curFrame > list->lastFrame)
            st->curFrame = list->lastFrame;
        st->curKey = KeyAtCurFrame(st);
        AppendKeyItems(hwnd, st);
        NoteAction(st, 0);
        if (!st->openEnd) {
            KeyBarNotify(hwnd, st, KBN_KEYSCHANGED);
            // A handler that destroyed the window or handed over another list
            // has already finished the work for the list that is attached now.
            if (st->reentry.dead || st->reentry.listSerial != serial)
                return;
        }
    }
    ApplyModeAction(hwnd, 0, st);
    InvalidateRect(hwnd, nullptr, TRUE);
}

KEYLIST *KeyBarDetachKeyList(KEYBARSTATE *st)
{
    DestroyWorkValue(st);
    KEYLIST *list = st->keyList;
    st->detached = TRUE;
    st->keyList = nullptr;
    st->reentry.listSerial++;
    return list;
}

void ReleaseKeyList(KEYBARSTATE *st)
{
    KEYLIST *list = st->keyList;
    if (st->detached || !list)
        return;
    DestroyWorkValue(st);
    if (list->keys) {
        for (LONG i = 0; i < list->keyCount; i++) {
            if (list->keys[i].value && &list->keys[i].value != st->reentry.dyingSlot)
                CallValueProc(st, KVP_DESTROY, 0, &list->keys[i].value, nullptr, nullptr);
        }
        if (!IsInlineKeys(list))
            BlockFree(list->keys);
    }
    st->keyList = nullptr;
    BlockFree(list);
}

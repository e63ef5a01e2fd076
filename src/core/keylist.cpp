// The key list contract: handover, detach and the release at destroy.
#include "keybar_int.h"

// The callback is always that of the list attached at the moment of the call.
LONG CallValueProc(KEYBARSTATE *st, LONG op, DWORD frame, void **slot,
                   KEYENTRY *prev, KEYENTRY *next)
{
    if (!st->keyList || !st->keyList->valueProc)
        return 0;
    return st->keyList->valueProc(op, frame, slot, prev, next);
}

static void DestroyWorkValue(KEYBARSTATE *st)
{
    if (!st->workValue)
        return;
    CallValueProc(st, KVP_DESTROY, 0, &st->workValue, nullptr, nullptr);
    st->workValue = nullptr;
}

void KeyBarSetKeyList(HWND hwnd, KEYBARSTATE *st, KEYLIST *list)
{
    LONG *newKeyX = nullptr;
    if (list->keyCount > 0) {
        newKeyX = static_cast<LONG *>(BlockAlloc(sizeof(LONG) * static_cast<SIZE_T>(list->keyCount)));
        if (!newKeyX)
            return;
    }
    if (st->keyList && st->keyList != list)
        BlockFree(st->keyList);
    BlockFree(st->keyX);
    st->keyX = newKeyX;
    st->keyList = list;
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
        st->lastAction = 0;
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

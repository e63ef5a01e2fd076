// The edit actions of the buttons and the rules that enable each button.
// One action routine per mode: it records the action, performs it and
// recomputes every button of the mode.
#include "../core/keybar_int.h"

enum class Act { None, PrevKey, NextKey, Add, Delete, Reverse, MoveLeft, MoveRight };

constexpr Act kDefaultActs[kButtonCount] = {
    Act::None,   Act::None,    Act::PrevKey,  Act::NextKey,   Act::Add,
    Act::Delete, Act::Reverse, Act::MoveLeft, Act::MoveRight,
};
constexpr Act kOpenEndActs[kOpenEndButtonCount] = {
    Act::None, Act::None, Act::PrevKey, Act::NextKey, Act::Add, Act::Delete, Act::MoveLeft, Act::MoveRight,
};

// curKey as an index into the current array, or -1.
static LONG CurrentKey(const KEYBARSTATE *st)
{
    return st->curKey >= 0 && st->curKey < KeyCount(st) ? st->curKey : -1;
}

// A handler inside the callback may have destroyed the window, replaced or
// detached the list, or edited it: then the edit in progress is dropped.
static BOOL ListUnchanged(const KEYBARSTATE *st, DWORD serial, const KEYLIST *list, const KEYENTRY *keys, LONG count)
{
    return !st->reentry.dead && st->reentry.listSerial == serial && st->keyList == list && list->keys == keys &&
           list->keyCount == count;
}

static void ReleaseOldArrays(KEYBARSTATE *st)
{
    BlockFree(st->keyX);
    if (!IsInlineKeys(st->keyList))
        BlockFree(st->keyList->keys);
}

BOOL CanStepFrame(DWORD frame, DWORD lastFrame, Direction direction)
{
    return direction == Direction::Forward ? frame != lastFrame : frame != 0;
}

BOOL CanDeleteKey(const KEYBARSTATE *st, DWORD frame, DWORD lastFrame)
{
    if (frame == 0)
        return FALSE;
    return frame != lastFrame || st->lastKeyFree;
}

// The first key never moves; by default neither does the end key.
static BOOL CanMoveKeyInMode(const KEYBARSTATE *st, Direction direction, BOOL openEnd)
{
    LONG k = CurrentKey(st);
    if (k <= 0)
        return FALSE;
    const KEYENTRY *keys = st->keyList->keys;
    DWORD last = st->keyList->lastFrame;
    DWORD f = keys[k].frame;
    if (f == 0 || (!openEnd && f == last))
        return FALSE;
    if (direction == Direction::Back)
        return f - keys[k - 1].frame >= 2;
    if (f >= last)
        return FALSE;
    if (k == KeyCount(st) - 1)
        return TRUE;
    return keys[k + 1].frame - f >= 2;
}

BOOL AddKey(KEYBARSTATE *st, DWORD frame, LONG thumbLeft)
{
    if (!HasKeyArray(st))
        return FALSE;
    KEYLIST *list = st->keyList;
    KEYENTRY *oldKeys = list->keys;
    LONG oldCount = list->keyCount;
    LONG n = oldCount > 0 ? oldCount : 0;
    if (n == MAXLONG)  // one more would not be a count
        return FALSE;
    LONG i = 0;
    while (i < n && oldKeys[i].frame <= frame)
        i++;

    auto *newX = static_cast<LONG *>(BlockAllocArray(n + 1, sizeof(LONG)));
    auto *newKeys = static_cast<KEYENTRY *>(BlockAllocArray(n + 1, sizeof(KEYENTRY)));
    if (!newX || !newKeys) {
        BlockFree(newX);
        BlockFree(newKeys);
        return FALSE;
    }

    for (LONG j = 0; j < i; j++) {
        newX[j] = st->keyX ? st->keyX[j] : 0;
        newKeys[j] = oldKeys[j];
    }
    newX[i] = MarkerFromThumb(st, thumbLeft);
    newKeys[i].frame = frame;
    DWORD serial = st->reentry.listSerial;
    KEYVALUEPROC maker = list->valueProc;
    CallValueProc(st, KVP_CREATE, 0, &newKeys[i].value, nullptr, nullptr);
    if (!ListUnchanged(st, serial, list, oldKeys, oldCount)) {
        // The host took the list away inside the create: the new value has no
        // key to live in, so it goes back through the callback that made it.
        if (newKeys[i].value && maker)
            maker(KVP_DESTROY, 0, &newKeys[i].value, nullptr, nullptr);
        BlockFree(newX);
        BlockFree(newKeys);
        return TRUE;
    }
    for (LONG j = i; j < n; j++) {
        newX[j + 1] = st->keyX ? st->keyX[j] : 0;
        newKeys[j + 1] = oldKeys[j];
    }

    ReleaseOldArrays(st);
    list->keyCount = n + 1;
    list->keys = newKeys;
    st->keyX = newX;
    st->curKey = i;
    NoteKeyOrder(st);
    NoteMarkerOrder(st);

    // A key added in front of every other has no key before it; its own
    // entry stands in, so that the callback only ever sees the array.
    KEYENTRY *prev = i > 0 ? &newKeys[i - 1] : &newKeys[i];
    KEYENTRY *next = i < n ? &newKeys[i + 1] : &newKeys[i];
    CallValueProc(st, KVP_INTERPOLATE, frame, &newKeys[i].value, prev, next);
    return TRUE;
}

// The only key of a list is never deleted: a list keeps at least one key.
BOOL DeleteKey(KEYBARSTATE *st)
{
    LONG k = CurrentKey(st);
    LONG n = KeyCount(st);
    if (k < 0 || n <= 1)
        return FALSE;
    KEYLIST *list = st->keyList;
    KEYENTRY *oldKeys = list->keys;

    auto *newX = static_cast<LONG *>(BlockAllocArray(n - 1, sizeof(LONG)));
    auto *newKeys = static_cast<KEYENTRY *>(BlockAllocArray(n - 1, sizeof(KEYENTRY)));
    if (!newX || !newKeys) {
        BlockFree(newX);
        BlockFree(newKeys);
        return FALSE;
    }

    if (oldKeys[k].value) {
        DWORD serial = st->reentry.listSerial;
        // A destroy of the window inside the callback must not destroy it again.
        st->reentry.dyingSlot = &oldKeys[k].value;
        CallValueProc(st, KVP_DESTROY, 0, &oldKeys[k].value, nullptr, nullptr);
        st->reentry.dyingSlot = nullptr;
        if (!ListUnchanged(st, serial, list, oldKeys, n)) {
            BlockFree(newX);
            BlockFree(newKeys);
            return TRUE;
        }
    }
    for (LONG j = 0, d = 0; j < n; j++) {
        if (j == k)
            continue;
        newX[d] = st->keyX ? st->keyX[j] : 0;
        newKeys[d++] = oldKeys[j];
    }

    ReleaseOldArrays(st);
    list->keyCount = n - 1;
    list->keys = newKeys;
    st->keyX = newX;
    st->curKey = -1;
    NoteKeyOrder(st);
    NoteMarkerOrder(st);
    return TRUE;
}

// Mirrors the keys in time: the key at frame f goes to fn - f, so the value
// that ended the list now starts it.
LONG ReverseKeys(KEYBARSTATE *st)
{
    LONG n = KeyCount(st);
    if (n < 2)
        return st->curKey;
    KEYENTRY *keys = st->keyList->keys;
    LONG *x = st->keyX;
    DWORD x0 = x ? static_cast<DWORD>(x[0]) : 0;
    DWORD xn = x ? static_cast<DWORD>(x[n - 1]) : 0;
    DWORD fn = keys[n - 1].frame;
    for (LONG i = 0, j = n - 1; i < j; i++, j--) {
        KEYENTRY t = keys[i];
        keys[i] = keys[j];
        keys[j] = t;
        if (x) {
            LONG tx = x[i];
            x[i] = x[j];
            x[j] = tx;
        }
    }
    for (LONG j = 0; j < n; j++) {
        if (x)
            x[j] = static_cast<LONG>(x0 + xn - static_cast<DWORD>(x[j]));
        keys[j].frame = fn - keys[j].frame;
    }
    NoteKeyOrder(st);
    NoteMarkerOrder(st);
    return KeyAtCurFrame(st);
}

// The thumb moves by the whole pixels of one frame and the key's marker with
// it; drawing the thumb then puts both exactly on the new frame.
static void MoveKey(KEYBARSTATE *st, Direction direction, BOOL openEnd)
{
    LONG k = CurrentKey(st);
    if (k <= 0 || !CanMoveKeyInMode(st, direction, openEnd))
        return;
    LONG step = static_cast<LONG>(st->pxPerFrame);
    OffsetRect(&st->rcThumb, direction == Direction::Back ? -step : step, 0);
    if (st->keyX)
        SetMarkerX(st, k, MarkerFromThumb(st, st->rcThumb.left));
    // From the key's own frame, which the gap test measured.
    KEYENTRY *key = &st->keyList->keys[k];
    key->frame = direction == Direction::Back ? key->frame - 1 : key->frame + 1;
    st->curFrame = key->frame;
    NoteKeysEdited(st);
}

static void GoToKey(KEYBARSTATE *st, Direction direction)
{
    if (!HasKeyBeyond(st, direction))
        return;
    LONG k = NeighbourKey(st, st->curFrame, direction);
    if (k < 0 || k >= KeyCount(st))
        return;
    st->curKey = k;
    st->curFrame = st->keyList->keys[k].frame;
}

enum class Outcome { Done, NoMemory, Abandoned };

// Abandoned: a callback destroyed the window or replaced or detached the list.
static Outcome PerformAction(KEYBARSTATE *st, Act act, BOOL openEnd)
{
    DWORD serial = st->reentry.listSerial;
    switch (act) {
    case Act::PrevKey:
        GoToKey(st, Direction::Back);
        break;
    case Act::NextKey:
        GoToKey(st, Direction::Forward);
        break;
    case Act::Add:
        if (CurrentKey(st) < 0) {
            if (!AddKey(st, st->curFrame, st->rcThumb.left))
                return Outcome::NoMemory;
            if (st->reentry.dead || st->reentry.listSerial != serial)
                return Outcome::Abandoned;
            st->curKey = KeyAtCurFrame(st);
        }
        break;
    case Act::Delete:
        // The button may still show the state of another frame (a frame set
        // without redraw): the first key, and by default the end key, stay.
        if (CurrentKey(st) >= 0 && CanDeleteKey(st, st->curFrame, st->keyList->lastFrame)) {
            if (!DeleteKey(st))
                return Outcome::NoMemory;
            if (st->reentry.dead || st->reentry.listSerial != serial)
                return Outcome::Abandoned;
            st->curKey = -1;
        }
        break;
    case Act::Reverse:
        st->curKey = ReverseKeys(st);
        break;
    case Act::MoveLeft:
        MoveKey(st, Direction::Back, openEnd);
        break;
    case Act::MoveRight:
        MoveKey(st, Direction::Forward, openEnd);
        break;
    case Act::None:
        break;
    }
    return Outcome::Done;
}

static void UpdateAvailability(KEYBARSTATE *st, BOOL openEnd, BOOL enabled)
{
    if (!st->keyList)
        return;
    LONG *s = st->btnState;
    DWORD cur = st->curFrame, last = st->keyList->lastFrame;
    LONG k = CurrentKey(st);
    int moveLeft = openEnd ? BTN_OE_MOVELEFT : BTN_MOVELEFT;
    int moveRight = openEnd ? BTN_OE_MOVERIGHT : BTN_MOVERIGHT;

    s[BTN_PREVFRAME] = CanStepFrame(cur, last, Direction::Back);
    s[BTN_NEXTFRAME] = CanStepFrame(cur, last, Direction::Forward);
    s[BTN_PREVKEY] = HasKeyBeyond(st, Direction::Back);
    s[BTN_NEXTKEY] = HasKeyBeyond(st, Direction::Forward);
    s[BTN_ADDKEY] = k == -1 && HasKeyArray(st);
    if (k >= 0) {
        s[BTN_DELKEY] = CanDeleteKey(st, cur, last);
        s[moveLeft] = CanMoveKeyInMode(st, Direction::Back, openEnd);
        s[moveRight] = CanMoveKeyInMode(st, Direction::Forward, openEnd);
    }
    if (!openEnd) {
        LONG n = KeyCount(st);
        s[BTN_REVERSE] = n > 1 && st->keyList->keys[n - 1].frame == last;
    }

    if (st->hadKeys == 0) {
        if (!openEnd) {
            for (int i = BTN_PREVKEY; i < kButtonCount; i++)
                s[i] = 0;
        } else {
            for (int i = 0; i < kOpenEndButtonCount; i++)
                s[i] = 0;
            if (last != 0 && enabled) {
                s[BTN_PREVFRAME] = CanStepFrame(cur, last, Direction::Back);
                s[BTN_NEXTFRAME] = CanStepFrame(cur, last, Direction::Forward);
            }
        }
    }
}

static void RunAction(WORD code, KEYBARSTATE *st, const Act *acts, int count, BOOL openEnd, BOOL enabled)
{
    NoteAction(st, code, openEnd);
    for (int i = 0; i < count; i++)
        st->btnState[i] = 0;
    Act act = code < count ? acts[code] : Act::None;
    // Out of memory, every button stays disabled until the next run; a list
    // handed over from a callback has been set up by its own handover.
    if (PerformAction(st, act, openEnd) != Outcome::Done)
        return;
    UpdateAvailability(st, openEnd, enabled);
}

void ApplyAction(WORD code, KEYBARSTATE *st, BOOL enabled)
{
    RunAction(code, st, kDefaultActs, kButtonCount, FALSE, enabled);
}

void ApplyActionOpenEnd(WORD code, KEYBARSTATE *st, BOOL enabled)
{
    RunAction(code, st, kOpenEndActs, kOpenEndButtonCount, TRUE, enabled);
}

// The notification's bits name roles, not indices: the open end's move
// buttons stand one index lower and take the bits of the default's.
constexpr DWORD kDefaultRoles[kButtonCount] = {
    KBCM_PREVFRAME, KBCM_NEXTFRAME, KBCM_PREVKEY,  KBCM_NEXTKEY,   KBCM_ADDKEY,
    KBCM_DELKEY,    KBCM_REVERSE,   KBCM_MOVELEFT, KBCM_MOVERIGHT,
};
constexpr DWORD kOpenEndRoles[kOpenEndButtonCount] = {
    KBCM_PREVFRAME, KBCM_NEXTFRAME, KBCM_PREVKEY, KBCM_NEXTKEY, KBCM_ADDKEY, KBCM_DELKEY, KBCM_MOVELEFT, KBCM_MOVERIGHT,
};

DWORD ChangeMask(const KEYBARSTATE *st)
{
    WORD a = st->lastAction;
    if (st->actionOpenEnd)
        return a < kOpenEndButtonCount ? kOpenEndRoles[a] : 0;
    return a < kButtonCount ? kDefaultRoles[a] : 0;
}

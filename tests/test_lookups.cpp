// The key lookups against plain scans of the host's key array: the key at
// the current frame, whether keys lie before and after it, the keys that the
// previous-key and next-key buttons go to, and the keys an interpolation for
// a notification is made from. Lists in order and out of order, through
// host frame changes, button steps, drags and edits that keep or replace the
// array, so that a lookup that searches an ordered list must answer as the
// scan does, and one that cannot rely on the order scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "testhost.h"
#include "capture.h"
#include "../src/core/keybar_int.h"

using namespace kbtest;

namespace {

const KEYBARSTATE *Record(HWND kb)
{
    return reinterpret_cast<const KEYBARSTATE *>(GetWindowLongPtrA(kb, GWLP_USERDATA));
}

// ---- the scans, over the array as the host sees it --------------------------------
struct Keys {
    const KEYENTRY *keys = nullptr;
    LONG n = 0;
};

Keys Current(HWND kb)
{
    const KEYLIST *list = Record(kb)->keyList;
    Keys k;
    if (list && list->keys) {
        k.keys = list->keys;
        k.n = list->keyCount > 0 ? list->keyCount : 0;
    }
    return k;
}

LONG ScanKeyAt(const Keys &k, DWORD f)
{
    for (LONG i = 0; i < k.n; i++)
        if (k.keys[i].frame == f)
            return i;
    return -1;
}

bool ScanAnyBelow(const Keys &k, DWORD f)
{
    for (LONG i = 0; i < k.n; i++)
        if (k.keys[i].frame < f)
            return true;
    return false;
}

bool ScanAnyAbove(const Keys &k, DWORD f)
{
    for (LONG i = 0; i < k.n; i++)
        if (k.keys[i].frame > f)
            return true;
    return false;
}

LONG ScanFirstAbove(const Keys &k, DWORD f)
{
    LONG i = 0;
    while (i < k.n && k.keys[i].frame <= f)
        i++;
    return i;
}

LONG ScanFirstAtOrAbove(const Keys &k, DWORD f)
{
    LONG i = 0;
    while (i < k.n && k.keys[i].frame < f)
        i++;
    return i;
}

// ---- lists -----------------------------------------------------------------------
enum class Order { Ascending, AscendingDense, AscendingFromAbove0, AscendingPastEnd, Shuffled, Duplicates };
const char *const kOrderNames[] = {"ascending", "ascending dense", "ascending from above 0", "ascending past the end",
                                   "shuffled", "duplicates"};

std::vector<DWORD> PlanFrames(Order order, DWORD lastFrame, std::mt19937 &rng)
{
    auto pick = [&](DWORD lo, DWORD hi) { return std::uniform_int_distribution<DWORD>(lo, hi)(rng); };
    std::vector<DWORD> f;
    DWORD gap = order == Order::AscendingDense ? 3 : 40;
    DWORD start = order == Order::AscendingFromAbove0 ? pick(1, 30) : 0;
    DWORD end = order == Order::AscendingPastEnd ? lastFrame + lastFrame / 3 : lastFrame;
    for (DWORD x = start; x <= end; x += pick(1, gap))
        f.push_back(x);
    if (order == Order::Shuffled || order == Order::Duplicates) {
        if (order == Order::Duplicates)
            for (int i = 0; i < 5 && !f.empty(); i++)
                f.push_back(f[pick(0, static_cast<DWORD>(f.size()) - 1)]);
        std::shuffle(f.begin(), f.end(), rng);
    }
    return f;
}

// ---- checks ----------------------------------------------------------------------
class Lookups : public ::testing::Test {
protected:
    void SetUp() override { g_rec.Clear(); }
    void TearDown() override { ClipCursor(nullptr); }
    Parent parent{1020, 200};
};

bool ScanAscending(const Keys &k)
{
    for (LONG i = 1; i < k.n; i++)
        if (k.keys[i - 1].frame >= k.keys[i].frame)
            return false;
    return k.n > 0;
}

// The record's note that the lookups may search this very array.
bool NotedAscending(const KEYBARSTATE *st)
{
    return st->order.keysAscending && st->keyList && st->keyList->keys == st->order.keys &&
           st->keyList->keyCount == st->order.count && st->reentry.listSerial == st->order.serial;
}

// What the availability rules made of the scans. A list the lookups search
// must be in order; one handed over in order stays searched through every
// edit and drag, which all keep it in order.
void ExpectAsScanned(HWND kb, const std::string &what, bool handedInOrder = false)
{
    const KEYBARSTATE *st = Record(kb);
    Keys k = Current(kb);
    if (NotedAscending(st)) {
        EXPECT_TRUE(ScanAscending(k)) << what << ": a list out of order is searched";
    }
    if (handedInOrder) {
        EXPECT_TRUE(NotedAscending(st)) << what << ": a list in order is scanned";
    }
    DWORD f = st->curFrame;
    EXPECT_EQ(ScanAnyBelow(k, f), st->btnState[BTN_PREVKEY] != 0) << what << ": previous key offered at " << f;
    EXPECT_EQ(ScanAnyAbove(k, f), st->btnState[BTN_NEXTKEY] != 0) << what << ": next key offered at " << f;
}

// A frame set by the host with a notification: the key at it, and the keys
// the notified value is interpolated from.
void SetFrameAndExpect(HWND kb, DWORD f, const std::string &what)
{
    g_rec.Clear();
    SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 1), static_cast<LPARAM>(f));
    const KEYBARSTATE *st = Record(kb);
    Keys k = Current(kb);
    EXPECT_EQ(ScanKeyAt(k, f), st->curKey) << what << ": the key at " << f;
    ExpectAsScanned(kb, what);
    if (GetWindowLongA(kb, GWL_STYLE) & KBS_OPENEND) {
        EXPECT_EQ(0u, g_rec.notes.size()) << what << ": the open-end mode sets frames quietly";
        return;
    }
    ASSERT_EQ(1u, g_rec.notes.size()) << what;
    EXPECT_EQ(ScanKeyAt(k, f), g_rec.notes[0].note.keyIndex) << what << ": the notified key at " << f;
    const Call *interp = nullptr;
    for (const Call &c : g_rec.calls)
        if (c.op == KVP_INTERPOLATE)
            interp = &c;
    LONG i = ScanFirstAbove(k, f);
    bool wanted = ScanKeyAt(k, f) < 0 && i > 0 && i < k.n;
    ASSERT_EQ(wanted, interp != nullptr) << what << ": an interpolation at " << f;
    if (interp) {
        EXPECT_EQ(&k.keys[i - 1], interp->prev) << what << ": the key before " << f;
        EXPECT_EQ(&k.keys[i], interp->next) << what << ": the key after " << f;
    }
}

// A click on next key or previous key lands on the key the scan finds.
void NavigateAndExpect(HWND kb, int button, const std::string &what)
{
    const KEYBARSTATE *st = Record(kb);
    if (st->btnState[button] <= 0)
        return;
    Keys k = Current(kb);
    DWORD from = st->curFrame;
    LONG want = button == BTN_NEXTKEY ? ScanFirstAbove(k, from) : ScanFirstAtOrAbove(k, from) - 1;
    // Out of order, a key may lie below the frame with none before it in the array: no move.
    DWORD wantFrame = want >= 0 && want < k.n ? k.keys[want].frame : from;
    std::vector<RECT> shown = LayoutRects(kb);
    POINT c = Centre(shown[button]);
    Click(kb, c.x, c.y);
    EXPECT_EQ(wantFrame, Record(kb)->curFrame) << what << (button == BTN_NEXTKEY ? ": next key from " : ": previous key from ")
                                               << from;
    ExpectAsScanned(kb, what);
}

void ClickIfEnabled(HWND kb, int button)
{
    if (Record(kb)->btnState[button] <= 0)
        return;
    std::vector<RECT> shown = LayoutRects(kb);
    if (button >= static_cast<int>(shown.size()) - 1)
        return;
    POINT c = Centre(shown[button]);
    Click(kb, c.x, c.y);
}

// A drag of the key under a marker by a few pixels either way.
void DragSomeKey(HWND kb, std::mt19937 &rng)
{
    const KEYBARSTATE *st = Record(kb);
    Keys k = Current(kb);
    if (k.n == 0)
        return;
    LONG i = std::uniform_int_distribution<LONG>(0, k.n - 1)(rng);
    int x = st->keyX[i] + 5, y = st->rcStrip.top + 5;
    SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y));
    for (int dx : {7, -12, 4})
        SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Point(x + dx, y));
    SendMessageA(kb, WM_LBUTTONUP, 0, Point(x + 4, y));
    ClipCursor(nullptr);
}

TEST_F(Lookups, AnswerAsTheScansDoInAndOutOfOrder)
{
    constexpr int kRounds = 36;
    for (int round = 0; round < kRounds; round++) {
        std::mt19937 rng(500 + round);
        Order order = static_cast<Order>(round % 6);
        DWORD style = round % 4 == 3 ? KBS_OPENEND : round % 4 == 1 ? KBS_LASTKEYFREE : 0;
        DWORD lastFrame = std::uniform_int_distribution<DWORD>(200, 4000)(rng);
        std::string where = "round " + std::to_string(round) + " (" + kOrderNames[static_cast<int>(order)] + ")";
        SCOPED_TRACE(where);
        HWND kb = parent.CreateKeyBar(style, 1000, 50);
        std::vector<DWORD> frames = PlanFrames(order, lastFrame, rng);
        KEYLIST *list = MakeList(lastFrame, frames, Storage::Separate, 0);
        SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
        UpdateWindow(kb);
        bool inOrder = order != Order::Shuffled && order != Order::Duplicates;
        ExpectAsScanned(kb, where + " handover", inOrder);

        auto pickFrame = [&] {
            Keys k = Current(kb);
            if (k.n && std::uniform_int_distribution<int>(0, 2)(rng) == 0)
                return k.keys[std::uniform_int_distribution<LONG>(0, k.n - 1)(rng)].frame;
            return std::uniform_int_distribution<DWORD>(0, lastFrame + 20)(rng);
        };
        for (int step = 0; step < 14 && !HasFailure(); step++) {
            std::string at = where + " step " + std::to_string(step);
            SetFrameAndExpect(kb, pickFrame(), at);
            switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
            case 0: NavigateAndExpect(kb, BTN_NEXTKEY, at); break;
            case 1: NavigateAndExpect(kb, BTN_PREVKEY, at); break;
            case 2: ClickIfEnabled(kb, BTN_ADDKEY); break;
            case 3: ClickIfEnabled(kb, BTN_DELKEY); break;
            case 4: ClickIfEnabled(kb, style & KBS_OPENEND ? BTN_OE_MOVERIGHT : BTN_MOVELEFT); break;
            case 5: ClickIfEnabled(kb, BTN_REVERSE); break;
            case 6: DragSomeKey(kb, rng); break;
            }
            ExpectAsScanned(kb, at + " after the action", inOrder);
        }
        DestroyWindow(kb);
        if (HasFailure())
            break;
    }
}

// The marker a press hits, as the plain scan finds it: of the first five
// markers covering x, in index order, the nearest centre, the lower index on
// a tie.
LONG ScanHit(const KEYBARSTATE *st, LONG x)
{
    LONG n = st->keyList && st->keyList->keys ? st->keyList->keyCount : 0;
    LONG winner = -1, best = 0;
    int candidates = 0;
    for (LONG i = 0; i < n && candidates < 5; i++) {
        LONG p = st->keyX[i];
        if (!(p < x && x < p + 11))
            continue;
        candidates++;
        LONG d = x - p - 5 < 0 ? p + 5 - x : x - p - 5;
        if (winner < 0 || d < best) {
            winner = i;
            best = d;
        }
    }
    return winner;
}

// Presses along the strip, every step pixels apart, hit the marker the scan
// finds; a miss leaves the frame. The frame is set back after each press.
void ExpectPressesAsScanned(HWND kb, const std::string &where, int step)
{
    const KEYBARSTATE *st = Record(kb);
    for (LONG x = st->rcStrip.left - 8; x < st->rcStrip.right + 8; x += step) {
        LONG want = ScanHit(st, x);
        DWORD before = static_cast<DWORD>(SendMessageA(kb, KBM_GETFRAME, 0, 0));
        SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, st->rcStrip.top + 5));
        DWORD frame = static_cast<DWORD>(SendMessageA(kb, KBM_GETFRAME, 0, 0));
        LONG got = st->curKey;
        SendMessageA(kb, WM_CANCELMODE, 0, 0);
        ReleaseCapture();
        ClipCursor(nullptr);
        bool hit = want >= 0 ? want == got && st->keyList->keys[want].frame == frame : before == frame;
        if (want >= 0) {
            EXPECT_EQ(want, got) << where << " x " << x;
            EXPECT_EQ(st->keyList->keys[want].frame, frame) << where << " x " << x;
        } else {
            EXPECT_EQ(before, frame) << where << " x " << x << ": a miss leaves the frame";
        }
        if (!hit)
            return;     // one wrong press says it
    }
}

// Presses along the strip hit the marker the scan finds, whatever the order
// of the list and however the markers crowd, before and after edits and drags.
TEST_F(Lookups, MarkerPressesHitAsTheScanDoes)
{
    for (int round = 0; round < 12 && !HasFailure(); round++) {
        std::mt19937 rng(900 + round);
        Order order = static_cast<Order>(round % 6);
        DWORD lastFrame = std::uniform_int_distribution<DWORD>(200, round % 3 ? 4000 : 40000)(rng);
        std::string where = "round " + std::to_string(round) + " (" + kOrderNames[static_cast<int>(order)] + ")";
        SCOPED_TRACE(where);
        HWND kb = parent.CreateKeyBar(0, 1000, 50);
        SendMessageA(kb, KBM_SETKEYLIST, 0,
                     reinterpret_cast<LPARAM>(MakeList(lastFrame, PlanFrames(order, lastFrame, rng), Storage::Separate, 0)));
        UpdateWindow(kb);
        for (int pass = 0; pass < 2 && !HasFailure(); pass++) {
            ExpectPressesAsScanned(kb, where + " pass " + std::to_string(pass), 3);
            // Then the same after a few edits and drags.
            ClickIfEnabled(kb, BTN_ADDKEY);
            DragSomeKey(kb, rng);
            ClickIfEnabled(kb, BTN_REVERSE);
        }
        DestroyWindow(kb);
    }
}

// A list out of order whose markers an edit or a visit leaves in order, or
// out of it: the strip searches the markers of a column only while they are
// in order. Each case ends with every marker at its frame's place, so that
// presses hit as the scan finds, and the strip shows what a twin shows that
// holds the same keys in the same order, reached by another path (handed
// over as they end, the first key visited, then the same frame set).
constexpr int kDelete = -1;
struct OrderCase {
    const char *name;
    std::vector<DWORD> frames;
    std::vector<int> steps;     // a frame the host sets with redraw, or kDelete
};

// Each visit of a key and away from it redraws the columns of its marker alone.
const OrderCase kOrderCases[] = {
    {"first key visited, then the last deleted", {50, 10, 5}, {50, 5, kDelete, 10, 5}},
    {"the same with the markers overlapping", {50, 49, 5}, {50, 5, kDelete, 49, 5}},
    {"falling at the end as handed over", {0, 20, 30, 10}, {10, 0}},
    {"first key visited past the second", {30, 10, 20}, {30, 10, 30}},
    {"falling in the middle, the last deleted", {0, 30, 10, 60}, {60, kDelete, 10, 20}},
};

TEST_F(Lookups, MarkersLeftOutOfOrderAreFoundAndDrawn)
{
    constexpr DWORD kLast = 100;
    for (const OrderCase &c : kOrderCases) {
        SCOPED_TRACE(c.name);
        HWND kb = parent.CreateKeyBar(0, 1000, 50, 100, 10, 10);
        KEYLIST *list = MakeList(kLast, c.frames, Storage::Separate, 0);
        SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
        UpdateWindow(kb);
        for (int s : c.steps) {
            if (s == kDelete) {
                POINT p = Centre(LayoutRects(kb)[BTN_DELKEY]);
                Click(kb, p.x, p.y);
            } else {
                SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), s);
            }
        }
        const KEYBARSTATE *st = Record(kb);
        std::vector<DWORD> frames = Frames(list);
        DWORD frame = st->curFrame;
        ExpectPressesAsScanned(kb, c.name, 1);
        SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), frame);

        HWND twin = parent.CreateKeyBar(0, 1000, 50, 101, 10, 100);
        SendMessageA(twin, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(MakeList(kLast, frames, Storage::Separate, 0)));
        SendMessageA(twin, KBM_SETFRAME, MAKEWPARAM(1, 0), frames[0]);
        SendMessageA(twin, KBM_SETFRAME, MAKEWPARAM(1, 0), frame);
        UpdateWindow(twin);
        for (size_t i = 0; i < frames.size(); i++)
            ASSERT_EQ(st->keyX[i] - st->rcStrip.left + kThumbOffset, static_cast<LONG>(static_cast<double>(frames[i]) * st->pxPerFrame + 0.5))
                << "key " << i << " at its frame's place";

        std::vector<DWORD> mine = kbcap::ReadClient(kb, nullptr, nullptr);
        std::vector<DWORD> theirs = kbcap::ReadClient(twin, nullptr, nullptr);
        ASSERT_EQ(mine.size(), theirs.size());
        int differ = 0;
        for (LONG y = st->rcStrip.top; y < st->rcStrip.bottom; y++)
            for (LONG x = 0; x < 1000; x++)
                differ += mine[y * 1000 + x] != theirs[y * 1000 + x];
        EXPECT_EQ(differ, 0) << "strip pixels unlike the twin's";
        DestroyWindow(twin);
        DestroyWindow(kb);
    }
}

// A host list whose first key lies above frame 0: visited, that key's marker
// moves to its frame, and a reverse mirrors every marker about it, so that
// they stand right of their frames' places. The thumb's visit of a key then
// puts its marker left of its predecessor's: the markers are out of order
// from that single write on.
TEST_F(Lookups, AVisitThatPutsAMarkerLeftOfItsPredecessorIsSeen)
{
    HWND kb = parent.CreateKeyBar(0, 1000, 50);
    KEYLIST *list = MakeList(100, {10, 20, 25, 100}, Storage::Separate, 0);
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
    UpdateWindow(kb);
    SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 10);
    POINT c = Centre(LayoutRects(kb)[BTN_REVERSE]);
    Click(kb, c.x, c.y);
    ASSERT_EQ(Frames(list), (std::vector<DWORD>{0, 75, 80, 90}));
    const KEYBARSTATE *st = Record(kb);
    ASSERT_LE(st->keyX[1], st->keyX[2]) << "mirrored in order";
    SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 80);
    ASSERT_LT(st->keyX[2], st->keyX[1]) << "the visited marker left of its predecessor";
    ExpectPressesAsScanned(kb, "after the visit", 1);
    DestroyWindow(kb);
}

}  // namespace

// The host's messages and the notifications: what each message does, and
// the exact calls and notifications, in order, that a handover causes.
#include "kbprobe.h"

#include <algorithm>
#include <cstring>

using namespace kbprobe;

namespace {

// Each test makes its key bars with Bar, drives them by messages and destroys them itself.
// Expected traffic is compared as one joined string, so an extra, missing or reordered call fails
// the test. log.Clear also empties the notes and calls in g_rec, which is why tests index them
// from 0 after it.
class HostMsg : public ProbeTest {
protected:
    // The checks here are EXPECT and not ASSERT because gtest's fatal checks can only be used in
    // functions returning void.
    HWND Bar(DWORD style = 0, int w = 300, int h = 50)
    {
        HWND kb = parent.CreateKeyBar(style, w, h);
        EXPECT_NE(kb, nullptr);
        log.Audit(kb);
        // The parent hears of the creation (after any repaint an earlier
        // destroy left it); the tests begin after it.
        auto created = std::find(log.events.rbegin(), log.events.rend(), "WM_PARENTNOTIFY WM_CREATE");
        EXPECT_NE(created, log.events.rend());
        // The search ran backwards, so this is the newest creation. The base() of a reverse
        // iterator points one past its element, hence the std::next to erase exactly that entry.
        // Other entries stay in the log.
        if (created != log.events.rend())
            log.events.erase(std::next(created).base());
        return kb;
    }
    // The work value: the object the handover's create put into the record.
    static void *WorkValue(HWND kb) { return State(kb)->workValue; }
    // A null rectangle only asks whether an update region exists. The FALSE keeps the query from
    // sending WM_ERASEBKGND, which would add an event to the log under test.
    static bool Invalid(HWND kb) { return GetUpdateRect(kb, nullptr, FALSE) != FALSE; }
};

TEST_F(HostMsg, HandoverClampsTheFrameAndReportsTheWorkValueUninterpolated)
{
    HWND kb = Bar();
    // With no list attached the frame is not clamped, so 120 stands and the handover of a
    // 100-frame list has something to cut down.
    EXPECT_EQ(SetFrame(kb, 120, false), 0u);
    KEYLIST *list = MakeList(100, {0, 50});
    // Empties the update region, so that Invalid can later be true only because of the handover.
    ValidateRect(kb, nullptr);
    log.Clear();

    EXPECT_EQ(HandOver(kb, list), 0);
    // No INTERPOLATE appears: the clamped frame 100 lies after the last key at 50, so there is no
    // next key to interpolate towards.
    EXPECT_EQ(log.Joined(), "CREATE | KEYSCHANGED f=100 k=-1 m=0x1");
    ASSERT_EQ(g_rec.notes.size(), 1u);
    const Notification &n = g_rec.notes[0];
    EXPECT_EQ(n.id, 100);
    EXPECT_EQ(n.where, &State(kb)->note) << "the record lives in the key bar";
    ASSERT_NE(WorkValue(kb), nullptr);
    EXPECT_EQ(n.note.value, WorkValue(kb));
    EXPECT_EQ(n.note.keyList, list);
    EXPECT_EQ(GetFrame(kb), 100u);
    EXPECT_TRUE(Invalid(kb)) << "the whole window is to be repainted";
    DestroyWindow(kb);
}

TEST_F(HostMsg, InterpolationAtTheFrameComesBeforeTheParentHearsOfTheHandover)
{
    HWND kb = Bar();
    SetFrame(kb, 20, false);
    KEYLIST *list = MakeList(100, {0, 50});
    log.Clear();

    HandOver(kb, list);
    // Frame 20 lies between the keys at 0 and 50, so the callback must fill the work value before
    // the record that points to it is sent.
    EXPECT_EQ(log.Joined(), "CREATE | INTERPOLATE(20, 0..50) | KEYSCHANGED f=20 k=-1 m=0x1");
    ASSERT_EQ(g_rec.calls.size(), 2u);
    const Call &interp = g_rec.calls[1];
    EXPECT_EQ(interp.prev, &list->keys[0]);
    EXPECT_EQ(interp.next, &list->keys[1]);
    EXPECT_EQ(interp.slot, &State(kb)->note.value) << "the record's slot, preset to the work value";
    EXPECT_EQ(interp.slotValue, WorkValue(kb));
    ASSERT_EQ(g_rec.notes.size(), 1u);
    EXPECT_EQ(g_rec.notes[0].note.value, WorkValue(kb));
    EXPECT_DOUBLE_EQ(X(WorkValue(kb)), 20.0) << "x runs with the frame from key 0 to key 1";
    DestroyWindow(kb);
}

// Who hears of a handover: only the default mode's parent, only for a list with a key array.
struct HandoverCase {
    const char *name;
    DWORD style;
    Storage storage;
    const char *events;
    // Every case starts at frame 120 with a 100-frame list: 100 means the handover clamped the
    // frame, 120 that it left it alone.
    DWORD frameAfter;
};

// The work value is created in every case, whatever the mode or storage. Open-end mode drops only
// the notification and still clamps, while a missing key array drops both.
const HandoverCase kHandovers[] = {
    {"DefaultWithKeys", 0, Storage::Separate, "CREATE | KEYSCHANGED f=100 k=-1 m=0x1", 100},
    {"DefaultInline", 0, Storage::Inline, "CREATE | KEYSCHANGED f=100 k=-1 m=0x1", 100},
    {"OpenEndWithKeys", KBS_OPENEND, Storage::Separate, "CREATE", 100},
    {"DefaultWithoutKeyArray", 0, Storage::None, "CREATE", 120},
    {"OpenEndWithoutKeyArray", KBS_OPENEND, Storage::None, "CREATE", 120},
};

TEST_F(HostMsg, HandoverNotifiesOnlyInTheDefaultModeAndOnlyWithAKeyArray)
{
    for (const HandoverCase &c : kHandovers) {
        SCOPED_TRACE(c.name);
        HWND kb = Bar(c.style);
        SetFrame(kb, 120, false);
        KEYLIST *list = MakeList(100, {0, 50}, c.storage);
        ValidateRect(kb, nullptr);
        log.Clear();
        HandOver(kb, list);
        EXPECT_EQ(log.Joined(), c.events);
        EXPECT_EQ(GetFrame(kb), c.frameAfter) << "only a list with a key array clamps the frame";
        EXPECT_TRUE(Invalid(kb));
        EXPECT_EQ(State(kb)->lastAction, 0);
        DestroyWindow(kb);
        // Checked per case: destroying the window must release the work value and the key values
        // of the attached list, or the count would carry over into the next case.
        EXPECT_EQ(g_rec.live, 0);
    }
}

TEST_F(HostMsg, AListWithoutKeysReportsTheWorkValueWithoutAnInterpolation)
{
    HWND kb = Bar();
    SetFrame(kb, 30, false);
    // An empty key array is still a key array: the parent is notified here, unlike the
    // Storage::None cases in kHandovers.
    KEYLIST *list = MakeList(100, {});
    log.Clear();
    HandOver(kb, list);
    EXPECT_EQ(log.Joined(), "CREATE | KEYSCHANGED f=30 k=-1 m=0x1");
    EXPECT_EQ(g_rec.notes.at(0).note.value, WorkValue(kb));
    EXPECT_EQ(State(kb)->keyX, nullptr) << "no marker positions for no keys";
    DestroyWindow(kb);
}

TEST_F(HostMsg, ANullListIsIgnored)
{
    HWND kb = Bar();
    EXPECT_EQ(SendMessageA(kb, KBM_SETKEYLIST, 0, 0), 0);
    EXPECT_EQ(log.Joined(), "");
    EXPECT_EQ(State(kb)->keyList, nullptr);
    DestroyWindow(kb);
}

TEST_F(HostMsg, AFailedWorkValueStopsTheHandoverAfterTheCreate)
{
    // A create can fail in two ways, by answering 0 or by answering success with a null slot. Both
    // must end the same way.
    for (bool nullValue : {false, true}) {
        SCOPED_TRACE(nullValue ? "create leaves the slot null" : "create answers 0");
        HWND kb = Bar();
        SetFrame(kb, 120, false);
        KEYLIST *list = MakeList(100, {0, 50});
        ValidateRect(kb, nullptr);
        log.Clear();
        g_rec.failCreate = !nullValue;
        g_rec.createNull = nullValue;
        HandOver(kb, list);
        // Reset before the window is destroyed, so the simulated failure covers the handover
        // alone.
        g_rec.failCreate = g_rec.createNull = false;
        EXPECT_EQ(log.Joined(), "CREATE") << "nothing is sent";
        EXPECT_FALSE(Invalid(kb)) << "nothing is repainted";
        // Ownership passes before the create is tried, so the host must not free the list after a
        // failed work value. The destroy below releases the descriptor and both key values.
        EXPECT_EQ(State(kb)->keyList, list) << "the list is attached and owned";
        EXPECT_EQ(WorkValue(kb), nullptr);
        // Left to the key bar: the frame and key are kept meaningful for the new list.
        EXPECT_EQ(State(kb)->curKey, -1);
        // The clamp from 120 to 100 happens even though the handover stopped early, so the stored
        // frame fits the attached list.
        EXPECT_EQ(GetFrame(kb), 100u);
        log.Clear();
        DestroyWindow(kb);
        EXPECT_EQ(log.Joined(), "WM_PARENTNOTIFY WM_DESTROY | WM_ERASEBKGND | DESTROY | DESTROY")
            << "the two keys; there is no work value";
        EXPECT_FALSE(IsLiveBlock(list));
        EXPECT_EQ(g_rec.live, 0);
    }
}

// Two callbacks, so that the record shows which one each call went through.
std::vector<std::string> *g_procLog;

// Writes through g_procLog without a check, so a list using this callback may only be live while
// the test has that pointer set.
LONG CALLBACK FirstProc(LONG op, DWORD frame, void **slot, KEYENTRY *prev, KEYENTRY *next)
{
    g_procLog->push_back("first");
    return RecordingValueProc(op, frame, slot, prev, next);
}

LONG CALLBACK SecondProc(LONG op, DWORD frame, void **slot, KEYENTRY *prev, KEYENTRY *next)
{
    g_procLog->push_back("second");
    return RecordingValueProc(op, frame, slot, prev, next);
}

TEST_F(HostMsg, ASecondHandoverDestroysTheFirstWorkValueThroughTheNewCallback)
{
    std::vector<std::string> procs;
    // Points at a local vector. It has to stay set until after DestroyWindow, because releasing
    // the second list calls SecondProc again.
    g_procLog = &procs;
    HWND kb = Bar();
    KEYLIST *first = MakeList(100, {0, 40, 80}, Storage::Separate, 1, true, FirstProc);
    HandOver(kb, first);
    SetFrame(kb, 60, false);
    void *firstWork = WorkValue(kb);
    // Array and values are noted now because the second handover frees the descriptor, after which
    // first->keys can no longer be read.
    KEYENTRY *firstKeys = first->keys;
    std::vector<void *> firstValues = Values(first);
    KEYLIST *second = MakeList(50, {0, 10}, Storage::Separate, 1, true, SecondProc);
    log.Clear();
    procs.clear();

    HandOver(kb, second);
    // The frame was 60 and is clamped to the new length of 50. That is past the last key at 10, so
    // nothing is interpolated.
    EXPECT_EQ(log.Joined(), "DESTROY | CREATE | KEYSCHANGED f=50 k=-1 m=0x1");
    // Both the destroy of the old work value and the create of the new one go through the second
    // list's callback, so a host that switches callbacks needs the new one to accept values made
    // by the old.
    EXPECT_EQ(procs, (std::vector<std::string>{"second", "second"}));
    EXPECT_EQ(g_rec.calls.at(0).slotValue, firstWork);
    EXPECT_NE(WorkValue(kb), nullptr);
    EXPECT_NE(WorkValue(kb), firstWork);
    EXPECT_FALSE(IsLiveBlock(first)) << "the first descriptor is released";
    EXPECT_TRUE(IsLiveBlock(firstKeys)) << "its key array stays the host's";
    // Three values of the first list, two of the second and one work value.
    EXPECT_EQ(g_rec.live, 3 + 2 + 1) << "no key value is destroyed";

    DestroyWindow(kb);
    // The test plays the host here: the replaced list's values and key array were never the key
    // bar's to free.
    for (void *v : firstValues)
        g_rec.FreeValue(static_cast<TestValue *>(v));
    FreeGlobalBlock(firstKeys);
    EXPECT_EQ(g_rec.live, 0);
    g_procLog = nullptr;
}

TEST_F(HostMsg, DetachGivesTheListBackAndLaterMessagesActAsWithoutAList)
{
    HWND kb = Bar();
    KEYLIST *list = MakeList(100, {0, 50});
    HandOver(kb, list);
    SetFrame(kb, 50, true);
    ValidateRect(kb, nullptr);
    log.Clear();

    // The result hands ownership back to the host, so the later DestroyWindow must leave the list
    // alone. A second detach finds nothing and answers 0.
    EXPECT_EQ(SendMessageA(kb, KBM_DETACHKEYLIST, 0, 0), reinterpret_cast<LRESULT>(list));
    EXPECT_EQ(log.Joined(), "DESTROY") << "the work value only; nothing is sent";
    EXPECT_FALSE(Invalid(kb));
    EXPECT_EQ(SendMessageA(kb, KBM_DETACHKEYLIST, 0, 0), 0);
    EXPECT_EQ(GetFrame(kb), 50u) << "the frame stays";

    log.Clear();
    EXPECT_EQ(SetFrame(kb, 7, true, true), 50u);
    ASSERT_EQ(g_rec.notes.size(), 1u);
    EXPECT_EQ(g_rec.notes[0].code, KBN_CHANGED);
    EXPECT_EQ(g_rec.notes[0].note.frame, 7u);
    // Going from 50 down to 7 with a list would give code 1 and mask 0x2. Without one nothing is
    // recomputed, so code 0 from the earlier move up to 50 remains, seen as 0x1.
    EXPECT_EQ(g_rec.notes[0].note.changeMask, 0x1u) << "the code of the last redraw";
    EXPECT_EQ(g_rec.notes.at(0).note.value, nullptr);
    EXPECT_EQ(g_rec.notes.at(0).note.keyList, nullptr);
    BYTE bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(SendMessageA(kb, KBM_SETKEYFIELD, MAKEWPARAM(8, 4), reinterpret_cast<LPARAM>(bytes)), 0);

    log.Clear();
    DestroyWindow(kb);
    EXPECT_EQ(log.Joined(), "WM_PARENTNOTIFY WM_DESTROY | WM_ERASEBKGND") << "a detached list is not released";
    EXPECT_TRUE(IsLiveBlock(list));
    EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 50}));
    FreeListAsHost(list);
    EXPECT_EQ(g_rec.live, 0);
}

// KBM_SETFRAME word by word, one step after another on one key bar: the
// result is the frame before; the low word redraws and recomputes the
// buttons with the direction code, which the next record's mask shows; the
// high word notifies.
struct FrameStep {
    WPARAM wParam;
    DWORD frame;
    const char *events;  // "" when nothing is sent
    const char *states;  // after the step; nullptr: unchanged by it
};

// Rows build on each other, starting from frame 0, so their order matters. The mask is 1 shifted
// by the code: code 0 shows as 0x1, code 1 as 0x2. In the third row the frame drops from 40 to 20
// but the mask stays 0x1, as the low word is 0. Words such as 0xFFFF and 2 show that any non-zero
// word counts as set.
const FrameStep kFrameSteps[] = {
    {0x00001, 30, "", "111110100"},  // up: code 0
    {0x00000, 40, "", nullptr},
    {0x10000, 20, "INTERPOLATE(20, 0..50) | CHANGED f=20 k=-1 m=0x1", nullptr},
    {0x10001, 10, "INTERPOLATE(10, 0..50) | CHANGED f=10 k=-1 m=0x2", "111110100"},  // down: 1
    {0x10001, 50, "CHANGED f=50 k=1 m=0x1", "111101111"},                            // up: 0
    {0x10001, 50, "CHANGED f=50 k=1 m=0x2", "111101111"},                            // same: 1
    {0x10001, 100, "CHANGED f=100 k=2 m=0x2", "101000100"},                          // the end: 1
    {0x10001, 0, "CHANGED f=0 k=0 m=0x1", "010100100"},                              // frame 0: 0
    {0x10000, 50, "CHANGED f=50 k=1 m=0x1", nullptr},     // notify only: the key at the new frame
    {0x00001, 150, "", "111010100"},                      // not clamped
    {0x10000, 150, "CHANGED f=150 k=-1 m=0x1", nullptr},  // no key after it: no interpolation
    {0xFFFF0000, 60, "INTERPOLATE(60, 50..100) | CHANGED f=60 k=-1 m=0x1", nullptr},
    {0x20002, 75, "INTERPOLATE(75, 50..100) | CHANGED f=75 k=-1 m=0x1", "111110100"},
};

TEST_F(HostMsg, SetFrameWordByWord)
{
    HWND kb = Bar();
    KEYLIST *list = MakeList(100, {0, 50, 100});
    HandOver(kb, list);
    ASSERT_EQ(States(kb), "010100100");
    DWORD before = GetFrame(kb);
    ASSERT_EQ(before, 0u);
    for (const FrameStep &s : kFrameSteps) {
        SCOPED_TRACE("wParam " + std::to_string(s.wParam) + " frame " + std::to_string(s.frame));
        // Taken before the message, since rows with null states are checked against it.
        std::string statesBefore = States(kb);
        log.Clear();
        EXPECT_EQ(static_cast<DWORD>(SendMessageA(kb, KBM_SETFRAME, s.wParam, s.frame)), before);
        EXPECT_EQ(GetFrame(kb), s.frame);
        EXPECT_EQ(log.Joined(), s.events);
        EXPECT_EQ(States(kb), s.states ? s.states : statesBefore);
        // Only a record without a key at the frame carries the work value; this also holds past
        // the last key, where no interpolation ran.
        if (!g_rec.notes.empty() && g_rec.notes.back().note.keyIndex < 0) {
            EXPECT_EQ(g_rec.notes.back().note.value, WorkValue(kb));
        }
        before = s.frame;
    }
    DestroyWindow(kb);
}

TEST_F(HostMsg, ARecordNeverNamesAKeyOfAListWithoutKeys)
{
    HWND kb = Bar();
    KEYLIST *first = MakeList(100, {0, 50});
    KEYENTRY *firstKeys = first->keys;
    HandOver(kb, first);
    // Makes key 1 the current key, so that a stale index would show up after the second handover.
    SetFrame(kb, 50, true);
    KEYLIST *keyless = MakeList(100, {}, Storage::None);
    HandOver(kb, keyless);
    log.Clear();
    // Same frame and no redraw: nothing but the handover itself can have reset the key index to
    // -1.
    SetFrame(kb, 50, false, true);
    EXPECT_EQ(log.Joined(), "CHANGED f=50 k=-1 m=0x1");
    EXPECT_EQ(g_rec.notes.at(0).note.keyList, keyless);
    // Differs from a list with an empty key array, whose record carries the work value.
    EXPECT_EQ(g_rec.notes.at(0).note.value, nullptr);
    DestroyWindow(kb);
    // The first list's array and values stayed the host's at the second handover.
    for (int i = 0; i < 2; i++)
        g_rec.FreeValue(static_cast<TestValue *>(firstKeys[i].value));
    FreeGlobalBlock(firstKeys);
}

TEST_F(HostMsg, SetFrameSendsNothingUnderOpenEnd)
{
    HWND kb = Bar(KBS_OPENEND);
    HandOver(kb, MakeList(100, {0, 50}));
    log.Clear();
    EXPECT_EQ(SetFrame(kb, 70, true, true), 0u);
    // Frame 20 lies between two keys and would be interpolated in the default mode. Under
    // KBS_OPENEND even that callback is skipped.
    EXPECT_EQ(SetFrame(kb, 20, false, true), 70u);
    EXPECT_EQ(log.Joined(), "");
    EXPECT_EQ(GetFrame(kb), 20u);
    DestroyWindow(kb);
}

TEST_F(HostMsg, SetFrameWithoutAListStoresTheFrameAndSendsANullRecord)
{
    HWND kb = Bar();
    std::string states = States(kb);
    EXPECT_EQ(SetFrame(kb, 5, true, true), 0u);
    EXPECT_EQ(log.Joined(), "CHANGED f=5 k=-1 m=0x1");
    EXPECT_EQ(g_rec.notes.at(0).note.value, nullptr);
    EXPECT_EQ(g_rec.notes.at(0).note.keyList, nullptr);
    EXPECT_EQ(States(kb), states) << "nothing is recomputed without a list";
    EXPECT_EQ(GetFrame(kb), 5u);
    DestroyWindow(kb);
}

TEST_F(HostMsg, SetKeyFieldWritesIntoEveryKeysValueObject)
{
    HWND kb = Bar();
    // The low word is the byte offset into the value object and the high word the number of bytes,
    // here bytes 8 to 11.
    EXPECT_EQ(SendMessageA(kb, KBM_SETKEYFIELD, MAKEWPARAM(8, 4), 0), 0) << "no list: nothing";
    KEYLIST *list = MakeList(100, {0, 30, 60});
    // Leaves key 1 without a value object, to show that the write skips it.
    g_rec.FreeValue(static_cast<TestValue *>(list->keys[1].value));
    list->keys[1].value = nullptr;
    HandOver(kb, list);
    TestValue work = *static_cast<TestValue *>(WorkValue(kb));
    std::vector<TestValue> old;
    for (void *v : {list->keys[0].value, list->keys[2].value})
        old.push_back(*static_cast<TestValue *>(v));
    log.Clear();

    const BYTE bytes[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    // The result counts all the keys in the list, including key 1, which has no value to write to.
    EXPECT_EQ(SendMessageA(kb, KBM_SETKEYFIELD, MAKEWPARAM(8, 4), reinterpret_cast<LPARAM>(bytes)), 3);
    for (int i : {0, 2}) {
        SCOPED_TRACE(i);
        auto *v = static_cast<BYTE *>(list->keys[i].value);
        EXPECT_EQ(std::memcmp(v + 8, bytes, 4), 0);
        // Keys 0 and 2 were saved one after the other, so i / 2 gives their places 0 and 1 in old.
        TestValue expect = old[i / 2];
        std::memcpy(reinterpret_cast<BYTE *>(&expect) + 8, bytes, 4);
        EXPECT_EQ(std::memcmp(v, &expect, sizeof expect), 0) << "only those four bytes change";
    }
    EXPECT_EQ(list->keys[1].value, nullptr);
    EXPECT_EQ(std::memcmp(WorkValue(kb), &work, sizeof work), 0) << "the work value is not written";
    EXPECT_EQ(log.Joined(), "") << "nothing is called or sent";
    DestroyWindow(kb);
}

TEST_F(HostMsg, SetButtonStateGreysChosenButtonsUntilTheNextUpdate)
{
    HWND kb = Bar();
    KEYLIST *list = MakeList(100, {0, 50, 100});
    HandOver(kb, list);
    SetFrame(kb, 50, true);
    ASSERT_EQ(States(kb), "111101111");
    log.Clear();

    // Bit n stands for button n, counted from the left in the States string. 0x030 selects buttons
    // 4 and 5; button 4 was already grey, so only button 5 changes.
    EXPECT_EQ(SendMessageA(kb, KBM_SETBUTTONSTATE, 0x030, 0), 0);
    EXPECT_EQ(States(kb), "111100111") << "add and delete";
    // Only state 0 has an effect. The message can grey buttons but not enable them, which is left
    // to the next update.
    for (LPARAM s : {1, 2, -1}) {
        SendMessageA(kb, KBM_SETBUTTONSTATE, 0x1FF, s);
        EXPECT_EQ(States(kb), "111100111") << "state " << s << " changes nothing";
    }
    ClickButton(kb, BTN_DELKEY);
    EXPECT_EQ(log.Joined(), "") << "a greyed button does nothing";
    EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 50, 100}));

    SetFrame(kb, 50, true);
    EXPECT_EQ(States(kb), "111101111") << "the next update enables what the rules allow";
    DestroyWindow(kb);
}

TEST_F(HostMsg, SetButtonStateNumbersTheButtonsOfTheMode)
{
    HWND kb = Bar(KBS_OPENEND);
    HandOver(kb, MakeList(100, {0, 50}));
    SetFrame(kb, 50, true);
    ASSERT_EQ(States(kb, 8), "11100111");
    // The bit follows the numbering of the open-end mode, which has eight buttons; this one is the
    // last, so the final digit turns to 0.
    SendMessageA(kb, KBM_SETBUTTONSTATE, 1u << BTN_OE_MOVERIGHT, 0);
    EXPECT_EQ(States(kb, 8), "11100110");
    DestroyWindow(kb);
}

TEST_F(HostMsg, SizeHintIsAlways25By25)
{
    for (SIZE size : {SIZE{300, 50}, SIZE{120, 30}, SIZE{800, 90}}) {
        HWND kb = Bar(0, size.cx, size.cy);
        LONG hint[2] = {0, 0};
        EXPECT_EQ(SendMessageA(kb, KBM_GETSIZEHINT, 0, reinterpret_cast<LPARAM>(hint)), 0);
        EXPECT_EQ(hint[0], 25);
        EXPECT_EQ(hint[1], 25);
        DestroyWindow(kb);
    }
}

TEST_F(HostMsg, LayoutGivesTheShownButtonsThenTheOutline)
{
    struct {
        DWORD style;
        // Shown buttons plus one for the outline: nine buttons give 10, and hiding the two move
        // buttons gives 8.
        size_t count;
    } cases[] = {
        {0, 10},          {KBS_NOMOVEBUTTONS, 8},
        {KBS_OPENEND, 9}, {KBS_OPENEND | KBS_NOMOVEBUTTONS, 7},
        {KBS_ONEROW, 10}, {KBS_ONEROW | KBS_OPENEND | KBS_NOMOVEBUTTONS, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        HWND kb = Bar(c.style, 400, 50);
        // One more than the largest count of 10, so that rc[c.count] is always inside the array
        // for the check below.
        RECT rc[11];
        // A fill pattern makes any write past the expected rectangles visible. The message is
        // given no buffer size, so the caller must provide room for the mode's full count.
        std::memset(rc, 0x5A, sizeof rc);
        EXPECT_EQ(SendMessageA(kb, KBM_GETLAYOUT, 0, reinterpret_cast<LPARAM>(rc)), 0);
        KEYBARSTATE *st = State(kb);
        for (size_t i = 0; i + 1 < c.count; i++)
            EXPECT_TRUE(EqualRect(&rc[i], &st->btnRect[i])) << "button " << i;
        EXPECT_TRUE(EqualRect(&rc[c.count - 1], &st->rcFrame));
        BYTE untouched[sizeof(RECT)];
        std::memset(untouched, 0x5A, sizeof untouched);
        EXPECT_EQ(std::memcmp(&rc[c.count], untouched, sizeof untouched), 0) << "nothing beyond";
        DestroyWindow(kb);
    }
}

}  // namespace

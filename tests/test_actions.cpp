// The edit actions of the buttons and the rules that enable each button:
// the calls and notifications each click causes, in order, the key list the
// host then holds, and what happens without memory or with a broken list.
#include "kbprobe.h"

#include <algorithm>

#include "inject.h"

using namespace kbprobe;

namespace {

// Fixture for the button tests. Start builds a key bar, hands it a key list and puts the frame
// where the case wants it. Click then performs one action, and the test compares the log, the
// host's list and the bar's own state. All helpers work on the one handle in kb, so a test that
// loops over cases destroys each bar before the next pass.
class Actions : public ProbeTest {
protected:
    // Overwrites kb without destroying the bar it held before; that is left to the caller.
    // Auditing starts here, before a list is handed over, so the callbacks of the handover are
    // covered too.
    HWND Bar(DWORD style = 0, int w = 300, int h = 50)
    {
        kb = parent.CreateKeyBar(style, w, h);
        EXPECT_NE(kb, nullptr);
        log.Audit(kb);
        return kb;
    }
    // A list handed over, with the current frame set by the host.
    KEYLIST *Start(DWORD style, DWORD lastFrame, const std::vector<DWORD> &frames, DWORD frame,
                   Storage storage = Storage::Separate)
    {
        Bar(style);
        KEYLIST *list = MakeList(lastFrame, frames, storage);
        HandOver(kb, list);
        SetFrame(kb, frame, true);
        // The handover sends a notification of its own, so the log is emptied here and a test can
        // compare it with exactly what its action caused.
        log.Clear();
        return list;
    }
    // Hides the kbtest function of the same name, which takes a point instead of a button index.
    // Tests that click on the strip or the track therefore have to write kbtest::Click.
    void Click(int button)
    {
        ClickButton(kb, button);
        log.Settle();
    }
    // Returns a copy, so that positions taken before a click can still be compared after the bar
    // has replaced its array. The result is empty without a list, a key array or a position array,
    // and for a count of zero or less.
    std::vector<LONG> KeyX() const
    {
        KEYBARSTATE *st = State(kb);
        LONG n = st->keyList && st->keyList->keys ? st->keyList->keyCount : 0;
        return n > 0 && st->keyX ? std::vector<LONG>(st->keyX, st->keyX + n) : std::vector<LONG>{};
    }
    // The marker position of frame f by the scale.
    LONG MarkerAt(DWORD f) const
    {
        KEYBARSTATE *st = State(kb);
        // The cast cuts off the fraction, so adding 0.5 rounds to the nearest pixel. At 2.5 pixels
        // per frame, frame 15 gives 37.5 + 0.5 = 38, and the marker's left edge lies 6 pixels
        // before that point of the strip.
        return static_cast<LONG>(static_cast<double>(f) * st->pxPerFrame + 0.5) + st->rcStrip.left - 6;
    }

    HWND kb = nullptr;
};

// ---- availability ---------------------------------------------------------------

struct AvailabilityCase {
    // Shown by SCOPED_TRACE when a check fails, since one test runs through the whole table.
    const char *name;
    DWORD style;
    DWORD lastFrame;
    std::vector<DWORD> frames;
    DWORD frame;
    const char *states;     // by index; eight under KBS_OPENEND
    // The default members let most rows leave out the last two fields; only the rows about a
    // missing array or a disabled window spell them out.
    Storage storage = Storage::Separate;
    bool disabled = false;
};

// Digit i is '1' when button i is enabled. Read "LastKeyBeforeTheEnd", 111001011, as both frame
// buttons, previous key, delete, and both moves. Next key is off because no key follows frame 5,
// add because a key is already there, and reverse because the last key is not at the last frame.
const AvailabilityCase kAvailability[] = {
    // index:                                                       012345678
    {"AtFrameZero", 0, 20, {0, 10, 20}, 0, "010100100"},
    {"BetweenKeys", 0, 20, {0, 10, 20}, 5, "111110100"},
    {"OnAMiddleKey", 0, 20, {0, 10, 20}, 10, "111101111"},
    {"OnTheEndKey", 0, 20, {0, 10, 20}, 20, "101000100"},
    {"OnTheEndKeyWhenItIsFree", KBS_LASTKEYFREE, 20, {0, 10, 20}, 20, "101001100"},
    {"NoFreeFrameAroundTheKey", 0, 10, {0, 1, 2}, 1, "111101000"},
    {"LastKeyBeforeTheEnd", 0, 10, {0, 5}, 5, "111001011"},
    {"LastKeyOneBeforeTheEnd", 0, 10, {0, 9}, 9, "111001011"},
    {"BeyondLastFrame", 0, 10, {0, 5}, 15, "111010000"},
    {"AtTheEndWithoutAKey", 0, 10, {0, 5}, 10, "101010000"},
    {"MoveButtonsHiddenStillComputed", KBS_NOMOVEBUTTONS, 20, {0, 10, 20}, 10, "111101111"},
    {"OneKey", 0, 10, {0}, 0, "010000000"},
    {"OneKeyOneFrame", 0, 0, {0}, 0, "000000000"},
    {"FirstKeyAboveZeroNeverMoves", 0, 20, {10, 20}, 10, "110101100"},
    // index:                                                       01234567
    {"OpenEndAfterTheLastKey", KBS_OPENEND, 30, {0, 10}, 25, "11101000"},
    {"OpenEndKeyAtLastFrame", KBS_OPENEND, 30, {0, 10, 30}, 30, "10100110"},
    {"OpenEndLastKeyMovesRight", KBS_OPENEND, 30, {0, 10}, 10, "11100111"},
    {"OpenEndAtFrameZero", KBS_OPENEND, 30, {0, 10}, 0, "01010000"},
    {"OpenEndNoFreeFrameBefore", KBS_OPENEND, 30, {0, 10, 11}, 11, "11100101"},
    {"OpenEndOnTheFirstKey", KBS_OPENEND | KBS_NOMOVEBUTTONS, 30, {0, 10}, 0, "01010000"},
    // A list without keys: only the frame buttons.
    {"NoKeys", 0, 100, {}, 50, "110000000"},
    {"NoKeysAtFrameZero", 0, 100, {}, 0, "010000000"},
    {"NoKeysNoFrames", 0, 0, {}, 0, "000000000"},
    {"NoKeyArray", 0, 100, {}, 50, "110000000", Storage::None},
    {"OpenEndNoKeys", KBS_OPENEND, 100, {}, 50, "11000000"},
    {"OpenEndNoKeysAtFrameZero", KBS_OPENEND, 100, {}, 0, "01000000"},
    {"OpenEndNoKeysNoFrames", KBS_OPENEND, 0, {}, 0, "00000000"},
    {"OpenEndNoKeysDisabled", KBS_OPENEND, 100, {}, 50, "00000000", Storage::Separate, true},
    {"DefaultNoKeysDisabled", 0, 100, {}, 50, "110000000", Storage::Separate, true},
};

// Reads the computed state, not what is drawn: with KBS_NOMOVEBUTTONS the two move digits are the
// same as without it.
TEST_F(Actions, AvailabilityFollowsTheRulesOfTheMode)
{
    for (const AvailabilityCase &c : kAvailability) {
        SCOPED_TRACE(c.name);
        Bar(c.style);
        HandOver(kb, MakeList(c.lastFrame, c.frames, c.storage));
        // Disabled before the frame is set, so the states read below come from an update made
        // while the window is disabled. The result depends on the mode: without keys at frame 50
        // the open end bar turns everything off, while the default bar keeps its two frame buttons
        // on.
        if (c.disabled)
            EnableWindow(kb, FALSE);
        SetFrame(kb, c.frame, true);
        // The open end mode has no reverse button, so its move buttons stand one index lower and
        // there are eight in total.
        int n = (c.style & KBS_OPENEND) ? 8 : 9;
        EXPECT_EQ(States(kb, n), c.states);
        DestroyWindow(kb);
    }
}

// A list without keys offers only the frame buttons, and the others do nothing.
TEST_F(Actions, WithoutKeysOnlyTheFrameButtonsAct)
{
    // Both modes have to agree here, although the indexes above delete stand for different buttons
    // in each.
    for (DWORD style : {0L, KBS_OPENEND}) {
        SCOPED_TRACE(style);
        KEYLIST *list = Start(style, 100, {}, 50);
        int n = style ? 8 : 9;
        // Starts after the two frame buttons and goes through the rest of the row, so a button
        // that wrongly acts on an empty list would leave an entry in the log.
        for (int i = BTN_PREVKEY; i < n; i++)
            Click(i);
        EXPECT_EQ(log.Joined(), "");
        Click(BTN_PREVFRAME);
        Click(BTN_NEXTFRAME);
        Click(BTN_NEXTFRAME);
        // Frame 50 goes back to 49, then forward to 50 and 51. The key index stays -1 since there
        // is no key, and the mask tells which button was used.
        EXPECT_EQ(log.Joined(), "CHANGED f=49 k=-1 m=0x1 | CHANGED f=50 k=-1 m=0x2 | CHANGED f=51 k=-1 m=0x2");
        EXPECT_EQ(list->keyCount, 0);
        DestroyWindow(kb);
    }
}

// The host may set a frame beyond the end: next frame is offered there, since
// the frames differ, but its step does not move the frame.
TEST_F(Actions, NextFrameBeyondTheEndIsOfferedAndStaysPut)
{
    Start(0, 10, {0, 5}, 15);
    ASSERT_EQ(States(kb)[BTN_NEXTFRAME], '1');
    Click(BTN_NEXTFRAME);
    // The click is reported although the frame is still 15, so a host can't take a notification as
    // proof that the frame changed.
    EXPECT_EQ(log.Joined(), "CHANGED f=15 k=-1 m=0x2");
    Click(BTN_PREVFRAME);
    // Stepping back works from beyond the end and goes down by one frame, to 14; it does not jump
    // to the last frame, 10.
    EXPECT_EQ(GetFrame(kb), 14u);
    DestroyWindow(kb);
}

// ---- add ------------------------------------------------------------------------

struct AddCase {
    const char *name;
    DWORD style;
    DWORD lastFrame;
    std::vector<DWORD> frames;
    DWORD frame;
    Storage storage;
    // Passed to g_rec.createNull for the length of the click, so the key is inserted with a null
    // value.
    bool nullValue;         // the create gives no value
    LONG index;             // of the new key
    const char *events;
};

// INTERPOLATE(15, 10..20) means the value at frame 15 from the keys at 10 and 20. Where one side
// has no key, the new key takes that place itself: added at 25 after the last key at 10, it is
// interpolated over 10..25, and added at 5 before the first key at 10, over 5..10.
const AddCase kAdds[] = {
    {"BetweenKeys", 0, 20, {0, 10, 20}, 15, Storage::Separate, false, 2,
     "CREATE | INTERPOLATE(15, 10..20) | KEYSCHANGED f=15 k=2 m=0x10"},
    {"IntoInlineStorage", 0, 20, {0, 10, 20}, 15, Storage::Inline, false, 2,
     "CREATE | INTERPOLATE(15, 10..20) | KEYSCHANGED f=15 k=2 m=0x10"},
    {"AfterTheLastKey", KBS_OPENEND, 30, {0, 10}, 25, Storage::Separate, false, 2,
     "CREATE | INTERPOLATE(25, 10..25) | KEYSCHANGED f=25 k=2 m=0x10"},
    {"InFrontOfTheFirstKey", 0, 30, {10, 20}, 5, Storage::Separate, false, 0,
     "CREATE | INTERPOLATE(5, 5..10) | KEYSCHANGED f=5 k=0 m=0x10"},
    {"WithoutAValue", 0, 20, {0, 10, 20}, 15, Storage::Separate, true, 2,
     "CREATE | INTERPOLATE(15, 10..20) | KEYSCHANGED f=15 k=2 m=0x10"},
};

TEST_F(Actions, AddInsertsAKeyAtTheFrameAndInterpolatesItsValue)
{
    for (const AddCase &c : kAdds) {
        SCOPED_TRACE(c.name);
        KEYLIST *list = Start(c.style, c.lastFrame, c.frames, c.frame, c.storage);
        // Taken before the click, because the add installs a new array. Afterwards the old address
        // is only compared and looked up, not read through.
        KEYENTRY *oldKeys = list->keys;
        std::vector<LONG> oldX = KeyX();
        int live = g_rec.live;
        // Set after Start, so the values made during the setup are not affected, and reset right
        // after the click so that later creates give values again.
        g_rec.createNull = c.nullValue;
        Click(BTN_ADDKEY);
        g_rec.createNull = false;

        EXPECT_EQ(log.Joined(), c.events);
        std::vector<DWORD> frames = c.frames;
        // The expected list is the original one with the frame put in at c.index: {0, 10, 20} with
        // 15 at index 2 becomes {0, 10, 15, 20}.
        frames.insert(frames.begin() + c.index, c.frame);
        ASSERT_EQ(Frames(list), frames);
        KEYENTRY *keys = list->keys;
        KEYENTRY *added = &keys[c.index];
        // An assertion, because the two calls are indexed below. One create and one interpolation
        // are expected, even when the create gives no value.
        ASSERT_EQ(g_rec.calls.size(), 2u);
        EXPECT_EQ(g_rec.calls[0].slot, &added->value) << "created into the new entry";
        const Call &in = g_rec.calls[1];
        EXPECT_EQ(in.slot, &added->value);
        EXPECT_EQ(in.prev, c.index > 0 ? &keys[c.index - 1] : added) << "the entry itself stands in";
        EXPECT_EQ(in.next, c.index + 1 < list->keyCount ? &keys[c.index + 1] : added);
        // After an add the notification carries the new key's own value, whereas after a delete it
        // carries the bar's work value.
        EXPECT_EQ(g_rec.notes.at(0).note.value, added->value);
        EXPECT_EQ(g_rec.live, live + (c.nullValue ? 0 : 1));
        // A key without a value is still a full entry in the list; only the value pointer is null.
        if (c.nullValue) {
            EXPECT_EQ(added->value, nullptr);
        } else if (c.index > 0 && c.index + 1 < list->keyCount) {
            // The test values start out with X equal to their frame, so a linear interpolation
            // between 10 and 20 at frame 15 must give 15. Keys with one neighbour are left out,
            // since they stand in for the missing side themselves.
            EXPECT_DOUBLE_EQ(X(added->value), c.frame) << "interpolated from its neighbours";
        }

        // The old array goes, unless it is the descriptor's own storage.
        EXPECT_NE(keys, oldKeys);
        // With inline storage the first array lies inside the descriptor's own block, which the
        // bar still uses as its list. Freeing that block with the old array would take the
        // descriptor along.
        if (c.storage == Storage::Inline) {
            EXPECT_TRUE(IsLiveBlock(list));
        } else {
            EXPECT_FALSE(IsLiveBlock(oldKeys));
        }
        EXPECT_TRUE(IsLiveBlock(keys));

        // The marker lies where the thumb shows the frame; the others are carried along.
        std::vector<LONG> x = KeyX();
        ASSERT_EQ(x.size(), oldX.size() + 1);
        // Two independent sources have to agree: the thumb's rectangle, and the position computed
        // from the scale.
        EXPECT_EQ(x[c.index], State(kb)->rcThumb.left + 1);
        EXPECT_EQ(x[c.index], MarkerAt(c.frame));
        // With the new marker taken out again, what remains must equal the old positions exactly,
        // which shows that the add did not shift the other markers.
        x.erase(x.begin() + c.index);
        EXPECT_EQ(x, oldX);

        EXPECT_EQ(State(kb)->curKey, c.index);
        EXPECT_EQ(State(kb)->btnState[BTN_ADDKEY], 0);
        EXPECT_EQ(State(kb)->btnState[BTN_DELKEY], 1);
        DestroyWindow(kb);
        // Destroying the bar gives back the key values together with its work value, so a count
        // above zero means that a value was lost on the way.
        EXPECT_EQ(g_rec.live, 0);
    }
}

// An add has to keep the marker positions and the keys in step, because a press on the strip is
// resolved through them. An insertion at the wrong index would select another key.
TEST_F(Actions, APressOnTheAddedKeysMarkerFindsIt)
{
    KEYLIST *list = Start(0, 20, {0, 10, 20}, 15);
    Click(BTN_ADDKEY);
    ASSERT_EQ(Frames(list), (std::vector<DWORD>{0, 10, 15, 20}));
    // Moves the current frame off the added key, so that the press has to find the key instead of
    // staying on it.
    SetFrame(kb, 5, true);
    LONG p = MarkerAt(15);
    int y = State(kb)->rcStrip.top + 5;
    log.Clear();
    Press(kb, p + 10, y);
    Release(kb, p + 10, y);
    // Going from frame 5 to the key at 15 is reported as a step to the next key, 0x8. The release
    // reports the same frame and key again with an empty mask, since nothing was dragged.
    EXPECT_EQ(log.Joined(), "CHANGED f=15 k=2 m=0x8 | CHANGED f=15 k=2 m=0x0");
    DestroyWindow(kb);
}

// ---- delete -----------------------------------------------------------------------

struct DeleteCase {
    const char *name;
    DWORD style;
    DWORD lastFrame;
    std::vector<DWORD> frames;
    DWORD frame;
    // The key's value is taken away before the click, and no DESTROY is then expected for it.
    bool nullValue;
    const char *events;
    std::vector<DWORD> after;
};

// An interpolation is expected only where a key remains on both sides: deleting 10 from {0, 10,
// 20} asks for the value at 10 from 0..20. Deleting the last key leaves nothing on the right, so
// the work value is reported without a new interpolation.
const DeleteCase kDeletes[] = {
    {"AMiddleKey", 0, 20, {0, 10, 20}, 10, false,
     "DESTROY | INTERPOLATE(10, 0..20) | KEYSCHANGED f=10 k=-1 m=0x20", {0, 20}},
    {"AKeyWithoutAValue", 0, 20, {0, 10, 20}, 10, true,
     "INTERPOLATE(10, 0..20) | KEYSCHANGED f=10 k=-1 m=0x20", {0, 20}},
    {"TheFreeEndKey", KBS_LASTKEYFREE, 20, {0, 10, 20}, 20, false,
     "DESTROY | KEYSCHANGED f=20 k=-1 m=0x20", {0, 10}},
    {"OpenEndTheLastKey", KBS_OPENEND, 30, {0, 10}, 10, false,
     "DESTROY | KEYSCHANGED f=10 k=-1 m=0x20", {0}},
    {"OpenEndAKeyAtLastFrame", KBS_OPENEND, 30, {0, 10, 30}, 30, false,
     "DESTROY | KEYSCHANGED f=30 k=-1 m=0x20", {0, 10}},
};

TEST_F(Actions, DeleteRemovesTheKeyAndReportsTheValueNowAtTheFrame)
{
    for (const DeleteCase &c : kDeletes) {
        SCOPED_TRACE(c.name);
        KEYLIST *list = Start(c.style, c.lastFrame, c.frames, c.frame);
        LONG k = State(kb)->curKey;
        ASSERT_GE(k, 0);
        if (c.nullValue) {
            // Done before the live count is taken, so that the count below measures only what the
            // delete itself frees.
            g_rec.FreeValue(static_cast<TestValue *>(list->keys[k].value));
            list->keys[k].value = nullptr;
        }
        void *gone = list->keys[k].value;
        KEYENTRY *oldKeys = list->keys;
        // Copied before the click, like the old array's address and the value, because the delete
        // replaces or frees what they come from.
        std::vector<LONG> oldX = KeyX();
        int live = g_rec.live;
        Click(BTN_DELKEY);

        EXPECT_EQ(log.Joined(), c.events);
        EXPECT_EQ(Frames(list), c.after);
        if (!c.nullValue) {
            // The recorder's copy of the pointer is compared, as the value itself is destroyed by
            // now.
            EXPECT_EQ(g_rec.calls.at(0).slotValue, gone);
            EXPECT_EQ(g_rec.calls.at(0).slot, &oldKeys[k].value) << "the deleted entry's slot";
        }
        EXPECT_EQ(g_rec.live, live - (c.nullValue ? 0 : 1));
        EXPECT_FALSE(IsLiveBlock(oldKeys));
        // The deleted key's value no longer exists, so the host gets the work value, which belongs
        // to the bar.
        EXPECT_EQ(g_rec.notes.at(0).note.value, State(kb)->workValue);
        // The work value is certain to match the frame only where it was interpolated anew. The
        // rows that delete the last key make no such call, so their X is not checked.
        if (std::string(c.events).find("INTERPOLATE") != std::string::npos) {
            EXPECT_DOUBLE_EQ(X(State(kb)->workValue), c.frame);
        }
        oldX.erase(oldX.begin() + k);
        EXPECT_EQ(KeyX(), oldX);
        // The current frame does not move with the delete. It simply has no key any more, which is
        // why add and delete change places below.
        EXPECT_EQ(State(kb)->curKey, -1);
        EXPECT_EQ(State(kb)->btnState[BTN_ADDKEY], 1);
        EXPECT_EQ(State(kb)->btnState[BTN_DELKEY], 0);
        DestroyWindow(kb);
        EXPECT_EQ(g_rec.live, 0);
    }
}

// A list of one key keeps it, even where delete is offered (a host list
// whose only key lies above frame 0); the refusal acts as a lack of memory.
TEST_F(Actions, TheOnlyKeyIsNeverDeleted)
{
    KEYLIST *list = Start(0, 10, {5}, 5);
    // Both frame buttons and delete are on. The key lies above frame 0, so the rules offer delete
    // although it is the only one.
    ASSERT_EQ(States(kb), "110001000");
    Click(BTN_DELKEY);
    // The notification still names key 0 and the delete bit. A host has to look at the list, not
    // at the mask, to learn whether a key went.
    EXPECT_EQ(log.Joined(), "KEYSCHANGED f=5 k=0 m=0x20");
    EXPECT_EQ(Frames(list), (std::vector<DWORD>{5}));
    EXPECT_EQ(States(kb), "000000000");
    DestroyWindow(kb);
    EXPECT_EQ(g_rec.live, 0);
}

// ---- move -------------------------------------------------------------------------

struct MoveStep {
    // An index in the mode of the case: the open end rows must use the BTN_OE_ constants, since
    // the plain move constants count the reverse button.
    int button;
    const char *events;     // "" when the button is disabled
    DWORD frame;            // of the key and the current frame afterwards
};

struct MoveCase {
    const char *name;
    DWORD style;
    DWORD lastFrame;
    std::vector<DWORD> frames;
    DWORD frame;
    std::vector<MoveStep> steps;
};

// A key stops beside its neighbour: with {0, 2, 10} the key at 2 moves to 1 and no further,
// because 0 is taken. In the default mode a key that reaches the last frame becomes the end key
// and stays there, so the move back from 7 does nothing. In the open end mode the same key can
// return to 6.
const MoveCase kMoves[] = {
    {"LeftUntilTheGapCloses", 0, 10, {0, 2, 10}, 2,
     {{BTN_MOVELEFT, "KEYSCHANGED f=1 k=1 m=0x80", 1},
      {BTN_MOVELEFT, "", 1},
      {BTN_MOVERIGHT, "KEYSCHANGED f=2 k=1 m=0x100", 2}}},
    {"RightUntilTheGapCloses", 0, 10, {0, 6, 8, 10}, 6,
     {{BTN_MOVERIGHT, "KEYSCHANGED f=7 k=1 m=0x100", 7},
      {BTN_MOVERIGHT, "", 7},
      {BTN_MOVELEFT, "KEYSCHANGED f=6 k=1 m=0x80", 6}}},
    {"TheEndKeyStays", 0, 10, {0, 5, 10}, 10,
     {{BTN_MOVELEFT, "", 10}, {BTN_MOVERIGHT, "", 10}}},
    {"TheFirstKeyStays", 0, 10, {0, 5, 10}, 0,
     {{BTN_MOVELEFT, "", 0}, {BTN_MOVERIGHT, "", 0}}},
    {"ALastKeyBeforeTheEndMovesRightUntilIt", 0, 7, {0, 5}, 5,
     {{BTN_MOVERIGHT, "KEYSCHANGED f=6 k=1 m=0x100", 6},
      {BTN_MOVERIGHT, "KEYSCHANGED f=7 k=1 m=0x100", 7},
      {BTN_MOVERIGHT, "", 7},
      {BTN_MOVELEFT, "", 7}}},
    {"OpenEndTheLastKeyMovesToTheEndAndBack", KBS_OPENEND, 7, {0, 5}, 5,
     {{BTN_OE_MOVERIGHT, "KEYSCHANGED f=6 k=1 m=0x100", 6},
      {BTN_OE_MOVERIGHT, "KEYSCHANGED f=7 k=1 m=0x100", 7},
      {BTN_OE_MOVERIGHT, "", 7},
      {BTN_OE_MOVELEFT, "KEYSCHANGED f=6 k=1 m=0x80", 6}}},
};

TEST_F(Actions, MoveShiftsTheKeyByOneFrameWhileAFreeFrameLiesThere)
{
    for (const MoveCase &c : kMoves) {
        SCOPED_TRACE(c.name);
        KEYLIST *list = Start(c.style, c.lastFrame, c.frames, c.frame);
        // The index stays valid through all steps, because a key can't pass a neighbour and so
        // keeps its place in the list.
        LONG k = State(kb)->curKey;
        ASSERT_GE(k, 0);
        void *value = list->keys[k].value;
        for (const MoveStep &s : c.steps) {
            SCOPED_TRACE(s.button);
            // Cleared at each step, so that an empty string in the table really means that this
            // click sent nothing.
            log.Clear();
            Click(s.button);
            EXPECT_EQ(log.Joined(), s.events) << "no callback: the key keeps its value";
            // Built from the original frames each time, with only the moved key replaced, so a
            // step that disturbs another key shows up.
            std::vector<DWORD> frames = c.frames;
            frames[k] = s.frame;
            EXPECT_EQ(Frames(list), frames);
            EXPECT_EQ(GetFrame(kb), s.frame);
            EXPECT_EQ(list->keys[k].value, value);
            EXPECT_EQ(State(kb)->curKey, k);
            EXPECT_EQ(KeyX()[k], MarkerAt(s.frame)) << "the marker follows the thumb";
        }
        DestroyWindow(kb);
        EXPECT_EQ(g_rec.live, 0);
    }
}

// ---- reverse ----------------------------------------------------------------------

TEST_F(Actions, ReverseMirrorsTheKeysInTime)
{
    // The keys A, B and C lie at 0, 10 and 30. Each goes to 30 minus its frame, so B lands on 20
    // and the ends change places.
    KEYLIST *list = Start(0, 30, {0, 10, 30}, 10);
    std::vector<void *> abc = Values(list);
    std::vector<LONG> x = KeyX();
    ASSERT_EQ(States(kb)[BTN_REVERSE], '1');
    Click(BTN_REVERSE);

    // The current frame stays at 10 while its key moves to 20, so the frame now lies between keys.
    // That is why an interpolation over 0..20 is needed and the key index becomes -1.
    EXPECT_EQ(log.Joined(), "INTERPOLATE(10, 0..20) | KEYSCHANGED f=10 k=-1 m=0x40");
    EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 20, 30}));
    // The value pointers are rearranged, not copied or made anew: no create or destroy is in the
    // log.
    EXPECT_EQ(Values(list), (std::vector<void *>{abc[2], abc[1], abc[0]}));
    EXPECT_DOUBLE_EQ(X(g_rec.notes.at(0).note.value), 20.0) << "halfway from C (30) to B (10)";
    // Each marker is reflected between the first and the last one. Computing it from the frame
    // again could round differently and land a pixel away.
    EXPECT_EQ(KeyX(), (std::vector<LONG>{x[0], x[0] + x[2] - x[1], x[2]})) << "mirrored, not recomputed";
    EXPECT_EQ(State(kb)->curKey, -1);

    // Again, from a key: the current frame stays, the key now there is current.
    SetFrame(kb, 30, true);
    log.Clear();
    Click(BTN_REVERSE);
    // A second reverse restores the list. The frame at 30 has a key before and after, so its value
    // is sent directly and no interpolation is made.
    EXPECT_EQ(log.Joined(), "KEYSCHANGED f=30 k=2 m=0x40");
    EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 10, 30}));
    EXPECT_EQ(Values(list), abc);
    EXPECT_EQ(g_rec.notes.at(0).note.value, abc[2]);
    DestroyWindow(kb);
    EXPECT_EQ(g_rec.live, 0);
}

// ---- the change mask across a style change ------------------------------------------

// How an action is made: by a button index, or by one of these.
enum How { kHandover = -1, kMarkerPress = -2, kDragRight = -3, kDragLeft = -4, kDragRelease = -5, kTrackClick = -6 };

struct RoleCase {
    const char *name;
    DWORD style;            // the mode the action is made in
    // A value of zero or more is a button index, a negative one is a How constant.
    int how;
    DWORD frame;            // where the host puts the frame first
    DWORD role;             // the KBCM_ bit of the action, or 0
};

// The keys are at 0, 50 and 100. Rows that delete or move a key start at frame 50, where one lies;
// the others start at 20, between keys. From there a press on the marker at 50 is a step forward
// and so counts as next key. A click on the track has no button behind it and gives an empty mask.
const RoleCase kRoles[] = {
    {"PrevFrame", 0, BTN_PREVFRAME, 20, KBCM_PREVFRAME},
    {"NextFrame", 0, BTN_NEXTFRAME, 20, KBCM_NEXTFRAME},
    {"PrevKey", 0, BTN_PREVKEY, 20, KBCM_PREVKEY},
    {"NextKey", 0, BTN_NEXTKEY, 20, KBCM_NEXTKEY},
    {"Add", 0, BTN_ADDKEY, 20, KBCM_ADDKEY},
    {"Delete", 0, BTN_DELKEY, 50, KBCM_DELKEY},
    {"Reverse", 0, BTN_REVERSE, 20, KBCM_REVERSE},
    {"MoveLeft", 0, BTN_MOVELEFT, 50, KBCM_MOVELEFT},
    {"MoveRight", 0, BTN_MOVERIGHT, 50, KBCM_MOVERIGHT},
    {"Handover", 0, kHandover, 20, KBCM_PREVFRAME},
    {"MarkerPress", 0, kMarkerPress, 20, KBCM_NEXTKEY},
    {"DragRight", 0, kDragRight, 20, KBCM_MOVERIGHT},
    {"DragLeft", 0, kDragLeft, 20, KBCM_MOVELEFT},
    {"DragRelease", 0, kDragRelease, 20, KBCM_MOVELEFT},
    {"TrackClick", 0, kTrackClick, 20, 0},
    {"OpenEndPrevFrame", KBS_OPENEND, BTN_PREVFRAME, 20, KBCM_PREVFRAME},
    {"OpenEndNextFrame", KBS_OPENEND, BTN_NEXTFRAME, 20, KBCM_NEXTFRAME},
    {"OpenEndPrevKey", KBS_OPENEND, BTN_PREVKEY, 20, KBCM_PREVKEY},
    {"OpenEndNextKey", KBS_OPENEND, BTN_NEXTKEY, 20, KBCM_NEXTKEY},
    {"OpenEndAdd", KBS_OPENEND, BTN_ADDKEY, 20, KBCM_ADDKEY},
    {"OpenEndDelete", KBS_OPENEND, BTN_DELKEY, 50, KBCM_DELKEY},
    {"OpenEndMoveLeft", KBS_OPENEND, BTN_OE_MOVELEFT, 50, KBCM_MOVELEFT},
    {"OpenEndMoveRight", KBS_OPENEND, BTN_OE_MOVERIGHT, 50, KBCM_MOVERIGHT},
    {"OpenEndHandover", KBS_OPENEND, kHandover, 20, KBCM_PREVFRAME},
    {"OpenEndMarkerPress", KBS_OPENEND, kMarkerPress, 20, KBCM_NEXTKEY},
    {"OpenEndDragRight", KBS_OPENEND, kDragRight, 20, KBCM_MOVERIGHT},
    {"OpenEndDragLeft", KBS_OPENEND, kDragLeft, 20, KBCM_MOVELEFT},
    {"OpenEndDragRelease", KBS_OPENEND, kDragRelease, 20, KBCM_MOVERIGHT},
    {"OpenEndTrackClick", KBS_OPENEND, kTrackClick, 20, 0},
};

// The host turns KBS_OPENEND on or off between an action and a later
// notification that reports it (Paste; a frame set with notification only):
// that notification names the role of the action in the mode it was made in,
// the mode it was made in and back again.
TEST_F(Actions, TheMaskNamesTheActionsRoleInTheModeItWasMadeIn)
{
    for (const RoleCase &c : kRoles) {
        SCOPED_TRACE(c.name);
        KEYLIST *list = Start(c.style, 100, {0, 50, 100}, c.frame);
        KEYBARSTATE *st = State(kb);
        int y = st->rcStrip.top + 5;
        // Five pixels inside the marker of the key at frame 50, so the press grabs that key.
        LONG key1 = KeyX()[1] + 5;
        switch (c.how) {
        case kHandover:
            HandOver(kb, list);
            break;
        case kMarkerPress:
            Press(kb, key1, y);
            break;
        case kDragRight:
        case kDragLeft:
        case kDragRelease:
            Press(kb, key1, y);
            // Fifteen pixels to either side while the left button is held; MK_LBUTTON tells the
            // bar so, since a posted or sent move carries the button state in its wParam.
            SendMessageA(kb, WM_MOUSEMOVE, MK_LBUTTON, Point(key1 + (c.how == kDragLeft ? -15 : 15), y));
            if (c.how == kDragRelease)
                Release(kb, key1 + 15, y);
            break;
        case kTrackClick:
            kbtest::Click(kb, st->rcTrack.left + 40, st->rcTrack.top + 2);
            break;
        default:
            // Clicking a disabled button would send nothing and leave the earlier action in place,
            // so the case must fail here and not compare the wrong role.
            ASSERT_EQ(States(kb, (c.style & KBS_OPENEND) ? 8 : 9)[c.how], '1');
            Click(c.how);
            break;
        }
        // What the action itself sent, if it sent anything, names the role.
        if (!g_rec.notes.empty()) {
            EXPECT_EQ(g_rec.notes.back().note.changeMask, c.role) << "the action's own notification";
        }
        // Read after the action, which may have moved the frame or the key. The later
        // notifications have to report this state.
        DWORD frame = GetFrame(kb);
        LONG key = st->curKey;
        LONG style = GetWindowLongA(kb, GWL_STYLE);
        std::string expect, got;
        // The exclusive or switches only the open end bit. The first pass runs in the other mode,
        // the second back in the mode the action was made in.
        for (LONG now : {style ^ KBS_OPENEND, style}) {
            SetWindowLongA(kb, GWL_STYLE, now);
            // Drops whatever the style change itself may have recorded, so only the paste and the
            // set frame are compared.
            g_rec.Clear();
            SendMessageA(kb, WM_COMMAND, IDM_PASTE, 0);
            SetFrame(kb, frame, false, true);    // sends only in the default mode
            Notification n;
            n.code = KBN_KEYSCHANGED;
            n.hasNote = true;
            n.note.frame = frame;
            n.note.keyIndex = key;
            n.note.changeMask = c.role;
            expect += Describe(n);
            // Decided by the mode now in force, not by the one the action was made in: the set
            // frame adds its notification only while the open end bit is off.
            if (!(now & KBS_OPENEND)) {
                n.code = KBN_CHANGED;
                expect += " | " + Describe(n);
            }
            expect += "; ";
            for (size_t i = 0; i < g_rec.notes.size(); i++)
                got += (i ? " | " : "") + Describe(g_rec.notes[i]);
            got += "; ";
        }
        EXPECT_EQ(got, expect) << "the mode switched, then back";
        // Several cases leave the button pressed. The release ends that press, and the cursor's
        // clip rectangle is lifted because it is shared by the whole desktop and would outlast the
        // window.
        Release(kb, key1, y);
        ClipCursor(nullptr);
        DestroyWindow(kb);
        EXPECT_EQ(g_rec.live, 0);
    }
}

// ---- no memory --------------------------------------------------------------------

TEST_F(Actions, AnAddOrDeleteWithoutMemoryChangesNothingAndGreysEveryButton)
{
    // A failed add reports no key, k=-1, and interpolates the value at the frame, as the frame is
    // still between keys. A failed delete reports the key that is still there, k=1. Neither makes
    // a create or destroy call.
    struct { const char *name; DWORD frame; int button; const char *events; const char *restored; } cases[] = {
        {"Add", 15, BTN_ADDKEY, "INTERPOLATE(15, 10..20) | KEYSCHANGED f=15 k=-1 m=0x10", "111110100"},
        {"Delete", 10, BTN_DELKEY, "KEYSCHANGED f=10 k=1 m=0x20", "111101111"},
    };
    for (const auto &c : cases) {
        // The action allocates more than once, so the failure is placed at the first and then at
        // the second request. The second case is the harder one: a block already obtained has to
        // be given back.
        for (int nth : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(nth) + " fails");
            KEYLIST *list = Start(0, 20, {0, 10, 20}, c.frame);
            KEYENTRY *keys = list->keys;
            std::vector<void *> values = Values(list);
            std::vector<LONG> x = KeyX();
            LONG *keyX = State(kb)->keyX;
            {
                ImportFailure alloc("KERNEL32.dll", "GlobalAlloc");
                // Only counts the frees; it is not told to fail. With two requests and one
                // failure, for example, exactly one free is expected.
                ImportFailure release("KERNEL32.dll", "GlobalFree");
                ASSERT_TRUE(alloc.ok());
                ASSERT_TRUE(release.ok());
                alloc.FailNth(nth);
                Click(c.button);
                EXPECT_EQ(alloc.failures(), 1);
                EXPECT_EQ(release.calls(), alloc.calls() - alloc.failures()) << "what was got is given back";
            }
            EXPECT_EQ(log.Joined(), c.events) << "the notification goes out all the same";
            // The same pointers as before, not just equal contents: neither array may be exchanged
            // when the action can't be completed.
            EXPECT_EQ(list->keys, keys);
            EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 10, 20}));
            EXPECT_EQ(Values(list), values);
            EXPECT_EQ(State(kb)->keyX, keyX);
            EXPECT_EQ(KeyX(), x);
            EXPECT_EQ(States(kb), "000000000");
            log.Clear();
            ClickButton(kb, BTN_PREVFRAME);
            EXPECT_EQ(log.Joined(), "") << "greyed until the next update";
            // Setting the same frame again recomputes the buttons, which gives back the states the
            // list had before the failed click.
            SetFrame(kb, c.frame, true);
            EXPECT_EQ(States(kb), c.restored);
            DestroyWindow(kb);
            EXPECT_EQ(g_rec.live, 0);
        }
    }
}

// ---- the host inside a callback ------------------------------------------------

TEST_F(Actions, TheHostMayDestroyTheKeyBarInsideTheInterpolationOfAnAdd)
{
    KEYLIST *list = Start(0, 20, {0, 10, 20}, 15);
    (void)list;
    // Destroys the window while the add is still running, after the new value was created. On
    // return the bar must not touch its state or send the notification.
    log.onCall = [this](const Call &c) {
        if (c.op == KVP_INTERPOLATE)
            DestroyWindow(kb);
    };
    Click(BTN_ADDKEY);
    log.onCall = nullptr;
    EXPECT_FALSE(IsWindow(kb));
    EXPECT_EQ(log.Joined(), "CREATE | INTERPOLATE(15, 10..20) | WM_PARENTNOTIFY WM_DESTROY | WM_ERASEBKGND | "
                            "DESTROY | DESTROY | DESTROY | DESTROY | DESTROY")
        << "the work value and the four keys, the added one among them; nothing is sent";
    EXPECT_EQ(g_rec.live, 0);
}

// Swaps the list while the add is waiting for its new value. The add's index and neighbours belong
// to the old list, so it must notice the change, give up and free what it created.
TEST_F(Actions, AHandoverInsideTheCreateOfAnAddDropsTheAdd)
{
    KEYLIST *list = Start(0, 20, {0, 10, 20}, 15);
    KEYENTRY *keys = list->keys;
    std::vector<void *> values = Values(list);
    KEYLIST *other = MakeList(50, {0, 40});
    void *orphan = nullptr;
    log.onCall = [&](const Call &c) {
        // The handover makes a create call of its own for the work value, which comes through here
        // as well. Testing the slot and the orphan pointer makes sure that only the add's create
        // starts a handover, and only once.
        if (c.op == KVP_CREATE && !orphan && c.slot != &State(kb)->workValue) {
            orphan = *c.slot;
            HandOver(kb, other);
        }
    };
    Click(BTN_ADDKEY);
    // The callback refers to local variables, so it is taken out before the test goes on and lets
    // them go.
    log.onCall = nullptr;
    EXPECT_EQ(log.Joined(), "CREATE | DESTROY | CREATE | INTERPOLATE(15, 0..40) | KEYSCHANGED f=15 k=-1 m=0x1 | DESTROY")
        << "the handover's own work, then the dropped add's value goes; the add sends nothing";
    ASSERT_NE(orphan, nullptr);
    EXPECT_NE(static_cast<TestValue *>(orphan)->magic, kValueMagic) << "the new value is not left behind";
    // Its slot lies in the array that was never installed, outside every list.
    EXPECT_EQ(log.violations, "DESTROY: slot outside the key array; ");
    log.violations.clear();
    EXPECT_EQ(State(kb)->keyList, other);
    EXPECT_EQ(Frames(other), (std::vector<DWORD>{0, 40}));
    // The dropped add must not leave its mark as the last action, or later notifications would
    // carry the add bit for a list it never touched.
    EXPECT_EQ(State(kb)->lastAction, 0);
    EXPECT_EQ(States(kb), "111110000");
    // The first list's array and values were left to the host by the handover.
    ASSERT_TRUE(IsLiveBlock(keys));
    // The dropped add has to leave these alone too: freeing them here would be a second free if it
    // had taken them along.
    for (void *v : values)
        g_rec.FreeValue(static_cast<TestValue *>(v));
    FreeGlobalBlock(keys);
    DestroyWindow(kb);
    EXPECT_EQ(g_rec.live, 0);
}

// The host takes its list back while the delete is destroying a value. From then on the list
// belongs to the host, so the bar must not remove the entry or replace the array.
TEST_F(Actions, ADetachInsideTheDestroyOfADeleteDropsTheDelete)
{
    KEYLIST *list = Start(0, 20, {0, 10, 20}, 10);
    KEYENTRY *keys = list->keys;
    KEYLIST *back = nullptr;
    log.onCall = [&](const Call &c) {
        // Matches the slot of the key at frame 10, so the destroy call for the work value, which
        // follows during the detach, does not detach again.
        if (c.op == KVP_DESTROY && !back && c.slot == &keys[1].value)
            back = reinterpret_cast<KEYLIST *>(SendMessageA(kb, KBM_DETACHKEYLIST, 0, 0));
    };
    Click(BTN_DELKEY);
    log.onCall = nullptr;
    EXPECT_EQ(back, list);
    EXPECT_EQ(log.Joined(), "DESTROY | DESTROY") << "the key's value, then the work value; nothing is sent";
    EXPECT_EQ(list->keys, keys) << "the host gets the list as it was";
    // The entry is still in the list, although its value has been destroyed by the callback. The
    // host has to clear that pointer before it frees the list.
    EXPECT_EQ(Frames(list), (std::vector<DWORD>{0, 10, 20}));
    list->keys[1].value = nullptr;     // destroyed by the host's own callback
    FreeListAsHost(list);
    DestroyWindow(kb);
    EXPECT_EQ(g_rec.live, 0);
}

// ---- lists that break the invariants ------------------------------------------------

struct BrokenList {
    const char *name;
    DWORD lastFrame;
    std::vector<DWORD> frames;
    Storage storage;
    LONG keyCount;      // written over the count after building; 0x7FFF keeps it
};

// Each row breaks something a sound list keeps: frames in rising order without duplicates, the
// first one at 0, none above the last frame, and a count that fits the array.
const BrokenList kBroken[] = {
    {"Unsorted", 40, {30, 10, 20}, Storage::Separate, 0x7FFF},
    {"DuplicateFrames", 20, {0, 10, 10, 20}, Storage::Separate, 0x7FFF},
    {"FirstKeyAboveZero", 30, {10, 20}, Storage::Separate, 0x7FFF},
    {"FramesAboveLastFrame", 100, {0, 50, 200}, Storage::Inline, 0x7FFF},
    {"OneKeyAboveZero", 10, {5}, Storage::Separate, 0x7FFF},
    {"CountWithoutAnArray", 50, {}, Storage::None, 3},
    {"NegativeCount", 50, {0, 10}, Storage::Separate, -2},
    {"LastFrameZeroWithKeysAbove", 0, {0, 5}, Storage::Separate, 0x7FFF},
};

// Every button at many frames, presses across the strip and the track: no
// crash, and the callback never gets a pointer outside the key array.
TEST_F(Actions, AListThatBreaksTheInvariantsIsNeverReadOutsideItsArray)
{
    // Reaches from 0 to beyond the last frame of each list, so the bar also has to cope with a
    // frame past the end.
    const DWORD frames[] = {0, 5, 10, 20, 30, 50, 150, 200};
    for (const BrokenList &b : kBroken) {
        for (DWORD style : {0L, KBS_OPENEND, KBS_LASTKEYFREE}) {
            SCOPED_TRACE(std::string(b.name) + " style " + std::to_string(style));
            Bar(style);
            KEYLIST *list = MakeList(b.lastFrame, b.frames, b.storage);
            // Taken while the count still fits the array. With a count below zero the list itself
            // no longer leads to its values.
            std::vector<void *> values = Values(list);
            if (b.keyCount != 0x7FFF)
                list->keyCount = b.keyCount;
            HandOver(kb, list);
            // Copied once, so the sweep covers the same area however the clicks change the list.
            RECT strip = State(kb)->rcStrip, track = State(kb)->rcTrack;
            int n = (style & KBS_OPENEND) ? 8 : 9;
            for (DWORD f : frames) {
                SetFrame(kb, f, true, true);
                for (int i = 0; i < n; i++) {
                    Click(i);
                    // A click may move the frame or edit the keys, so the frame is put back before
                    // the next button. The list is not restored: its edits pile up and lead to
                    // further odd states.
                    SetFrame(kb, f, true, true);
                }
                // Starts 8 pixels before the strip and runs up to 8 beyond it, so presses just
                // outside are tried as well.
                for (int x = strip.left - 8; x < strip.right + 8; x += 9) {
                    kbtest::Click(kb, x, strip.top + 4);
                    log.Settle();
                }
                kbtest::Click(kb, track.left + (track.right - track.left) / 3, track.top + 2);
            }
            ASSERT_TRUE(IsWindow(kb));
            DestroyWindow(kb);
            // What a count below zero hid from the key bar is still the host's.
            if (b.keyCount < 0) {
                // The bar saw no keys and so destroyed no values for them. The test frees them
                // here, or the live count below would not reach zero.
                for (void *v : values)
                    g_rec.FreeValue(static_cast<TestValue *>(v));
            }
            EXPECT_EQ(g_rec.live, 0);
            EXPECT_EQ(log.violations, "");
            // The checks above do not end the loop, so the record is emptied to keep one list's
            // entries from being counted against the next.
            log.violations.clear();
            log.Clear();
        }
    }
}

}  // namespace

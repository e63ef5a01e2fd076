// Hostile and mistaken hosts: lists and pointers that break the contract are
// refused whole at the handover (the key bar keeps its list and works on,
// the host keeps its list, nothing is called or sent, one debug line says
// why), and every lawful form next to them is still taken.
//
// HostileProbes feeds pointers that only the heap can tell from a block
// (freed lists, lists on the stack); Wine's heap checker reports each such
// question, so that suite runs as a test of its own (tests/local.cmake).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "reliability.h"
#include "../src/core/keybar_int.h"

using namespace kbtest;
using namespace kbrel;

namespace {

constexpr WORD kId = 100;

struct Outcome {
    DWORD error = 0;
    std::vector<std::string> lines;
    size_t calls = 0, notes = 0;
};

Outcome Hand(HWND kb, LPARAM list)
{
    DebugCapture capture;
    g_rec.Clear();
    SetLastError(0);
    SendMessageA(kb, KBM_SETKEYLIST, 0, list);
    Outcome o;
    o.error = GetLastError();
    o.lines = capture.seen;
    o.calls = g_rec.calls.size();
    o.notes = g_rec.notes.size();
    return o;
}

LONG KeyCountSeen(HWND kb)
{
    BYTE none = 0;
    return static_cast<LONG>(SendMessageA(kb, KBM_SETKEYFIELD, MAKEWPARAM(0, 0), reinterpret_cast<LPARAM>(&none)));
}

const KEYLIST *ListNamed(HWND kb)
{
    g_rec.Clear();
    SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(0, 1), SendMessageA(kb, KBM_GETFRAME, 0, 0));
    return g_rec.notes.empty() ? nullptr : g_rec.notes.back().note.keyList;
}

// The key bar still holds `held` (no key at frame 20) and edits it.
void ExpectStillWorks(HWND kb, KEYLIST *held)
{
    EXPECT_EQ(KeyCountSeen(kb), held->keyCount);
    EXPECT_EQ(ListNamed(kb), held);
    std::vector<DWORD> expect = Frames(held);
    expect.insert(std::upper_bound(expect.begin(), expect.end(), 20u), 20u);
    SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 20);
    g_rec.Clear();
    ClickAt(kb, ButtonCentre(kb, BTN_ADDKEY));
    EXPECT_EQ(Frames(held), expect);
    EXPECT_EQ(g_rec.notes.size(), 1u);
}

void ExpectRefused(const Outcome &o, const char *why, DWORD error)
{
    ASSERT_EQ(o.lines.size(), 1u) << "one debug line per refusal";
    const std::string &line = o.lines[0];
    EXPECT_NE(line.find("KBM_SETKEYLIST refused"), std::string::npos) << line;
    EXPECT_NE(line.find("(id 100)"), std::string::npos) << line;
    EXPECT_NE(line.find(why), std::string::npos) << line;
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(o.error, error) << line;
    EXPECT_EQ(o.calls, 0u) << "a refused list calls no callback";
    EXPECT_EQ(o.notes, 0u) << "a refused list sends nothing";
}

void ExpectTaken(HWND kb, const KEYLIST *list, const Outcome &o)
{
    EXPECT_TRUE(o.lines.empty()) << (o.lines.empty() ? "" : o.lines[0]);
    EXPECT_EQ(o.error, 0u);
    EXPECT_EQ(KeyCountSeen(kb), list->keyCount);
    EXPECT_EQ(ListNamed(kb), list);
}

// What stays the host's of a list whose descriptor the next handover frees:
// its separate key array and its values, noted before the handover.
struct Leftovers {
    KEYENTRY *keys = nullptr;
    bool inlineKeys = false;
    std::vector<TestValue *> values;
    explicit Leftovers(const KEYLIST *l) : keys(l->keys), inlineKeys(IsInline(l))
    {
        for (LONG i = 0; keys && i < l->keyCount; i++)
            values.push_back(static_cast<TestValue *>(keys[i].value));
    }
    void Free() const
    {
        for (TestValue *v : values)
            g_rec.FreeValue(v);
        if (!inlineKeys)
            FreeGlobalBlock(keys);
    }
};

// The work value the last handover made: the host's to free after a detach.
void *WorkValueMade()
{
    for (const Call &c : g_rec.calls)
        if (c.op == KVP_CREATE)
            return *c.slot;
    return nullptr;
}

class Hostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_rec = Recorder{};
        kb = parent.CreateKeyBar(0, 400, 48, kId);
        held = MakeList(100, {0, 50});
        SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(held));
    }
    void TearDown() override
    {
        if (IsWindow(kb))
            DestroyWindow(kb);
        for (auto &f : cleanups)
            f();
        EXPECT_EQ(g_rec.live, 0) << "every value destroyed once";
        EXPECT_EQ(g_rec.problems, "");
        EXPECT_TRUE(HeapIsSound());
    }
    Parent parent{480, 200};
    HWND kb = nullptr;
    KEYLIST *held = nullptr;
    std::vector<std::function<void()>> cleanups;
};

// A host block that the test frees with the list it holds.
KEYLIST *ListIn(SIZE_T bytes, DWORD flags = GMEM_MOVEABLE)
{
    HGLOBAL h = GlobalAlloc(flags | GMEM_ZEROINIT, bytes);
    auto *l = static_cast<KEYLIST *>(GlobalLock(h));
    l->lastFrame = 100;
    l->contextMenu = 1;
    l->valueProc = RecordingValueProc;
    return l;
}

void FillKeys(KEYLIST *l, KEYENTRY *keys, std::vector<DWORD> frames)
{
    l->keys = keys;
    l->keyCount = static_cast<LONG>(frames.size());
    for (size_t i = 0; i < frames.size(); i++) {
        keys[i].frame = frames[i];
        keys[i].value = g_rec.NewValue(frames[i]);
    }
}

// One refused form: made by the test, handed over, freed by the host.
struct Made {
    LPARAM list = 0;
    std::function<void()> free = [] {};
};

struct Refused {
    std::string name;
    const char *why;
    DWORD error;
    std::function<Made()> make;
};

// Each form is handed to a key bar that holds a list of its own; that list
// stays attached and keeps working, and the form stays the host's.
void RunRefusals(Parent &parent, const std::vector<Refused> &cases)
{
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.name);
        int live = g_rec.live;
        HWND kb = parent.CreateKeyBar(0, 400, 48, kId);
        KEYLIST *held = MakeList(100, {0, 50});
        SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(held));
        Made made = c.make();
        Outcome o = Hand(kb, made.list);
        ExpectRefused(o, c.why, c.error);
        ExpectStillWorks(kb, held);
        DestroyWindow(kb);
        made.free();
        EXPECT_EQ(g_rec.live, live) << "every value destroyed once";
        EXPECT_EQ(g_rec.problems, "");
        EXPECT_TRUE(HeapIsSound());
    }
}

KEYBARSTATE *StateOf(HWND kb)
{
    return reinterpret_cast<KEYBARSTATE *>(GetWindowLongPtrA(kb, GWLP_USERDATA));
}

// The first byte past a host's global block.
BYTE *BlockEnd(void *block)
{
    return static_cast<BYTE *>(block) + GlobalSize(GlobalHandle(block));
}

// The blocks a key bar holds besides its list, by name.
std::vector<std::pair<const char *, void *>> OwnBlocks(HWND kb)
{
    KEYBARSTATE *st = StateOf(kb);
    return {{"record", st},
            {"marker positions", st->keyX},
            {"per-column scratch block", st->picture.lastKey},
            {"thumb image", st->thumbDib},
            {"first button image", st->btnDib[0]},
            {"last button image", st->btnDib[kButtonCount - 1]}};
}

constexpr const char *kNotABlock = "the list is not the first byte of a readable global block";
constexpr const char *kTooSmall = "the list's block is smaller than a KEYLIST";
constexpr const char *kAttached = "the list is attached to another key bar";
constexpr const char *kHeld = "the list or its keys lie in memory a key bar holds";
constexpr const char *kMisplaced = "keys points into the list's block but not right behind the KEYLIST";
constexpr const char *kKeysNotABlock = "keys is not the first byte of a readable global block";
constexpr const char *kOutside = "keyCount keys do not fit in the block that holds them";
constexpr const char *kNoMemory = "no memory for the key count";

// A list whose keyCount says more than its keys.
Made Overcounted(Storage storage, LONG count)
{
    KEYLIST *l = MakeList(100, {0, 50}, storage);
    l->keyCount = count;
    return Made{reinterpret_cast<LPARAM>(l), [l] {
                    l->keyCount = 2;
                    FreeListAsHost(l);
                }};
}

// Two pages, the second one a guard page (or no access at all).
struct Pages {
    BYTE *base = nullptr;
    explicit Pages(DWORD second)
    {
        base = static_cast<BYTE *>(VirtualAlloc(nullptr, 3 * 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base + 4096, 4096, second, &old);
    }
};

Made NearPage(DWORD protect, LONG offset)
{
    auto *pages = new Pages(protect);
    return Made{reinterpret_cast<LPARAM>(pages->base + 4096 + offset), [pages] {
                    VirtualFree(pages->base, 0, MEM_RELEASE);
                    delete pages;
                }};
}

}  // namespace

// Pointers that are no list, lists that claim more than they hold, and keys
// that are not where a list's keys may be: each is refused before anything
// is read through it.
TEST_F(Hostile, ListsThatBreakTheLayoutAreRefusedWhole)
{
    std::vector<Refused> cases = {
        {"lParam 1", kNotABlock, ERROR_INVALID_ADDRESS, [] { return Made{1}; }},
        {"lParam near the top of the address space", kNotABlock, ERROR_INVALID_ADDRESS,
         [] { return Made{static_cast<LPARAM>(~static_cast<UINT_PTR>(0xF))}; }},
        {"4 bytes before a guard page", kNotABlock, ERROR_INVALID_ADDRESS,
         [] { return NearPage(PAGE_READWRITE | PAGE_GUARD, -4); }},
        {"8 bytes before a page without access", kNotABlock, ERROR_INVALID_ADDRESS,
         [] { return NearPage(PAGE_NOACCESS, -8); }},
        {"right after a page without access", kNotABlock, ERROR_INVALID_ADDRESS,
         [] { return NearPage(PAGE_NOACCESS, 4096); }},
        {"a block smaller than a KEYLIST", kTooSmall, ERROR_INVALID_PARAMETER, [] {
             void *p = GlobalBlock(sizeof(KEYLIST) - 4);
             return Made{reinterpret_cast<LPARAM>(p), [p] { FreeGlobalBlock(p); }};
         }},
        {"0x40000001 keys, two in a separate array", kOutside, ERROR_INVALID_PARAMETER,
         [] { return Overcounted(Storage::Separate, 0x40000001); }},
        {"0x40000001 keys, two inline", kOutside, ERROR_INVALID_PARAMETER,
         [] { return Overcounted(Storage::Inline, 0x40000001); }},
        {"6 keys, two inline", kOutside, ERROR_INVALID_PARAMETER, [] { return Overcounted(Storage::Inline, 6); }},
        {"5000 keys, two inline", kOutside, ERROR_INVALID_PARAMETER, [] { return Overcounted(Storage::Inline, 5000); }},
        {"6 keys, two in a separate array", kOutside, ERROR_INVALID_PARAMETER,
         [] { return Overcounted(Storage::Separate, 6); }},
        {"5000 keys, two in a separate array", kOutside, ERROR_INVALID_PARAMETER,
         [] { return Overcounted(Storage::Separate, 5000); }},
        {"MAXLONG keys, two in a separate array", kOutside, ERROR_INVALID_PARAMETER,
         [] { return Overcounted(Storage::Separate, MAXLONG); }},
        {"keys a few bytes past the descriptor", kMisplaced, ERROR_INVALID_PARAMETER, [] {
             KEYLIST *l = ListIn(sizeof(KEYLIST) + 4 + 2 * sizeof(KEYENTRY));
             l->keys = reinterpret_cast<KEYENTRY *>(reinterpret_cast<BYTE *>(l) + sizeof(KEYLIST) + 4);
             l->keyCount = 2;
             return Made{reinterpret_cast<LPARAM>(l), [l] { FreeGlobalBlock(l); }};
         }},
        {"keys at the descriptor itself", kMisplaced, ERROR_INVALID_PARAMETER, [] {
             KEYLIST *l = ListIn(sizeof(KEYLIST) + 2 * sizeof(KEYENTRY));
             l->keys = reinterpret_cast<KEYENTRY *>(l);
             l->keyCount = 2;
             return Made{reinterpret_cast<LPARAM>(l), [l] { FreeGlobalBlock(l); }};
         }},
    };
    if (sizeof(void *) == 4) {
        // No key array, but a marker per key: the size wraps in 32 bits.
        cases.push_back({"0x40000001 keys without a key array", kNoMemory, ERROR_NOT_ENOUGH_MEMORY, [] {
                             KEYLIST *l = MakeList(100, {}, Storage::None);
                             l->keyCount = 0x40000001;
                             return Made{reinterpret_cast<LPARAM>(l), [l] { FreeGlobalBlock(l); }};
                         }});
    }
    RunRefusals(parent, cases);
}

// A list or keys that another key bar holds, or a block the key bar uses
// itself, would be freed or edited by two owners.
TEST_F(Hostile, WhatAKeyBarHoldsIsNotTakenASecondTime)
{
    HWND other = parent.CreateKeyBar(0, 400, 48, 101, 10, 70);
    KEYLIST *theirs = MakeList(200, {0, 100}, Storage::Inline);
    SendMessageA(other, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(theirs));
    KEYLIST *theirsSeparate = MakeList(200, {0, 100});
    HWND third = parent.CreateKeyBar(0, 400, 48, 102, 10, 130);
    SendMessageA(third, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(theirsSeparate));

    std::vector<Refused> cases = {
        {"a list attached to another key bar", kAttached, ERROR_BUSY,
         [&] { return Made{reinterpret_cast<LPARAM>(theirs)}; }},
        {"a list inside another key bar's list", kHeld, ERROR_BUSY,
         [&] { return Made{reinterpret_cast<LPARAM>(reinterpret_cast<BYTE *>(theirs) + 8)}; }},
        {"another key bar's key array as a list", kHeld, ERROR_BUSY,
         [&] { return Made{reinterpret_cast<LPARAM>(theirsSeparate->keys)}; }},
        {"keys of a list attached to another key bar", kHeld, ERROR_BUSY, [&] {
             KEYLIST *l = ListIn(sizeof(KEYLIST));
             l->keys = theirsSeparate->keys;
             l->keyCount = 2;
             return Made{reinterpret_cast<LPARAM>(l), [l] { FreeGlobalBlock(l); }};
         }},
        {"the inline keys of another key bar's list", kHeld, ERROR_BUSY, [&] {
             KEYLIST *l = ListIn(sizeof(KEYLIST));
             l->keys = theirs->keys;
             l->keyCount = 2;
             return Made{reinterpret_cast<LPARAM>(l), [l] { FreeGlobalBlock(l); }};
         }},
        // The last key of another key bar's list block, and no keys right at its end.
        {"keys ending at the end of another key bar's list block", kHeld, ERROR_BUSY, [&] {
             KEYLIST *l = ListIn(sizeof(KEYLIST));
             l->keys = reinterpret_cast<KEYENTRY *>(BlockEnd(theirs)) - 1;
             l->keyCount = 1;
             return Made{reinterpret_cast<LPARAM>(l), [l] { FreeGlobalBlock(l); }};
         }},
        {"no keys at the end of another key bar's list block", kHeld, ERROR_BUSY, [&] {
             KEYLIST *l = ListIn(sizeof(KEYLIST));
             l->keys = reinterpret_cast<KEYENTRY *>(BlockEnd(theirs));
             l->keyCount = 0;
             return Made{reinterpret_cast<LPARAM>(l), [l] { FreeGlobalBlock(l); }};
         }},
        {"another key bar's per-column scratch block as keys", kHeld, ERROR_BUSY, [&] {
             KEYLIST *l = ListIn(sizeof(KEYLIST));
             l->keys = reinterpret_cast<KEYENTRY *>(StateOf(other)->picture.lastKey);
             l->keyCount = 2;
             return Made{reinterpret_cast<LPARAM>(l), [l] { FreeGlobalBlock(l); }};
         }},
    };
    for (const auto &[name, block] : OwnBlocks(other))
        cases.push_back({std::string("another key bar's ") + name + " as a list", kHeld, ERROR_BUSY,
                         [block = block] { return Made{reinterpret_cast<LPARAM>(block)}; }});
    RunRefusals(parent, cases);

    // Each block of the key bar's own handed to it as a list: its record,
    // its marker positions, its per-column scratch block, its images.
    for (size_t i = 0; i < OwnBlocks(kb).size(); i++) {
        auto [name, block] = OwnBlocks(kb)[i];
        SCOPED_TRACE(std::string("its own ") + name);
        ExpectRefused(Hand(kb, reinterpret_cast<LPARAM>(block)), kHeld, ERROR_BUSY);
        EXPECT_EQ(ListNamed(kb), held);
    }

    // The key bar's own key array (its own block since an add) as a list.
    SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 20);
    ClickAt(kb, ButtonCentre(kb, BTN_ADDKEY));
    Outcome o = Hand(kb, reinterpret_cast<LPARAM>(held->keys));
    ExpectRefused(o, kHeld, ERROR_BUSY);
    EXPECT_EQ(Frames(held), (std::vector<DWORD>{0, 20, 50}));

    // Found by hand: one list handed to two key bars, then the first one
    // destroyed, left the second one calling through a freed list. The
    // second handover is refused, and the destroy goes by unnoticed.
    Outcome again = Hand(kb, reinterpret_cast<LPARAM>(theirs));
    ExpectRefused(again, kAttached, ERROR_BUSY);
    DestroyWindow(other);
    EXPECT_EQ(ListNamed(kb), held);
    SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 30);
    g_rec.Clear();
    ClickAt(kb, ButtonCentre(kb, BTN_ADDKEY));
    EXPECT_EQ(Frames(held), (std::vector<DWORD>{0, 20, 30, 50}));
    DestroyWindow(third);
}

// The lawful forms next to the refused ones: every one is taken.
TEST_F(Hostile, LawfulListsAreTaken)
{
    struct Lawful {
        const char *name;
        std::function<KEYLIST *()> make;
    };
    const Lawful cases[] = {
        {"movable, separate keys", [] { return MakeList(100, {0, 10, 50}); }},
        {"movable, inline keys filling the block", [] {
             KEYLIST *l = ListIn(sizeof(KEYLIST) + 3 * sizeof(KEYENTRY));
             FillKeys(l, reinterpret_cast<KEYENTRY *>(l + 1), {0, 10, 50});
             return l;
         }},
        {"fixed, inline keys filling the block", [] {
             KEYLIST *l = ListIn(sizeof(KEYLIST) + 3 * sizeof(KEYENTRY), GMEM_FIXED);
             FillKeys(l, reinterpret_cast<KEYENTRY *>(l + 1), {0, 10, 50});
             return l;
         }},
        {"fixed, separate keys filling their block", [] {
             KEYLIST *l = ListIn(sizeof(KEYLIST), GMEM_FIXED);
             auto *keys = static_cast<KEYENTRY *>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 3 * sizeof(KEYENTRY)));
             FillKeys(l, keys, {0, 10, 50});
             return l;
         }},
        {"movable, separate keys filling their block", [] {
             KEYLIST *l = ListIn(sizeof(KEYLIST));
             FillKeys(l, static_cast<KEYENTRY *>(GlobalBlock(3 * sizeof(KEYENTRY))), {0, 10, 50});
             return l;
         }},
        {"a descriptor with room to spare", [] {
             KEYLIST *l = ListIn(sizeof(KEYLIST) + 40 * sizeof(KEYENTRY));
             FillKeys(l, reinterpret_cast<KEYENTRY *>(l + 1), {0, 10, 50});
             return l;
         }},
        {"empty inline storage ending with the block", [] { return MakeList(100, {}, Storage::Inline); }},
        {"no keys in a key array", [] { return MakeList(100, {}, Storage::Separate); }},
        {"no key array", [] { return MakeList(100, {}, Storage::None); }},
    };
    for (const Lawful &c : cases) {
        SCOPED_TRACE(c.name);
        Leftovers left(held);
        KEYLIST *l = c.make();
        Outcome o = Hand(kb, reinterpret_cast<LPARAM>(l));
        ExpectTaken(kb, l, o);
        left.Free();
        held = l;
        // Edits go on with it; the first add moves the keys to a block of the key bar's.
        if (l->keys && l->keyCount > 0) {
            SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 20);
            ClickAt(kb, ButtonCentre(kb, BTN_ADDKEY));
            EXPECT_EQ(Frames(l), (std::vector<DWORD>{0, 10, 20, 50}));
        }
        EXPECT_TRUE(HeapIsSound());
    }
}

// A list the key bar holds, or held, or whose keys it is releasing.
TEST_F(Hostile, ListsHandedAgainAreTaken)
{
    // The list it already holds: a refresh, nothing is released.
    Outcome same = Hand(kb, reinterpret_cast<LPARAM>(held));
    ExpectTaken(kb, held, same);
    EXPECT_TRUE(IsLiveBlock(held));
    EXPECT_EQ(DescribeCalls(g_rec.calls), "");

    // Handed again after its detach, with keys in the key bar's own block.
    SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 20);
    ClickAt(kb, ButtonCentre(kb, BTN_ADDKEY));
    ASSERT_EQ(reinterpret_cast<KEYLIST *>(SendMessageA(kb, KBM_DETACHKEYLIST, 0, 0)), held);
    Outcome back = Hand(kb, reinterpret_cast<LPARAM>(held));
    void *work = WorkValueMade();
    ExpectTaken(kb, held, back);
    EXPECT_EQ(Frames(held), (std::vector<DWORD>{0, 20, 50}));
    // Detached once, the key bar releases nothing at its destroy: the list
    // and the work value made for it are the host's.
    DestroyWindow(kb);
    FreeListAsHost(held);
    g_rec.FreeValue(static_cast<TestValue *>(work));
}

// The previous list's keys go on in the new list: a separate array is the
// host's to place there, inline keys are copied out of the descriptor that
// the handover frees (found by hand: they were read after the free).
TEST_F(Hostile, TheReplacedListsKeysGoOnInTheNewList)
{
    struct Case { const char *name; Storage storage; std::vector<DWORD> frames; };
    const Case cases[] = {
        {"separate keys", Storage::Separate, {0, 30, 60}},
        {"inline keys", Storage::Inline, {0, 30, 60}},
        {"empty inline storage ending with the block", Storage::Inline, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KEYLIST *old = MakeList(100, c.frames, c.storage);
        Leftovers left(held);
        Hand(kb, reinterpret_cast<LPARAM>(old));
        left.Free();
        std::vector<void *> values;
        for (LONG i = 0; i < old->keyCount; i++)
            values.push_back(old->keys[i].value);

        KEYLIST *next = ListIn(sizeof(KEYLIST));
        next->keys = old->keys;
        next->keyCount = old->keyCount;
        Outcome o = Hand(kb, reinterpret_cast<LPARAM>(next));
        ExpectTaken(kb, next, o);
        EXPECT_EQ(Frames(next), c.frames);
        for (LONG i = 0; i < next->keyCount; i++)
            EXPECT_EQ(next->keys[i].value, values[i]);
        EXPECT_EQ(g_rec.problems, "");
        EXPECT_TRUE(HeapIsSound());
        held = next;
    }
}

// ---- pointers only the heap can judge -----------------------------------------

class HostileProbes : public Hostile {};

TEST_F(HostileProbes, StaleAndForeignPointersAreRefused)
{
    static KEYLIST staticList{1, 100, 0, nullptr, RecordingValueProc};
    std::vector<Refused> cases = {
        {"a list in static data", kNotABlock, ERROR_INVALID_ADDRESS,
         [] { return Made{reinterpret_cast<LPARAM>(&staticList)}; }},
        {"a list inside a host block", kNotABlock, ERROR_INVALID_ADDRESS, [] {
             auto *p = static_cast<BYTE *>(GlobalBlock(256));
             return Made{reinterpret_cast<LPARAM>(p + 64), [p] { FreeGlobalBlock(p); }};
         }},
        {"a list from the C runtime's heap", kNotABlock, ERROR_INVALID_ADDRESS, [] {
             auto *p = new KEYLIST{1, 100, 0, nullptr, RecordingValueProc};
             return Made{reinterpret_cast<LPARAM>(p), [p] { delete p; }};
         }},
        {"a list the host has freed", kNotABlock, ERROR_INVALID_ADDRESS, [] {
             KEYLIST *l = MakeList(100, {0, 50});
             FreeListAsHost(l);
             return Made{reinterpret_cast<LPARAM>(l)};
         }},
        {"keys inside a host block", kKeysNotABlock, ERROR_INVALID_ADDRESS, [] {
             KEYLIST *l = ListIn(sizeof(KEYLIST));
             auto *p = static_cast<BYTE *>(GlobalBlock(256));
             l->keys = reinterpret_cast<KEYENTRY *>(p + 64);
             l->keyCount = 2;
             return Made{reinterpret_cast<LPARAM>(l), [l, p] {
                             FreeGlobalBlock(p);
                             FreeGlobalBlock(l);
                         }};
         }},
        {"keys the host freed", kKeysNotABlock, ERROR_INVALID_ADDRESS, [] {
             KEYLIST *l = ListIn(sizeof(KEYLIST));
             void *keys = GlobalBlock(2 * sizeof(KEYENTRY));
             FreeGlobalBlock(keys);
             l->keys = static_cast<KEYENTRY *>(keys);
             l->keyCount = 2;
             return Made{reinterpret_cast<LPARAM>(l), [l] { FreeGlobalBlock(l); }};
         }},
    };
    RunRefusals(parent, cases);

    // A list on the stack.
    alignas(16) KEYLIST onStack{1, 100, 0, nullptr, RecordingValueProc};
    ExpectRefused(Hand(kb, reinterpret_cast<LPARAM>(&onStack)), kNotABlock, ERROR_INVALID_ADDRESS);
    ExpectStillWorks(kb, held);
}

// Found by hand: a list that the host freed after taking it back, handed
// over again, was read after its free.
TEST_F(HostileProbes, AListFreedAfterItsDetachIsRefused)
{
    ASSERT_EQ(reinterpret_cast<KEYLIST *>(SendMessageA(kb, KBM_DETACHKEYLIST, 0, 0)), held);
    FreeListAsHost(held);
    KEYLIST *next = MakeList(100, {0, 40});
    Outcome taken = Hand(kb, reinterpret_cast<LPARAM>(next));
    void *work = WorkValueMade();
    ExpectTaken(kb, next, taken);
    Outcome o = Hand(kb, reinterpret_cast<LPARAM>(held));
    ExpectRefused(o, kNotABlock, ERROR_INVALID_ADDRESS);
    ExpectStillWorks(kb, next);
    DestroyWindow(kb);
    FreeListAsHost(next);
    g_rec.FreeValue(static_cast<TestValue *>(work));
}

// Found by hand: a descriptor that the key bar released at an earlier
// handover, handed over again, was taken and read after its free.
TEST_F(HostileProbes, ADescriptorReleasedEarlierIsRefused)
{
    Leftovers first(held);
    KEYLIST *second = MakeList(100, {0, 40});
    Hand(kb, reinterpret_cast<LPARAM>(second));
    first.Free();
    Outcome o = Hand(kb, reinterpret_cast<LPARAM>(held));
    ASSERT_EQ(o.lines.size(), 1u);
    // The block may be free, or a block of the key bar's again by now.
    bool named = o.lines[0].find(kNotABlock) != std::string::npos || o.lines[0].find(kHeld) != std::string::npos;
    EXPECT_TRUE(named) << o.lines[0];
    EXPECT_EQ(o.calls + o.notes, 0u);
    held = second;
    ExpectStillWorks(kb, second);
}

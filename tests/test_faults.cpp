// Injected failures: every allocation and resource load that creation, a
// handover, an add and a delete make is made to fail in turn (the 1st call,
// the 2nd, ... until the operation no longer reaches the Nth call). Each
// time the result must be the one the control promises, and repeating the
// same failure must leave the heap, the GDI objects and the menus as they were.
#include <gtest/gtest.h>

#include "inject.h"
#include "reliability.h"

using namespace kbtest;
using namespace kbrel;

namespace {

enum class Expect {
    Refused,  // the operation must fail as a whole
    Either,   // the control may go on without what failed; it must stay sound
};

struct Import {
    const char *module;
    const char *name;
    Expect creation;  // what a failure at creation must give
};

constexpr Import kImports[] = {
    {"KERNEL32.dll", "GlobalAlloc", Expect::Refused},
    {"KERNEL32.dll", "GlobalLock", Expect::Refused},
    {"KERNEL32.dll", "FindResourceA", Expect::Refused},
    {"KERNEL32.dll", "LoadResource", Expect::Refused},
    {"KERNEL32.dll", "LockResource", Expect::Refused},
    {"KERNEL32.dll", "SizeofResource", Expect::Either},
    {"USER32.dll", "LoadBitmapA", Expect::Refused},
    {"GDI32.dll", "CreateCompatibleDC", Expect::Refused},
    {"GDI32.dll", "CreatePalette", Expect::Refused},
    {"USER32.dll", "CreatePopupMenu", Expect::Either},
    {"USER32.dll", "AppendMenuA", Expect::Either},
    {"USER32.dll", "LoadStringA", Expect::Either},
    {"USER32.dll", "GetDC", Expect::Either},
    {"GDI32.dll", "CreateCompatibleBitmap", Expect::Either},
    {"GDI32.dll", "CreateSolidBrush", Expect::Either},
    {"GDI32.dll", "CreatePen", Expect::Either},
};

bool IsAllocation(const Import &im)
{
    return !strcmp(im.name, "GlobalAlloc") || !strcmp(im.name, "GlobalLock");
}

// A key bar that was created all the same must be whole: it takes a list,
// edits, and releases every value at its destroy.
void Exercise(HWND kb)
{
    static const DWORD frames[] = {0, 50};
    KEYLIST *l = PoolList(100, frames, 2, true);
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(l));
    SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 20);
    ClickAt(kb, ButtonCentre(kb, BTN_ADDKEY));
    SendRightPress(kb, Point(20, 20));
    InvalidateRect(kb, nullptr, TRUE);
    UpdateWindow(kb);
    DestroyWindow(kb);
}

// Runs op with the nth call of the import made to fail; true when op reached it.
template <class Op> bool FailingNth(ImportFailure &patch, int n, Op op)
{
    int before = patch.failures();
    patch.FailNth(n);
    op();
    bool hit = patch.failures() > before;
    patch.Disarm();
    return hit;
}

constexpr int kRepeats = 3;
constexpr int kMaxN = 200;

class Faults : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_rec = Recorder{};
        g_rec.notes.reserve(256);
        g_rec.calls.reserve(256);
        g_pool = ValuePool{};
        for (const Import &im : kImports) {
            patches_.emplace_back(new ImportFailure(im.module, im.name));
            ASSERT_TRUE(patches_.back()->ok()) << im.name << " is not among the control's imports";
        }
        // Warm the system's caches with a few clean lives of every kind.
        for (int i = 0; i < 8; i++) {
            HWND kb = Create(i % 2 ? KBS_OPENEND | KBS_ONEROW : 0, i % 4 < 2 ? 48 : 36);
            ASSERT_NE(kb, nullptr);
            Exercise(kb);
        }
        g_rec.Clear();
        start_ = TakeFigures();
    }
    void TearDown() override
    {
        Figures end = TakeFigures();
        printf("%s: %d injected faults over %d attempts; before: %s; after: %s\n",
               ::testing::UnitTest::GetInstance()->current_test_info()->name(), faults_, attempts_,
               Describe(start_).c_str(), Describe(end).c_str());
        for (ImportFailure *p : patches_)
            delete p;
        EXPECT_EQ(g_pool.live, 0);
        EXPECT_EQ(g_pool.problems, 0);
        EXPECT_EQ(end.heap.blocks, start_.heap.blocks);
        EXPECT_EQ(end.heap.bytes, start_.heap.bytes);
        EXPECT_EQ(end.gdi, start_.gdi);
        EXPECT_EQ(end.menus, start_.menus);
    }

    HWND Create(DWORD style = 0, int h = 48)
    {
        return CreateWindowExA(0, KEYBAR_CLASS, "", WS_CHILD | WS_VISIBLE | style, 4, 4, 400, h, parent_.hwnd(),
                               reinterpret_cast<HMENU>(100), GetModuleHandleA(nullptr), nullptr);
    }
    KEYLIST *Attach(HWND kb, std::initializer_list<DWORD> frames)
    {
        std::vector<DWORD> f(frames);
        KEYLIST *l = PoolList(100, f.data(), static_cast<int>(f.size()), false);
        SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(l));
        return l;
    }

    // Runs attempt(patch, n) for n = 1, 2, ... until it no longer reaches
    // the nth call. Each failing n runs once more kRepeats times, and the
    // figures must not change over the repeats.
    template <class Attempt>
    void EveryFailure(const Import &im, ImportFailure &patch, Attempt attempt, std::string &outcomes)
    {
        // The outcomes as runs of calls: "GlobalAlloc 1-12 no window; 13 not reached".
        std::string summary = im.name;
        std::string runOutcome;
        int runStart = 0;
        auto closeRun = [&](int n) {
            if (runStart)
                summary += " " + std::to_string(runStart) + (n - 1 > runStart ? "-" + std::to_string(n - 1) : "") +
                           " " + runOutcome + ";";
        };
        for (int n = 1; n <= kMaxN; n++) {
            attempts_++;
            std::string first = attempt(patch, n);
            if (HasFatalFailure())
                return;
            if (first == "not reached") {
                closeRun(n);
                outcomes += summary + (n == 1 ? " never called; " : " " + std::to_string(n) + " not reached; ");
                return;
            }
            if (first != runOutcome) {
                closeRun(n);
                runStart = n;
                runOutcome = first;
            }
            faults_++;
            Figures before = TakeFigures();
            for (int k = 0; k < kRepeats; k++) {
                std::string again = attempt(patch, n);
                if (HasFatalFailure())
                    return;
                ASSERT_EQ(again, first) << im.name << " failing at call " << n << " gave another outcome";
                faults_++;
                attempts_++;
            }
            Figures after = TakeFigures();
            ASSERT_EQ(after.heap.blocks, before.heap.blocks) << im.name << " failing at call " << n << " leaks";
            ASSERT_EQ(after.heap.bytes, before.heap.bytes) << im.name << " failing at call " << n << " leaks";
            ASSERT_EQ(after.gdi, before.gdi) << im.name << " failing at call " << n << " leaks GDI objects";
            ASSERT_EQ(after.menus, before.menus) << im.name << " failing at call " << n << " leaks menus";
            ASSERT_TRUE(HeapIsSound()) << im.name << " failing at call " << n;
            ASSERT_EQ(g_pool.problems, 0) << im.name << " failing at call " << n;
        }
        FAIL() << im.name << " was still reached at call " << kMaxN;
    }

    // EveryFailure of attempt(im, patch, n) for each import that wanted(im)
    // picks, each one's outcomes added to outcomes after label; stops at the
    // first fatal failure.
    template <class Wanted, class Attempt>
    void EveryImportFailure(Wanted wanted, Attempt attempt, std::string &outcomes, const std::string &label = "")
    {
        for (size_t i = 0; i < std::size(kImports); i++) {
            const Import &im = kImports[i];
            if (!wanted(im))
                continue;
            std::string importOutcomes;
            EveryFailure(
                im, *patches_[i], [&](ImportFailure &patch, int n) { return attempt(im, patch, n); }, importOutcomes);
            outcomes += label + importOutcomes;
            if (HasFatalFailure())
                return;
        }
    }

    Parent parent_{440, 120};
    std::vector<ImportFailure *> patches_;
    Figures start_;
    int faults_ = 0, attempts_ = 0;
};

TEST_F(Faults, CreationFailsWholeOrWorks)
{
    std::string outcomes;
    EveryImportFailure(
        [](const Import &) { return true; },
        [&](const Import &im, ImportFailure &patch, int n) -> std::string {
            HWND kb = nullptr;
            bool hit =
                FailingNth(patch, n, [&] { kb = Create(n % 2 ? KBS_OPENEND | KBS_ONEROW : 0, n % 4 < 2 ? 48 : 36); });
            std::string out;
            if (!hit) {
                EXPECT_NE(kb, nullptr);
                out = "not reached";
            } else if (!kb) {
                out = "no window";
            } else {
                EXPECT_EQ(im.creation, Expect::Either) << im.name << " failing at call " << n << " still made a window";
                out = "window";
            }
            if (kb)
                Exercise(kb);
            EXPECT_EQ(g_pool.live, 0);
            g_rec.Clear();
            return out;
        },
        outcomes);
    printf("creation: %s\n", outcomes.c_str());
}

// The list handed over must not change hands when the key bar cannot take it.
TEST_F(Faults, HandoverTakesTheListWholeOrNotAtAll)
{
    std::string outcomes;
    EveryImportFailure(
        [](const Import &im) {
            return IsAllocation(im) || !strcmp(im.name, "AppendMenuA") || !strcmp(im.name, "LoadStringA");
        },
        [&](const Import &im, ImportFailure &patch, int n) -> std::string {
            HWND kb = Create();
            KEYLIST *old = Attach(kb, {0, 50});
            KEYENTRY *oldKeys = old->keys;
            void *oldValues[2] = {oldKeys[0].value, oldKeys[1].value};
            static const DWORD frames[] = {0, 20, 80};
            KEYLIST *l = PoolList(100, frames, 3, false);
            g_pool.ResetLog();
            g_rec.Clear();
            bool hit = FailingNth(patch, n, [&] { SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(l)); });
            std::string out;
            BYTE byte = 0;
            LRESULT count = SendMessageA(kb, KBM_SETKEYFIELD, MAKEWPARAM(0, 0), reinterpret_cast<LPARAM>(&byte));
            if (hit && IsAllocation(im)) {
                out = "list refused";
                EXPECT_EQ(count, 2) << "the old list must stay attached";
                EXPECT_EQ(g_pool.calls, 0) << "a refused handover calls no callback";
                EXPECT_TRUE(g_rec.notes.empty()) << "a refused handover sends nothing";
                EXPECT_TRUE(IsLiveBlock(l)) << "the refused list stays the host's";
                g_rec.Clear();
                SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(0, 1), 0);
                EXPECT_TRUE(!g_rec.notes.empty() && g_rec.notes.back().note.keyList == old);
                FreePoolList(l);
            } else {
                out = hit ? "list taken" : "not reached";
                EXPECT_EQ(count, 3) << "the new list must be attached";
                EXPECT_EQ(g_rec.notes.size(), 1u) << "one KBN_KEYSCHANGED for the handover";
                // The old descriptor went with the handover; its keys are the host's.
                for (void *v : oldValues)
                    g_pool.Free(v);
                FreeGlobalBlock(oldKeys);
            }
            DestroyWindow(kb);
            EXPECT_EQ(g_pool.live, 0);
            g_rec.Clear();
            return out;
        },
        outcomes);
    printf("handover: %s\n", outcomes.c_str());
}

// Keys inside the descriptor that the handover frees are copied out first:
// both blocks come before anything changes, or the handover is refused.
TEST_F(Faults, HandoverCopiesTheReplacedListsKeysWholeOrNotAtAll)
{
    std::string outcomes;
    EveryImportFailure(
        IsAllocation,
        [&](const Import &, ImportFailure &patch, int n) -> std::string {
            HWND kb = Create();
            static const DWORD frames[] = {0, 30, 60};
            KEYLIST *old = PoolList(100, frames, 3, true);
            SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(old));
            auto *l = static_cast<KEYLIST *>(GlobalBlock(sizeof(KEYLIST)));
            *l = *old;
            KEYENTRY *inlineKeys = old->keys;
            g_pool.ResetLog();
            g_rec.Clear();
            DebugCapture capture;
            bool hit = FailingNth(patch, n, [&] { SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(l)); });
            g_rec.Clear();
            SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(0, 1), 0);
            const KEYLIST *named = g_rec.notes.empty() ? nullptr : g_rec.notes.back().note.keyList;
            std::string out;
            if (hit) {
                out = "list refused";
                EXPECT_EQ(named, old) << "the old list must stay attached";
                EXPECT_EQ(l->keys, inlineKeys) << "the refused list is left as it was";
                EXPECT_EQ(g_pool.calls, 0) << "a refused handover calls no callback";
                EXPECT_EQ(capture.seen.size(), 1u) << "the refusal says why";
                FreeGlobalBlock(l);
            } else {
                out = "not reached";
                EXPECT_EQ(named, l);
                EXPECT_NE(l->keys, inlineKeys) << "the keys left the freed descriptor";
                EXPECT_EQ(Frames(l), (std::vector<DWORD>{0, 30, 60}));
                EXPECT_TRUE(capture.seen.empty());
            }
            DestroyWindow(kb);
            EXPECT_EQ(g_pool.live, 0);
            g_rec.Clear();
            return out;
        },
        outcomes);
    printf("handover copying keys: %s\n", outcomes.c_str());
}

struct EditCase {
    const char *name;
    int button;
    std::vector<DWORD> frames;  // the list before the edit, lastFrame 100, current frame 20
    DWORD changeMask;
};

// An edit that cannot get memory leaves the list as it was, sends its
// notification all the same, and leaves every button disabled until the
// next availability update.
TEST_F(Faults, EditsLeaveTheListAsItWasAndGreyTheButtons)
{
    const EditCase cases[] = {
        {"add", BTN_ADDKEY, {0, 50}, KBCM_ADDKEY},
        {"delete", BTN_DELKEY, {0, 20, 50}, KBCM_DELKEY},
    };
    std::string outcomes;
    for (const EditCase &c : cases) {
        // Resources are loaded only at creation.
        EveryImportFailure(
            [](const Import &im) { return im.creation != Expect::Refused || IsAllocation(im); },
            [&](const Import &im, ImportFailure &patch, int n) -> std::string {
                HWND kb = Create(n % 2 ? KBS_OPENEND : 0);
                std::vector<DWORD> f = c.frames;
                KEYLIST *l = PoolList(100, f.data(), static_cast<int>(f.size()), n % 3 == 0);
                SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(l));
                SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(1, 0), 20);
                KEYENTRY *keysBefore = l->keys;
                std::vector<void *> valuesBefore;
                for (LONG k = 0; k < l->keyCount; k++)
                    valuesBefore.push_back(l->keys[k].value);
                POINT at = ButtonCentre(kb, c.button);
                g_pool.ResetLog();
                g_rec.Clear();
                bool hit = FailingNth(patch, n, [&] { ClickAt(kb, at); });
                std::string out = "not reached";
                EXPECT_FALSE(g_rec.notes.empty()) << c.name << ": the notification is sent in every case";
                if (!g_rec.notes.empty()) {
                    EXPECT_EQ(g_rec.notes.back().code, KBN_KEYSCHANGED);
                    EXPECT_EQ(g_rec.notes.back().note.changeMask, c.changeMask);
                }
                if (hit && IsAllocation(im)) {
                    out = "list unchanged, buttons grey";
                    EXPECT_EQ(l->keyCount, static_cast<LONG>(c.frames.size()));
                    EXPECT_EQ(l->keys, keysBefore);
                    EXPECT_EQ(Frames(l), c.frames);
                    for (LONG k = 0; k < l->keyCount && k < static_cast<LONG>(valuesBefore.size()); k++)
                        EXPECT_EQ(l->keys[k].value, valuesBefore[k]);
                    EXPECT_EQ(g_pool.Count(KVP_CREATE) + g_pool.Count(KVP_DESTROY), 0)
                        << c.name << ": no value is made or destroyed";
                    // Every button is grey now: a click on previous frame does nothing ...
                    g_rec.Clear();
                    ClickAt(kb, ButtonCentre(kb, BTN_PREVFRAME));
                    EXPECT_TRUE(g_rec.notes.empty()) << c.name << ": previous frame still worked";
                    EXPECT_EQ(SendMessageA(kb, KBM_GETFRAME, 0, 0), 20);
                    // ... until a click on the track updates the buttons.
                    Geometry g = GeometryOf(kb, 100);
                    ClickAt(kb, POINT{g.FrameX(30), (g.trackTop + g.trackBottom) / 2});
                    g_rec.Clear();
                    ClickAt(kb, ButtonCentre(kb, BTN_PREVFRAME));
                    EXPECT_EQ(g_rec.notes.size(), 1u) << c.name << ": previous frame stayed grey";
                    EXPECT_EQ(SendMessageA(kb, KBM_GETFRAME, 0, 0), 29);
                } else {
                    out = hit ? "edited, drawing short" : out;
                    EXPECT_EQ(l->keyCount, static_cast<LONG>(c.frames.size()) + (c.button == BTN_ADDKEY ? 1 : -1))
                        << c.name << " with " << im.name << " failing at call " << n;
                }
                DestroyWindow(kb);
                EXPECT_EQ(g_pool.live, 0);
                g_rec.Clear();
                return out;
            },
            outcomes, std::string(c.name) + " ");
        if (HasFatalFailure())
            return;
    }
    printf("edits: %s\n", outcomes.c_str());
}

}  // namespace

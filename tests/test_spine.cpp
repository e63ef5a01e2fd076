// Creation, destruction and the ownership of a handed-over key list.
#include <gtest/gtest.h>

#include "testhost.h"

using namespace kbtest;

namespace {

// Each test runs on a fresh fixture: SetUp empties the shared recorder g_rec, and TearDown fails
// the test if the recorder noted a problem on the way. The parent is a member, so it exists before
// SetUp and goes after TearDown; what its own destruction causes is not checked here.
class Spine : public ::testing::Test {
protected:
    void SetUp() override { g_rec = Recorder{}; }
    void TearDown() override { EXPECT_EQ(g_rec.problems, ""); }
    Parent parent;
};

TEST_F(Spine, CreationWithoutCreationDataFails)
{
    // A window procedure called with a null creation record must refuse.
    WNDCLASSA wc{};
    ASSERT_TRUE(GetClassInfoA(nullptr, KEYBAR_CLASS, &wc));
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    ASSERT_NE(kb, nullptr);
    // The class procedure is called directly on a live window, because CreateWindowEx would supply
    // a creation record. -1 is the WM_CREATE result that makes Windows abandon a creation.
    EXPECT_EQ(CallWindowProcA(wc.lpfnWndProc, kb, WM_CREATE, 0, 0), -1);
    DestroyWindow(kb);
}

TEST_F(Spine, CreatesAndDestroysWithoutAList)
{
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    ASSERT_NE(kb, nullptr);
    EXPECT_NE(GetWindowLongPtrA(kb, GWLP_USERDATA), 0);
    EXPECT_EQ(SendMessageA(kb, KBM_GETFRAME, 0, 0), 0);
    EXPECT_TRUE(DestroyWindow(kb));
    EXPECT_TRUE(g_rec.calls.empty());
}

TEST_F(Spine, DestroyReleasesTheListWithEveryValueOnceInIndexOrder)
{
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    KEYLIST *list = MakeList(100, {0, 30, 60});
    KEYENTRY *keys = list->keys;
    // Copied before the handover: the destroy frees the keys block, after which only the addresses
    // may be compared.
    std::vector<void *> values{keys[0].value, keys[1].value, keys[2].value};
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(g_rec.live, 4) << "three keys and the work value";
    // The handover's first callback is the one that made the work value. Its slot is read now,
    // while the key bar lives and before Clear drops the recorded calls.
    void *work = g_rec.calls.at(0).slot ? *g_rec.calls.at(0).slot : nullptr;
    ASSERT_NE(work, nullptr);
    g_rec.Clear();

    DestroyWindow(kb);
    ASSERT_EQ(g_rec.calls.size(), 4u) << DescribeCalls(g_rec.calls);
    EXPECT_EQ(g_rec.calls[0].slotValue, work) << "the work value goes first";
    // Call 0 was the work value, so key i is at call i + 1: keys 0 to 2 are calls 1 to 3.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(g_rec.calls[i + 1].op, KVP_DESTROY);
        EXPECT_EQ(g_rec.calls[i + 1].slotValue, values[i]);
        EXPECT_EQ(g_rec.calls[i + 1].frame, 0u);
        EXPECT_EQ(g_rec.calls[i + 1].prev, nullptr);
        EXPECT_EQ(g_rec.calls[i + 1].next, nullptr);
    }
    EXPECT_EQ(g_rec.live, 0);
    EXPECT_FALSE(IsLiveBlock(list));
    EXPECT_FALSE(IsLiveBlock(keys));
}

TEST_F(Spine, DestroyOfAnInlineListFreesOnlyTheDescriptorAndSkipsNullValues)
{
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    KEYLIST *list = MakeList(100, {0, 50}, Storage::Inline);
    static_cast<TestValue *>(list->keys[1].value)->magic = kValueMagic;
    // Key 1's value is released through the recorder to keep the live count true: two values less
    // this one, plus the work value, leaves two for the two DESTROY calls.
    g_rec.FreeValue(static_cast<TestValue *>(list->keys[1].value));
    list->keys[1].value = nullptr;
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
    g_rec.Clear();
    DestroyWindow(kb);
    EXPECT_EQ(DescribeCalls(g_rec.calls), "DESTROY DESTROY") << "work value and key 0";
    EXPECT_EQ(g_rec.live, 0);
    EXPECT_FALSE(IsLiveBlock(list));
}

TEST_F(Spine, DetachGivesTheListBackAndDestroyThenTouchesNoList)
{
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    KEYLIST *list = MakeList(100, {0, 50});
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
    g_rec.Clear();
    EXPECT_EQ(SendMessageA(kb, KBM_DETACHKEYLIST, 0, 0), reinterpret_cast<LRESULT>(list));
    EXPECT_EQ(DescribeCalls(g_rec.calls), "DESTROY") << "only the work value";
    // A second detach finds no list: it returns 0 and the call count stays at 1.
    EXPECT_EQ(SendMessageA(kb, KBM_DETACHKEYLIST, 0, 0), 0);
    EXPECT_EQ(g_rec.calls.size(), 1u);

    // A list handed over after a detach stays the host's at destroy too.
    KEYLIST *second = MakeList(10, {0, 5}, Storage::Inline);
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(second));
    g_rec.Clear();
    DestroyWindow(kb);
    EXPECT_TRUE(g_rec.calls.empty()) << DescribeCalls(g_rec.calls);
    EXPECT_TRUE(IsLiveBlock(list));
    EXPECT_TRUE(IsLiveBlock(list->keys));
    EXPECT_TRUE(IsLiveBlock(second));
    // Two keys in each list make 4, and the work value of the second handover makes 5. This must
    // be counted before the lists are freed below.
    EXPECT_EQ(g_rec.live, 4 + 1) << "the four keys and the second work value are the host's";
    FreeListAsHost(list);
    FreeListAsHost(second);
}

TEST_F(Spine, DestroyWithoutARecordDoesNothing)
{
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    KEYLIST *list = MakeList(100, {0, 50});
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
    LONG_PTR record = GetWindowLongPtrA(kb, GWLP_USERDATA);
    SetWindowLongPtrA(kb, GWLP_USERDATA, 0);
    g_rec.Clear();
    // Sent by hand, not through DestroyWindow, so that the window survives and can get its record
    // back.
    EXPECT_EQ(SendMessageA(kb, WM_DESTROY, 0, 0), 0);
    EXPECT_TRUE(g_rec.calls.empty());
    // Without the record the real destroy would release nothing, and the live count below would
    // not reach 0.
    SetWindowLongPtrA(kb, GWLP_USERDATA, record);
    DestroyWindow(kb);
    EXPECT_EQ(g_rec.live, 0);
}

TEST_F(Spine, StyleChangesTakeEffectAtTheNextMessage)
{
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    EXPECT_EQ(LayoutRects(kb).size(), 10u);
    SetWindowLongA(kb, GWL_STYLE, GetWindowLongA(kb, GWL_STYLE) | KBS_OPENEND);
    EXPECT_EQ(LayoutRects(kb).size(), 9u);
    // The styles add up, since each call ORs into the current one: 10 rectangles, 9 without the
    // open end's, then 7 without the two move buttons.
    SetWindowLongA(kb, GWL_STYLE, GetWindowLongA(kb, GWL_STYLE) | KBS_NOMOVEBUTTONS);
    EXPECT_EQ(LayoutRects(kb).size(), 7u);
    DestroyWindow(kb);
}

TEST_F(Spine, ADoubleClickMessageGoesToDefaultProcessing)
{
    HWND kb = parent.CreateKeyBar(0, 300, 50);
    KEYLIST *list = MakeList(100, {0, 50});
    SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
    g_rec.Clear();
    // On next frame: were it taken as a press, the release would step the frame.
    SendMessageA(kb, WM_LBUTTONDBLCLK, MK_LBUTTON, Point(290, 20));
    SendMessageA(kb, WM_LBUTTONUP, 0, Point(290, 20));
    EXPECT_TRUE(g_rec.notes.empty());
    EXPECT_EQ(SendMessageA(kb, KBM_GETFRAME, 0, 0), 0);
    DestroyWindow(kb);
}

}  // namespace

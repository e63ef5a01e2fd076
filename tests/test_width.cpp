// What the pointer width changes at the host's edge, and what it does not:
// numbers travel in the low 32 bits of lParam and come back zero-extended
// from their unsigned 32-bit type, pointers travel at full width, and the
// size hint writes two 32-bit LONGs in either width.
#include "kbprobe.h"

#include <cstdint>

using namespace kbprobe;

namespace {

class Width : public ProbeTest {
protected:
    HWND Bar()
    {
        HWND kb = parent.CreateKeyBar(0, 300, 50);
        EXPECT_NE(kb, nullptr);
        log.Audit(kb);
        return kb;
    }
};

// lParam of a number, built from its two 32-bit halves (the high one is lost in 32 bits).
LPARAM Halves(std::uint32_t high, std::uint32_t low)
{
#ifdef _WIN64
    return static_cast<LPARAM>((static_cast<std::uint64_t>(high) << 32) | low);
#else
    (void)high;
    return static_cast<LPARAM>(low);
#endif
}

TEST_F(Width, ButtonStateTestsTheLow32BitsOfLParam)
{
    struct Case {
        std::uint32_t high, low;
        bool greys;
    };
    const Case cases[] = {
        {0, 0, true},           {0, 1, false}, {0, 0xFFFFFFFFu, false},
        {1, 0, true},  // 64 bits: nonzero lParam, zero low half
        {0xFFFFFFFFu, 0, true}, {1, 1, false},
    };
    HWND kb = Bar();
    KEYLIST *list = MakeList(100, {0, 50, 100});
    HandOver(kb, list);
    for (const Case &c : cases) {
        SetFrame(kb, 50, true);
        ASSERT_EQ(States(kb), "111101111");
        SendMessageA(kb, KBM_SETBUTTONSTATE, 1u << BTN_ADDKEY | 1u << BTN_DELKEY, Halves(c.high, c.low));
        EXPECT_EQ(States(kb), c.greys ? "111100111" : "111101111")
            << std::hex << "lParam halves " << c.high << ":" << c.low;
    }
    DestroyWindow(kb);
}

TEST_F(Width, FramesComeBackZeroExtendedAndGoInByTheLow32Bits)
{
    constexpr DWORD kLast = 4000000000u;
    constexpr DWORD kHigh = 3000000000u;  // above 2^31
    HWND kb = Bar();
    HandOver(kb, MakeList(kLast, {0, 2000000000u, kLast}));

    SendMessageA(kb, KBM_SETFRAME, 0, static_cast<LPARAM>(kHigh));
    LRESULT got = SendMessageA(kb, KBM_GETFRAME, 0, 0);
    LRESULT old = SendMessageA(kb, KBM_SETFRAME, 0, Halves(0xFFFFFFFFu, 7));
    EXPECT_EQ(static_cast<DWORD>(got), kHigh) << "a host reads the result as a DWORD in either width";
    EXPECT_EQ(static_cast<DWORD>(old), kHigh);
#ifdef _WIN64
    EXPECT_EQ(got, static_cast<LRESULT>(kHigh)) << "zero-extended: positive";
    EXPECT_EQ(old, static_cast<LRESULT>(kHigh));
#else
    EXPECT_LT(got, 0) << "an LRESULT of 32 bits shows it as negative";
#endif
    EXPECT_EQ(GetFrame(kb), 7u) << "the high half of lParam is not part of the frame";

    SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(0, 1), static_cast<LPARAM>(kHigh));
    ASSERT_FALSE(g_rec.notes.empty());
    EXPECT_EQ(g_rec.notes.back().note.frame, kHigh);
    DestroyWindow(kb);
}

TEST_F(Width, PointersTravelAtFullWidth)
{
    HWND kb = Bar();
    KEYLIST *list = MakeList(100, {0, 50});
    HandOver(kb, list);
    SetFrame(kb, 50, false, true);
    ASSERT_FALSE(g_rec.notes.empty());
    const Notification &n = g_rec.notes.back();
    EXPECT_EQ(n.note.keyList, list);
    EXPECT_EQ(n.note.value, list->keys[1].value);
    EXPECT_EQ(reinterpret_cast<KEYLIST *>(SendMessageA(kb, KBM_DETACHKEYLIST, 0, 0)), list);
    DestroyWindow(kb);
    FreeListAsHost(list);
    EXPECT_EQ(g_rec.live, 0);
}

TEST_F(Width, SizeHintWritesTwo32BitLongs)
{
    HWND kb = Bar();
    LONG hint[4] = {-1, -1, -1, -1};
    SendMessageA(kb, KBM_GETSIZEHINT, 0, reinterpret_cast<LPARAM>(hint));
    EXPECT_EQ(hint[0], 25);
    EXPECT_EQ(hint[1], 25);
    EXPECT_EQ(hint[2], -1) << "nothing beyond the two LONGs";
    EXPECT_EQ(hint[3], -1);
    DestroyWindow(kb);
}

}  // namespace

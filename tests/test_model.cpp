// Frames and pixels: the scale, the marker positions, the frame under the
// pointer, the key marker a press hits, and the key navigation.
#include "kbprobe.h"

#include <cfloat>
#include <cstring>

using namespace kbprobe;

namespace {

// Width 199 gives a 150-pixel track (24 to 174), width 149 a 100-pixel one.
constexpr int kWide = 199;
constexpr int kUnit = 149;

class Model : public ProbeTest {
protected:
    HWND Bar(int w, int h = 50, DWORD style = 0)
    {
        HWND kb = parent.CreateKeyBar(style, w, h);
        EXPECT_NE(kb, nullptr);
        log.Audit(kb);
        return kb;
    }
    static RECT Strip(HWND kb) { return State(kb)->rcStrip; }
    static RECT Track(HWND kb) { return State(kb)->rcTrack; }
};

TEST_F(Model, ScaleIsTheTrackWidthOverLastFrameRoundedToAFloat)
{
    struct {
        int w;
        DWORD last;
        float scale;
    } cases[] = {
        {kWide, 100, 1.5f},
        {kWide, 7, static_cast<float>(150.0 / 7)},
        {kWide, 1, 150.0f},
        {kWide, 0, 0.0f},
        {300, 1000, static_cast<float>(251.0 / 1000)},
        {kWide, 0x80000000u, static_cast<float>(150.0 / -2147483648.0)},  // lastFrame as signed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " / " + std::to_string(c.last));
        HWND kb = Bar(c.w);
        HandOver(kb, MakeList(c.last, {0}));
        float got = State(kb)->pxPerFrame;
        EXPECT_EQ(std::memcmp(&got, &c.scale, sizeof got), 0) << got << " != " << c.scale;
        DestroyWindow(kb);
    }
}

// A 150-pixel track over 100 frames: 1.5 pixels a frame, halves rounded up.
TEST_F(Model, MarkersSitAtTheRoundedOffsetOfTheirFrame)
{
    struct {
        DWORD frame;
        int dx;
        int hit;
    } cases[] = {
        // MarkerX(1) = strip.left - 4: its columns run from strip.left - 3 to strip.left + 6.
        {1, 6, 1},
        {1, 7, -1},
        // MarkerX(3) = strip.left - 1: columns strip.left to strip.left + 9.
        {3, 9, 1},
        {3, 10, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("frame " + std::to_string(c.frame) + " at strip.left + " + std::to_string(c.dx));
        HWND kb = Bar(kWide);
        HandOver(kb, MakeList(100, {0, c.frame}));
        RECT strip = Strip(kb);
        ASSERT_EQ(strip.left, 25);
        log.Clear();
        Press(kb, strip.left + c.dx, strip.top + 5);
        if (c.hit < 0) {
            EXPECT_EQ(log.Joined(), "") << "no marker there";
        } else {
            EXPECT_EQ(log.Joined(), "CHANGED f=" + std::to_string(c.frame) + " k=1 m=0x8");
        }
        Release(kb, strip.left + c.dx, strip.top + 5);
        DestroyWindow(kb);
    }
}

// A host may leave the FPU rounding, or on x87 its precision, set as it
// likes (Direct3D sets single precision): every marker still sits at the
// truncation of its offset as the unit computes it, negative scales too.
TEST_F(Model, MarkerOffsetsAreTruncatedWhateverTheHostsFloatingPointMode)
{
    struct {
        unsigned control;
        const char *name;
    } modes[] = {
        {_RC_NEAR, "nearest"},
        {_RC_UP, "up"},
        {_RC_DOWN, "down"},
        {_RC_CHOP, "toward zero"},
#if defined(__i386__) || defined(_M_IX86)
        {_RC_NEAR | _PC_24, "nearest, 24-bit precision"},
        {_RC_UP | _PC_53, "up, 53-bit precision"},
#endif
    };
    struct {
        DWORD last;
        std::vector<DWORD> frames;
    } lists[] = {
        {100, {0, 1, 2, 3, 7, 33, 99, 100}},                        // 1.5 a frame: whole and half offsets
        {7, {0, 1, 2, 3, 4, 5, 6, 7}},                              // 150 / 7
        {0x80000000u, {0, 0x40000000u, 0x40000001u, 0x7FFFFFFFu}},  // a negative scale
        {0xFFFFFFF0u, {0, 0x80000000u, 0xFFFFFFF0u}},               // frames above 2^31
    };
    const unsigned saved = _controlfp(0, 0);
    for (const auto &m : modes) {
        for (const auto &l : lists) {
            SCOPED_TRACE(std::string(m.name) + ", lastFrame " + std::to_string(l.last));
            HWND kb = Bar(kWide);
            _controlfp(m.control, _MCW_RC | (m.control & _MCW_PC ? _MCW_PC : 0));
            HandOver(kb, MakeList(l.last, l.frames));
            const KEYBARSTATE *st = State(kb);
            for (size_t i = 1; i < l.frames.size(); i++) {
                double r = static_cast<double>(l.frames[i]) * st->pxPerFrame + 0.5;
                r = r > 1 << 30 ? 1 << 30 : r < -(1 << 30) ? -(1 << 30) : r;  // far off any screen
                LONG want = static_cast<LONG>(r) + Strip(kb).left - 6;
                EXPECT_EQ(st->keyX[i], want) << "key " << i << " at frame " << l.frames[i];
            }
            _controlfp(saved, _MCW_RC | (m.control & _MCW_PC ? _MCW_PC : 0));
            DestroyWindow(kb);
        }
    }
}

TEST_F(Model, APixelMapsToTheNearestFrameHalvesUp)
{
    HWND kb = Bar(kWide);
    HandOver(kb, MakeList(100, {0, 50}));
    RECT track = Track(kb);
    ASSERT_EQ(track.right - track.left, 150);
    struct {
        int dx;
        DWORD frame;
    } cases[] = {
        {1, 1}, {2, 1}, {3, 2}, {0, 0}, {-1, 0}, {-6, 0}, {149, 99}, {150, 100}, {155, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("track.left + " + std::to_string(c.dx));
        SetFrame(kb, 40, true);
        log.Clear();
        Click(kb, track.left + c.dx, track.top + 2);
        EXPECT_EQ(GetFrame(kb), c.frame);
        ASSERT_EQ(g_rec.notes.size(), 1u) << log.Joined();
        EXPECT_EQ(g_rec.notes[0].code, KBN_CHANGED);
        EXPECT_EQ(g_rec.notes[0].note.frame, c.frame);
        EXPECT_EQ(g_rec.notes[0].note.changeMask, 0u) << "a track click is no action";
    }
    DestroyWindow(kb);
}

// The click rule, on a 100-pixel track over 100 frames: the marker of
// frame f has its left edge at strip.left - 6 + f = f + 19.
struct HitCase {
    const char *name;
    int h;
    DWORD lastFrame;
    std::vector<DWORD> frames;
    DWORD start;  // the current frame before the press
    int x, dy;    // dy from rcStrip.top
    LONG hit;
};

const HitCase kHits[] = {
    {"LeftEdgeColumnMisses", 50, 100, {0, 50}, 100, 69, 5, -1},
    {"FirstColumnHits", 50, 100, {0, 50}, 100, 70, 5, 1},
    {"TenthColumnHits", 50, 100, {0, 50}, 100, 79, 5, 1},
    {"EleventhColumnMisses", 50, 100, {0, 50}, 100, 80, 5, -1},
    {"TopOfTheBandHits", 50, 100, {0, 50}, 100, 74, 0, 1},
    {"AboveTheBandMisses", 50, 100, {0, 50}, 100, 74, -1, -1},
    {"BottomOfTheBandHits", 50, 100, {0, 50}, 100, 74, 11, 1},
    {"BelowTheBandMisses", 50, 100, {0, 50}, 100, 74, 12, -1},
    {"SmallBottomOfTheBandHits", 38, 100, {0, 50}, 100, 74, 11, 1},
    {"SmallBelowTheBandMisses", 38, 100, {0, 50}, 100, 74, 12, -1},
    {"EqualDistancesGoToTheLowerIndex", 50, 100, {0, 50, 52}, 100, 75, 5, 1},
    {"TheNearestCentreWins", 50, 100, {0, 50, 52}, 100, 76, 5, 2},
    {"OnlyTheFirstFiveCandidatesCount", 50, 100, {0, 40, 41, 42, 43, 44, 45}, 100, 69, 5, 5},
    {"MarkersOnOneSpotGiveTheFirstKey", 50, 10000, {0, 1, 2, 3, 4, 5}, 3, 24, 5, 0},
    {"KeyZeroStandsAtFrameZero", 50, 100, {20, 50}, 100, 24, 5, 0},
    {"KeyZeroIsNotAtItsOwnFrame", 50, 100, {20, 50}, 100, 44, 5, -1},
};

TEST_F(Model, APressHitsTheNearestOfTheFirstFiveMarkersUnderIt)
{
    for (const HitCase &c : kHits) {
        SCOPED_TRACE(c.name);
        HWND kb = Bar(kUnit, c.h);
        KEYLIST *list = MakeList(c.lastFrame, c.frames);
        HandOver(kb, list);
        ASSERT_EQ(State(kb)->isSmall, c.h < 43);
        ASSERT_EQ(Strip(kb).left, 25);
        SetFrame(kb, c.start, true);
        int y = Strip(kb).top + c.dy;
        log.Clear();
        Press(kb, c.x, y);
        if (c.hit < 0) {
            EXPECT_EQ(log.Joined(), "");
            EXPECT_EQ(GetFrame(kb), c.start);
            EXPECT_EQ(State(kb)->curKey, -1);
            Release(kb, c.x, y);
            EXPECT_EQ(log.Joined(), "") << "a missed press captures nothing";
        } else {
            DWORD f = list->keys[c.hit].frame;
            const char *mask = c.start < f ? "0x8" : "0x4";
            std::string press = "CHANGED f=" + std::to_string(f) + " k=" + std::to_string(c.hit) + " m=" + mask;
            EXPECT_EQ(log.Joined(), press);
            EXPECT_EQ(GetFrame(kb), f);
            Release(kb, c.x, y);
            EXPECT_EQ(log.Joined(),
                      press + " | CHANGED f=" + std::to_string(f) + " k=" + std::to_string(c.hit) + " m=0x0");
        }
        DestroyWindow(kb);
    }
}

// Previous key and next key go to the neighbours of the current frame, and
// are offered only while there is one.
TEST_F(Model, KeyNavigationGoesToTheNeighboursOfTheFrame)
{
    struct Step {
        int button;
        const char *events;
        DWORD frame;
    };
    const Step steps[] = {
        {BTN_NEXTKEY, "CHANGED f=60 k=2 m=0x8", 60}, {BTN_NEXTKEY, "", 60}, {BTN_PREVKEY, "CHANGED f=30 k=1 m=0x4", 30},
        {BTN_PREVKEY, "CHANGED f=0 k=0 m=0x4", 0},   {BTN_PREVKEY, "", 0},  {BTN_NEXTKEY, "CHANGED f=30 k=1 m=0x8", 30},
    };
    for (DWORD style : {0L, KBS_OPENEND}) {
        SCOPED_TRACE(style);
        HWND kb = Bar(300, 50, style);
        HandOver(kb, MakeList(100, {0, 30, 60}));
        SetFrame(kb, 45, true);
        for (const Step &s : steps) {
            log.Clear();
            ClickButton(kb, s.button);
            EXPECT_EQ(log.Joined(), s.events);
            EXPECT_EQ(GetFrame(kb), s.frame);
        }
        // From a frame the host set beyond the end, the last key is the previous one.
        SetFrame(kb, 150, true);
        log.Clear();
        ClickButton(kb, BTN_PREVKEY);
        EXPECT_EQ(log.Joined(), "CHANGED f=60 k=2 m=0x4");
        DestroyWindow(kb);
    }
}

}  // namespace

// The fixture of the tests that press and drag on a key bar: a parent, a
// fresh recorder, and at the end no misuse seen and the cursor free again.
#pragma once

#include <gtest/gtest.h>

#include "testhost.h"

namespace kbtest {

class PressFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_rec = Recorder{};
        // A press takes the focus from the parent, and a drag moves the real cursor.
        g_rec.parentLeftOut = FocusAndCursorTraffic();
    }
    void TearDown() override
    {
        g_rec.onNotify = nullptr;
        EXPECT_EQ(g_rec.problems, "");
        EXPECT_TRUE(ClipIsFree());
    }

    Parent parent;
    KEYLIST *list = nullptr;  // the list handed over last
};

}  // namespace kbtest

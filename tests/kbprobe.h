// Helpers of the key model and host message tests: one ordered record of
// callback calls and notifications, an audit of every pointer the callback
// receives, and white-box reads of the instance record.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testhost.h"
#include "../src/core/keybar_int.h"

namespace kbprobe {

using namespace kbtest;

inline KEYBARSTATE *State(HWND kb)
{
    return reinterpret_cast<KEYBARSTATE *>(GetWindowLongPtrA(kb, GWLP_USERDATA));
}

// The button states as a string of 0 and 1, by index.
inline std::string States(HWND kb, int n = kButtonCount)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += State(kb)->btnState[i] > 0 ? '1' : '0';
    return s;
}

inline LRESULT HandOver(HWND kb, KEYLIST *list)
{
    return SendMessageA(kb, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
}

inline DWORD SetFrame(HWND kb, DWORD frame, bool redraw, bool notify = false)
{
    return static_cast<DWORD>(SendMessageA(kb, KBM_SETFRAME, MAKEWPARAM(redraw ? 1 : 0, notify ? 1 : 0), frame));
}

inline DWORD GetFrame(HWND kb)
{
    return static_cast<DWORD>(SendMessageA(kb, KBM_GETFRAME, 0, 0));
}

// A click in the middle of button i, as the user makes it.
inline void ClickButton(HWND kb, int i)
{
    std::vector<RECT> rc = LayoutRects(kb);
    ASSERT_LT(static_cast<size_t>(i) + 1, rc.size()) << "button " << i << " is not shown";
    POINT c = Centre(rc[i]);
    Click(kb, c.x, c.y);
}

inline void Press(HWND kb, int x, int y)
{
    SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y));
}

inline void Release(HWND kb, int x, int y)
{
    SendMessageA(kb, WM_LBUTTONUP, 0, Point(x, y));
}

inline std::string Text(const Call &c)
{
    char buf[96];
    switch (c.op) {
    case KVP_INTERPOLATE:
        snprintf(buf, sizeof buf, "INTERPOLATE(%lu, %lu..%lu)", static_cast<unsigned long>(c.frame),
                 static_cast<unsigned long>(c.prevFrame), static_cast<unsigned long>(c.nextFrame));
        return buf;
    case KVP_CREATE:
        return "CREATE";
    case KVP_DESTROY:
        return "DESTROY";
    }
    return "?";
}

inline bool Within(const KEYLIST *list, const void *p, size_t offset)
{
    if (!list || !list->keys || list->keyCount <= 0 || !p)
        return false;
    auto *b = reinterpret_cast<const BYTE *>(list->keys);
    auto *q = static_cast<const BYTE *>(p);
    return q >= b && q < b + static_cast<size_t>(list->keyCount) * sizeof(KEYENTRY) &&
           static_cast<size_t>(q - b) % sizeof(KEYENTRY) == offset;
}

// What the host saw, in order: "CREATE", "INTERPOLATE(20, 0..50)",
// "KEYSCHANGED f=20 k=-1 m=0x1", and any other message to the parent by
// name ("WM_KILLFOCUS"), ... With a window to audit, every pointer
// the callback receives must lie in that key bar's key array of the moment,
// or be its work value's slot or its record's value slot; a key created for
// an add is made in the array that is installed right after, so its slot is
// checked by Settle() once the action is over.
class EventLog {
public:
    void Attach(HWND audited = nullptr)
    {
        audited_ = audited;
        g_rec.onCall = [this](const Call &c) { OnCall(c); };
        g_rec.onNotify = [this](const Notification &n) {
            events.push_back(Describe(n));
            if (onNotify)
                onNotify(n);
        };
        g_rec.onParentMessage = [this](const ParentMessage &m) {
            std::string text = Describe(m);
            if (!text.empty())
                events.push_back(text);
        };
    }
    void Audit(HWND kb) { audited_ = kb; }
    void Clear()
    {
        events.clear();
        g_rec.Clear();
    }
    std::string Joined() const
    {
        std::string s;
        for (const std::string &e : events)
            s += (s.empty() ? "" : " | ") + e;
        return s;
    }
    // Checks the slots of the creates made during an add against the array now attached.
    void Settle()
    {
        if (!audited_ || !IsWindow(audited_))
            return;
        KEYBARSTATE *st = State(audited_);
        for (const PendingCreate &c : pendingCreates_) {
            // An add that a handover or detach from the callback dropped installs nothing.
            if (st->reentry.listSerial == c.serial && !Within(st->keyList, c.slot, offsetof(KEYENTRY, value)))
                violations += "create slot outside the key array; ";
        }
        pendingCreates_.clear();
    }

    std::vector<std::string> events;
    std::string violations;
    std::function<void(const Call &)> onCall;
    std::function<void(const Notification &)> onNotify;

private:
    void OnCall(const Call &c)
    {
        events.push_back(Text(c));
        if (audited_ && IsWindow(audited_))
            Check(c);
        if (onCall)
            onCall(c);
    }
    void Check(const Call &c)
    {
        KEYBARSTATE *st = State(audited_);
        if (!st)
            return;
        const KEYLIST *list = st->keyList;
        bool ownSlot = c.slot == &st->workValue || c.slot == &st->note.value;
        bool slotInArray = Within(list, c.slot, offsetof(KEYENTRY, value));
        if (c.op == KVP_CREATE && !ownSlot && !slotInArray) {
            pendingCreates_.push_back({c.slot, st->reentry.listSerial});
        } else if (!ownSlot && !slotInArray) {
            violations += Text(c) + ": slot outside the key array; ";
        }
        if (c.op == KVP_INTERPOLATE) {
            if (!Within(list, c.prev, 0))
                violations += Text(c) + ": prev outside the key array; ";
            if (!Within(list, c.next, 0))
                violations += Text(c) + ": next outside the key array; ";
        } else if (c.prev || c.next || c.frame != 0) {
            violations += Text(c) + ": keys or frame given; ";
        }
    }

    struct PendingCreate {
        void **slot;
        DWORD serial;
    };
    HWND audited_ = nullptr;
    std::vector<PendingCreate> pendingCreates_;
};

// The test values of a list, by index.
inline std::vector<void *> Values(const KEYLIST *list)
{
    std::vector<void *> v;
    if (list && list->keys)
        for (LONG i = 0; i < list->keyCount; i++)
            v.push_back(list->keys[i].value);
    return v;
}

inline double X(const void *value)
{
    return value ? static_cast<const TestValue *>(value)->x : -1;
}

// A parent, a fresh recorder and the audit of every callback, checked at the end.
class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_rec = Recorder{};
        // A press takes the focus from the parent and a destroy gives it back.
        g_rec.parentLeftOut = FocusAndCursorTraffic();
        log.Attach();
    }
    void TearDown() override
    {
        g_rec.onCall = nullptr;
        g_rec.onNotify = nullptr;
        g_rec.onParentMessage = nullptr;
        EXPECT_EQ(g_rec.problems, "");
        EXPECT_EQ(log.violations, "");
    }
    Parent parent;
    EventLog log;
};

}  // namespace kbprobe

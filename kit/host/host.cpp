// A host in C++ with keybar.hpp: a typed value, lists built in one call, the
// notifications read into copies, an add by a click, Copy and Paste watched,
// and the list taken back and released. Prints "ok".
#include <cstdio>
#include <string>
#include <vector>

#include <keybar.hpp>

struct Point {
    double x, y;
};

// Raised only by a successful Create and lowered by Destroy, so zero at the end of main shows that
// every value was given back.
static int g_live;

// Supplies the value handling for PointKeys: the list's own values and those the key bar asks for
// through the callback pass through these three functions, which keeps g_live complete.
template <> struct keybar::ValueOps<Point> {
    static Point *Create()
    {
        // The nothrow form gives null when memory runs out, and such a value is not counted.
        Point *p = new (std::nothrow) Point{};
        if (p)
            g_live++;
        return p;
    }
    static void Destroy(Point *p)
    {
        delete p;
        g_live--;
    }
    static void Interpolate(Point &out, const Point &a, const Point &b, double t)
    {
        // Linear in both coordinates: halfway (t = 0.5) from (0, 0) to (10, 20) gives (5, 10).
        out.x = a.x + (b.x - a.x) * t;
        out.y = a.y + (b.y - a.y) * t;
    }
};
using PointKeys = keybar::Values<Point>;

static std::vector<keybar::Notification> g_notes;
// Holds bare pointers, so a name pushed here must outlive the checks in main; the hook pushes
// string literals.
static std::vector<const char *> g_events;  // notifications and menu hooks, in order
static int g_failures;

// Counts a failure and carries on, so main adds a plain if wherever later code depends on the
// condition.
#define CHECK(cond)                                                             \
    do {                                                                        \
        if (!(cond)) {                                                          \
            std::printf("kit host (C++): FAIL line %d: %s\n", __LINE__, #cond); \
            g_failures++;                                                       \
        }                                                                       \
    } while (0)

static LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    keybar::Notification n;
    // 100 is the child id given to the key bar in main; everything else goes to the default
    // procedure.
    if (msg == WM_COMMAND && LOWORD(wParam) == 100 && keybar::ReadNotification(wParam, lParam, &n)) {
        g_notes.push_back(n);
        g_events.push_back(keybar::CodeName(n.code));
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

static void OnMenu(HWND, WORD command, bool done)
{
    // Shares g_events with ParentProc, so the order of hook calls and notifications can be
    // compared. A command other than IDM_COPY is recorded as paste.
    g_events.push_back(command == IDM_COPY ? (done ? "copy done" : "copy") : (done ? "paste done" : "paste"));
}

static bool Near(double a, double b)
{
    return a - b < 1e-9 && b - a < 1e-9;
}

int main()
{
    TovexEntry();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KitHostCpp";
    RegisterClassA(&wc);
    HWND parent = CreateWindowA("KitHostCpp", "kit host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 120, nullptr, nullptr,
                                wc.hInstance, nullptr);
    HWND bar = CreateWindowA(KEYBAR_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 50, parent,
                             reinterpret_cast<HMENU>(100), wc.hInstance, nullptr);
    ShowWindow(parent, SW_SHOWNOACTIVATE);
    CHECK(bar != nullptr);
    if (!bar)
        return 1;
    CHECK(keybar::WatchMenuCommands(bar, OnMenu));

    // Three values are created here, before the key bar has any, hence the count of 3.
    KEYLIST *list = PointKeys::MakeList(100, {{0, {0, 0}}, {50, {10, 20}}, {100, {20, 0}}}, keybar::Storage::Separate);
    CHECK(list && !keybar::IsInline(list) && g_live == 3);
    if (!list)
        return 1;
    keybar::SetKeyList(bar, list);
    CHECK(g_notes.size() == 1 && g_notes[0].code == KBN_KEYSCHANGED && g_notes[0].note.keyIndex == 0);

    // Frame 25 lies between the keys at 0 and 50, so no key is current (-1) and the value is
    // interpolated.
    CHECK(keybar::SetFrame(bar, 25) == 0);
    CHECK(g_notes.size() == 2 && g_notes[1].code == KBN_CHANGED && g_notes[1].note.keyIndex == -1);
    const Point *at25 = PointKeys::Of(g_notes[1].note);
    CHECK(at25 && Near(at25->x, 5) && Near(at25->y, 10));

    // A click on add key, as mouse messages: the new key gets its value from
    // the callback, interpolated between its neighbours.
    RECT rects[10];
    int shown = keybar::GetLayout(bar, rects);
    CHECK(shown == 9);
    POINT add = {(rects[BTN_ADDKEY].left + rects[BTN_ADDKEY].right) / 2,
                 (rects[BTN_ADDKEY].top + rects[BTN_ADDKEY].bottom) / 2};
    SendMessageA(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(add.x, add.y));
    SendMessageA(bar, WM_LBUTTONUP, 0, MAKELPARAM(add.x, add.y));
    // The frames are now 0, 25, 50 and 100, which puts the new key at index 1.
    CHECK(list->keyCount == 4 && keybar::FindKey(list, 25) == 1);
    if (keybar::FindKey(list, 25) == 1) {
        const Point *added = PointKeys::Of(list->keys[1].value);
        CHECK(added && Near(added->x, 5) && Near(added->y, 10));
    }
    CHECK(g_notes.back().code == KBN_KEYSCHANGED && g_notes.back().note.changeMask == KBCM_ADDKEY);

    Point sampled{};
    // Frame 75 is halfway between (10, 20) at 50 and (20, 0) at 100, hence (15, 10).
    CHECK(PointKeys::Sample(list, 75, sampled) && Near(sampled.x, 15) && Near(sampled.y, 10));

    // Copy and Paste as the menu sends them: Paste's KBN_KEYSCHANGED arrives
    // between the two calls of the hook.
    g_events.clear();
    SendMessageA(bar, WM_COMMAND, IDM_COPY, 0);
    SendMessageA(bar, WM_COMMAND, IDM_PASTE, 0);
    CHECK(g_events.size() == 5);
    // A failed CHECK does not stop the program, so this keeps the indexing within the vector.
    if (g_events.size() == 5) {
        const char *want[5] = {"copy", "copy done", "paste", "KEYSCHANGED", "paste done"};
        for (int i = 0; i < 5; i++)
            CHECK(std::string(g_events[i]) == want[i]);
    }

    // The list must be taken back before it is released and before the window goes; a second
    // detach finds none and returns null.
    keybar::ReleaseList(keybar::DetachKeyList(bar));
    CHECK(keybar::DetachKeyList(bar) == nullptr);
    DestroyWindow(bar);
    DestroyWindow(parent);
    CHECK(g_live == 0);

    if (g_failures)
        return 1;
    std::printf("kit host (C++): ok\n");
    return 0;
}

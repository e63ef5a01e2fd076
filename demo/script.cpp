// --script: a short session of real input (SendInput from a thread of the
// demo), checked step by step, then a screenshot of the window as a PNG.
#include "demo.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "capture.h"
#include "png.h"

static ScriptOptions g_opt;
static int g_failures;

int ScriptFailures()
{
    return g_failures;
}

// ---- the main thread runs the checks: the key bars and lists are its own ------------

LRESULT HandleRunOnMain(LPARAM lParam)
{
    auto *f = reinterpret_cast<const std::function<bool()> *>(lParam);
    return (*f)() ? 1 : 0;
}

bool RunOnMain(const std::function<bool()> &f)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(g_main, WM_APP_RUN, 0, reinterpret_cast<LPARAM>(&f), SMTO_NORMAL, 10000, &result))
        return false;
    return result != 0;
}

static bool WaitFor(const std::function<bool()> &cond, DWORD ms = 5000)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (RunOnMain(cond))
            return true;
        if (GetTickCount() - start > ms)
            return false;
        Sleep(20);
    }
}

static void Say(const char *fmt, const char *what, bool ok)
{
    printf(fmt, ok ? "ok  " : "FAIL", what);
    fflush(stdout);
    if (!ok)
        g_failures++;
    RunOnMain([&] {
        Log("      script: %s %s", ok ? "ok  " : "FAIL", what);
        return true;
    });
}

static bool Check(bool ok, const char *what)
{
    Say("demo script: %s %s\n", what, ok);
    return ok;
}

// ---- real input ---------------------------------------------------------------------

static void SendMouse(DWORD flags, int x = 0, int y = 0)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    if (flags & MOUSEEVENTF_ABSOLUTE) {
        int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        // The middle of the pixel, so that either rounding lands on it.
        in.mi.dx = static_cast<LONG>((static_cast<LONGLONG>(x) * 65536 + 32768) / w);
        in.mi.dy = static_cast<LONG>((static_cast<LONGLONG>(y) * 65536 + 32768) / h);
    }
    SendInput(1, &in, sizeof in);
}

static void MoveTo(POINT screen)
{
    SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, screen.x, screen.y);
    Sleep(30);
}

static void Key(WORD vk)
{
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof in[0]);
    Sleep(30);
}

static void CtrlKey(WORD vk)
{
    INPUT in[4] = {};
    for (INPUT &i : in)
        i.type = INPUT_KEYBOARD;
    in[0].ki.wVk = VK_CONTROL;
    in[1].ki.wVk = vk;
    in[2].ki.wVk = vk;
    in[2].ki.dwFlags = KEYEVENTF_KEYUP;
    in[3].ki.wVk = VK_CONTROL;
    in[3].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(4, in, sizeof in[0]);
    Sleep(30);
}

static POINT ScreenPoint(HWND hwnd, POINT client)
{
    ClientToScreen(hwnd, &client);
    return client;
}

static void Click(HWND hwnd, POINT client)
{
    MoveTo(ScreenPoint(hwnd, client));
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    Sleep(40);
    SendMouse(MOUSEEVENTF_LEFTUP);
    Sleep(40);
}

// ---- what the script reads, on the main thread ------------------------------------------

struct BarView {
    DWORD frame = 0;
    LONG keyCount = 0;
    std::vector<DWORD> frames;
    RECT rects[10] = {};
    int buttons = 0;
};

static BarView View(int index)
{
    BarView v;
    RunOnMain([&] {
        Bar &b = g_bars[index];
        v.frame = keybar::GetFrame(b.hwnd);
        if (b.list && b.list->keys) {
            v.keyCount = b.list->keyCount;
            for (LONG i = 0; i < b.list->keyCount; i++)
                v.frames.push_back(b.list->keys[i].frame);
        }
        v.buttons = keybar::GetLayout(b.hwnd, v.rects);
        return true;
    });
    return v;
}

static POINT Centre(const RECT &rc)
{
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// The scale of the key bars at the screen's DPI, in quarters: 1, 1.25, 1.5,
// 2 or 3 (the demo's bars are sized for the DPI, so the largest one fits).
static int ScaleQuarters()
{
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi >= 288 ? 12 : dpi >= 192 ? 8 : dpi >= 144 ? 6 : dpi >= 120 ? 5 : 4;
}

// The middle of the marker of a key at `frame`: the track runs from 9 pixels
// inside the slider's outline on either side, and the key strip lies 4 pixels
// under the thumb; each measure at the key bars' scale.
static POINT MarkerPoint(const BarView &v, int index, DWORD frame)
{
    (void)index;
    const int quarters = ScaleQuarters();
    auto scaled = [quarters](int n) { return (n * quarters + 2) / 4; };
    const RECT &outline = v.rects[v.buttons];
    int left = outline.left + scaled(9), right = outline.right - scaled(9);
    int thumb = scaled(outline.bottom - outline.top == 2 * scaled(14) ? 10 : 8);
    double scale = static_cast<float>(double(right - left) / kLastFrame);
    int x = left + static_cast<int>(frame * scale + 0.5);
    int y = outline.top + scaled(2) + thumb + scaled(4) + scaled(5);
    return POINT{x, y};
}

static HWND OpenMenu()
{
    HWND menu = nullptr;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 5000) {
        menu = FindWindowA("#32768", nullptr);
        if (menu && IsWindowVisible(menu))
            return menu;
        Sleep(20);
    }
    return nullptr;
}

static bool MenuGone()
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 5000) {
        HWND menu = FindWindowA("#32768", nullptr);
        if (!menu || !IsWindowVisible(menu))
            return true;
        Sleep(20);
    }
    return false;
}

static void Focus(int index)
{
    // The first press on a key bar while another one has the focus only moves
    // the focus; a user clicks once more. The script gives the focus first.
    RunOnMain([&] {
        SetFocus(g_bars[index].hwnd);
        return true;
    });
}

// ---- the session ----------------------------------------------------------------------

static void RightPressAt(HWND bar, POINT client)
{
    MoveTo(ScreenPoint(bar, client));
    SendMouse(MOUSEEVENTF_RIGHTDOWN);
}

static DWORD WINAPI ScriptThread(void *)
{
    Sleep(300);
    RunOnMain([] {
        SetForegroundWindow(g_main);
        return true;
    });
    Sleep(200);
    HWND bar = g_bars[0].hwnd;
    const int B = 0;

    // 1. Next frame, three clicks.
    Focus(B);
    BarView v = View(B);
    DWORD f0 = v.frame;
    for (int i = 0; i < 3; i++)
        Click(bar, Centre(v.rects[BTN_NEXTFRAME]));
    Check(WaitFor([&] { return keybar::GetFrame(bar) == f0 + 3; }), "three clicks on next frame move three frames");

    // 2. Add a key there.
    LONG keys0 = View(B).keyCount;
    int notes = 0;
    RunOnMain([&] {
        notes = g_count.notifications;
        return true;
    });
    Click(bar, Centre(v.rects[BTN_ADDKEY]));
    Check(WaitFor([&] { return g_bars[B].list && g_bars[B].list->keyCount == keys0 + 1; }),
          "add key adds a key at the current frame");

    // 3. Drag the key at frame 50 to the right.
    v = View(B);
    LONG k50 = -1;
    for (size_t i = 0; i < v.frames.size(); i++)
        if (v.frames[i] == 50)
            k50 = static_cast<LONG>(i);
    DWORD dragged = 50;
    if (Check(k50 >= 0, "the list has a key at frame 50 to drag")) {
        POINT p = MarkerPoint(v, B, 50);
        MoveTo(ScreenPoint(bar, p));
        SendMouse(MOUSEEVENTF_LEFTDOWN);
        Sleep(60);
        for (int dx = 4; dx <= 32; dx += 4)
            MoveTo(ScreenPoint(bar, POINT{p.x + dx, p.y}));
        SendMouse(MOUSEEVENTF_LEFTUP);
        Sleep(60);
        Check(WaitFor([&] {
                  KEYLIST *l = g_bars[B].list;
                  return l && l->keys && k50 < l->keyCount && l->keys[k50].frame > 50 &&
                         keybar::GetFrame(bar) == l->keys[k50].frame;
              }),
              "a key drag moves the key and the current frame with it");
        RunOnMain([&] {
            dragged = keybar::GetFrame(bar);
            return true;
        });
    }

    // 4. Copy the dragged key through its context menu.
    v = View(B);
    POINT onTrack = Centre(v.rects[v.buttons]);
    RightPressAt(bar, onTrack);
    HWND menu = OpenMenu();
    SendMouse(MOUSEEVENTF_RIGHTUP);
    if (Check(menu != nullptr, "a right press on a key bar standing on a key opens the menu")) {
        Key('C');
        Check(MenuGone(), "the menu closes after Copy");
        Check(WaitFor([&] { return g_count.clipValid && g_count.clipKey == k50 && g_count.clipBarId == g_bars[B].id; }),
              "Copy puts the current key's value into the demo's clipboard");
    }

    // 5. Previous key, then Paste onto it.
    Click(bar, Centre(v.rects[BTN_PREVKEY]));
    Check(WaitFor([&] { return keybar::GetFrame(bar) != dragged; }), "previous key moves to the key before");
    DWORD target = dragged;
    RunOnMain([&] {
        target = keybar::GetFrame(bar);
        return true;
    });
    RightPressAt(bar, onTrack);
    menu = OpenMenu();
    SendMouse(MOUSEEVENTF_RIGHTUP);
    if (Check(menu != nullptr, "the menu opens again on the key before")) {
        Sleep(200);
        if (!g_opt.menuShot.empty()) {
            bool shot = false;
            RunOnMain([&] {
                shot = CaptureWindowPng(g_main, g_opt.menuShot, menu);
                return true;
            });
            Check(shot, "a screenshot with the menu open is written");
        }
        Key('P');
        Check(MenuGone(), "the menu closes after Paste");
        Check(WaitFor([&] {
                  KEYLIST *l = g_bars[B].list;
                  LONG k = keybar::FindKey(l, target);
                  if (g_count.pastes != 1 || k < 0 || !l->keys[k].value || k50 >= l->keyCount)
                      return false;
                  const Shape *a = ShapeKeys::Of(l->keys[k].value), *c = ShapeKeys::Of(l->keys[k50].value);
                  return a->x == c->x && a->y == c->y && a->r == c->r && a->g == c->g && a->b == c->b;
              }),
              "Paste writes the copied value into the current key");
    }

    // 5b. Ctrl+V on the key before that one pastes the same way.
    Click(bar, Centre(v.rects[BTN_PREVKEY]));
    Check(WaitFor([&] { return keybar::GetFrame(bar) < target; }), "previous key once more");
    DWORD second = target;
    RunOnMain([&] {
        second = keybar::GetFrame(bar);
        return true;
    });
    CtrlKey('V');
    Check(WaitFor([&] {
              KEYLIST *l = g_bars[B].list;
              LONG k = keybar::FindKey(l, second);
              if (g_count.pastes != 2 || k < 0 || !l->keys[k].value)
                  return false;
              const Shape *a = ShapeKeys::Of(l->keys[k].value);
              return a->x == g_count.clip.x && a->y == g_count.clip.y;
          }),
          "Ctrl+V on the focused key bar pastes as the menu does");

    // 6. A menu opened and closed again changes nothing.
    RunOnMain([&] {
        notes = g_count.notifications;
        return true;
    });
    RightPressAt(bar, onTrack);
    menu = OpenMenu();
    SendMouse(MOUSEEVENTF_RIGHTUP);
    if (Check(menu != nullptr, "the menu opens a third time")) {
        Key(VK_ESCAPE);
        Check(MenuGone(), "Escape closes the menu");
        Sleep(100);
        int after = 0;
        RunOnMain([&] {
            after = g_count.notifications;
            return true;
        });
        Check(after == notes, "a menu closed without a command sends nothing");
    }

    // 7. The KBS_OPENEND bar steps too.
    Focus(2);
    BarView oe = View(2);
    Click(g_bars[2].hwnd, Centre(oe.rects[BTN_NEXTFRAME]));
    Check(WaitFor([&] { return keybar::GetFrame(g_bars[2].hwnd) == oe.frame + 1; }),
          "next frame on the KBS_OPENEND key bar");

    // 7b. The keys of the Default bar (KBS_KEYBOARD), and Tab away from it.
    Focus(B);
    Key(VK_END);
    Check(WaitFor([&] { return keybar::GetFrame(bar) == kLastFrame; }), "End goes to the last frame");
    Key(VK_HOME);
    Check(WaitFor([&] { return keybar::GetFrame(bar) == 0; }), "Home goes to frame 0");
    Key(VK_RIGHT);
    Key(VK_RIGHT);
    Check(WaitFor([&] { return keybar::GetFrame(bar) == 2; }), "Right twice steps two frames");
    v = View(B);
    DWORD nextKey = 0;
    for (DWORD f : v.frames)
        if (f > 2) {
            nextKey = f;
            break;
        }
    Key(VK_NEXT);
    Check(WaitFor([&] { return keybar::GetFrame(bar) == nextKey; }), "PageDown goes to the next key");
    Key(VK_TAB);
    Check(WaitFor([&] { return GetFocus() != bar; }), "Tab moves the focus on from the key bar");

    // 8. New lists: each key bar gives its list back, the demo releases it and
    // hands over a fresh one. Every value alive is then a key's or a work value.
    HWND renew = nullptr;
    RunOnMain([&] {
        renew = GetDlgItem(g_main, IDC_NEWLISTS);
        return true;
    });
    RECT nr;
    GetClientRect(renew, &nr);
    Click(renew, Centre(nr));
    Check(WaitFor([&] {
              int keys = 0;
              for (const Bar &b : g_bars) {
                  if (!b.list || !b.everDetached)
                      return false;
                  keys += b.list->keyCount;
              }
              return keys == 5 + 3 + 3 + 4 + 3 + 4 + 4 && ShapeOps::live == keys + kBarCount;
          }),
          "new lists replace the old ones, and no value is left over");

    // 9. Play for a while, by its button.
    HWND play = nullptr;
    RunOnMain([&] {
        play = GetDlgItem(g_main, IDC_PLAY);
        return true;
    });
    RECT pr;
    GetClientRect(play, &pr);
    DWORD before = 0;
    RunOnMain([&] {
        before = keybar::GetFrame(g_bars[3].hwnd);
        return true;
    });
    Click(play, Centre(pr));
    Check(WaitFor([&] { return g_count.playing && keybar::GetFrame(g_bars[3].hwnd) >= before + 10; }),
          "Play steps the frames");
    Click(play, Centre(pr));
    Check(WaitFor([&] { return !g_count.playing; }), "a second click stops");

    // 10. The picture.
    MoveTo(ScreenPoint(g_main, POINT{940, 8}));
    Sleep(300);
    if (!g_opt.shot.empty()) {
        bool shot = false;
        RunOnMain([&] {
            ShowAll(0);
            UpdateWindow(g_main);
            return true;
        });
        Sleep(200);
        RunOnMain([&] {
            shot = CaptureWindowPng(g_main, g_opt.shot);
            return true;
        });
        if (Check(shot, "the screenshot is written"))
            printf("demo script: screenshot %s\n", g_opt.shot.c_str());
    }
    if (!g_opt.logFile.empty())
        RunOnMain([] { return SaveLog(g_opt.logFile); });
    printf("demo script: %d failure(s)\n", g_failures);
    fflush(stdout);
    PostMessageA(g_main, WM_APP_SCRIPTDONE, 0, 0);
    return 0;
}

void StartScript(const ScriptOptions &opt)
{
    g_opt = opt;
    HANDLE t = CreateThread(nullptr, 0, ScriptThread, nullptr, 0, nullptr);
    if (t)
        CloseHandle(t);
}

// ---- screenshots ------------------------------------------------------------------------

// From the screen, so that what the display shows is what the picture shows:
// the window with its frame, and a popup menu above it when one is open.
bool CaptureWindowPng(HWND hwnd, const std::string &path, HWND extra)
{
    RECT rc;
    GetWindowRect(hwnd, &rc);
    if (extra) {
        RECT er;
        GetWindowRect(extra, &er);
        UnionRect(&rc, &rc, &er);
    }
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    std::vector<DWORD> pixels = kbcap::ReadPixels(screen, rc.left, rc.top, w, h);
    ReleaseDC(nullptr, screen);
    return !pixels.empty() && kbpng::WritePng(path.c_str(), w, h, pixels.data(), w * 4, kbpng::Pixels::Bgrx32);
}

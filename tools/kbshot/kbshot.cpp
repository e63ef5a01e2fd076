// kbshot: creates key bars of the given styles and sizes, hands each a
// sample key list and saves what its window shows as a PNG file.
//
//   kbshot <outdir> [--scale N] [shot ...]
//
// A shot is name:style:WxH[:option...]; style is 0 or names joined by '+'
// (openend, nomove, onerow, lastkeyfree, keyboard) or a number; options are
// frame=N (the current frame, default 45), disabled, press=I (button I held
// down while the picture is taken), focus (the key bar has the focus). Without shots a standard set is taken.
// With --scale N a second file <name>-xN.png holds the picture N times larger.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "keybar.hpp"
#include "../common/capture.h"
#include "../common/hostwindow.h"
#include "../common/png.h"

namespace {

// One parsed shot. The initial values are what a shot gets when its text leaves an option out; a
// press of -1 means that no button is held down.
struct Shot {
    std::string name;
    DWORD style = 0;
    int w = 400, h = 50;
    DWORD frame = 45;
    bool disabled = false;
    int press = -1;
    bool focus = false;
};

// Same syntax as the command line arguments. main does not check the parse result for these, so
// every entry must be well formed. The press=4 shots use frame 30, which lies between the sample
// keys 20 and 45, while the default frame 45 is itself a key.
const char *const kStandardShots[] = {
    "default-normal:0:400x50",
    "default-small:0:400x38",
    "onerow-normal:onerow:400x44",
    "onerow-small:onerow:400x30",
    "openend-normal:openend:400x50",
    "openend-small:openend:400x38",
    "openend-onerow-normal:openend+onerow:400x44",
    "openend-onerow-small:openend+onerow:400x30",
    "nomove-normal:nomove:400x50",
    "nomove-small:nomove:400x38",
    "nomove-onerow-normal:nomove+onerow:400x44",
    "nomove-onerow-small:nomove+onerow:400x30",
    "openend-nomove-normal:openend+nomove:400x50",
    "disabled-normal:0:400x50:disabled",
    "disabled-small:0:400x38:disabled",
    "pressed-add-normal:0:400x50:press=4:frame=30",
    "pressed-next-small:0:400x38:press=1",
    "pressed-add-onerow:onerow:400x44:press=4:frame=30",
    "frame0-normal:0:400x50:frame=0",
    "lastframe-small:0:400x38:frame=100",
};

// Keys of the sample list; 45 and 48 overlap so the current key's marker
// is seen drawn over its neighbour.
const DWORD kSampleFrames[] = {0, 20, 45, 48, 70, 100};
// Equals the last entry of kSampleFrames, so the list has a key on its very last frame.
constexpr DWORD kSampleLastFrame = 100;

// Gives every sample key a zeroed 16-byte heap block as its value. Create returns 1 on success and
// 0 when the allocation fails; every other operation, destroy included, returns 0.
LONG CALLBACK SampleValueProc(LONG op, DWORD, void **slot, KEYENTRY *, KEYENTRY *)
{
    if (!slot)
        return 0;
    if (op == KVP_CREATE) {
        *slot = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 16);
        return *slot != nullptr;
    }
    // The slot is cleared after the free, so a second destroy of the same slot finds null and does
    // nothing.
    if (op == KVP_DESTROY && *slot) {
        HeapFree(GetProcessHeap(), 0, *slot);
        *slot = nullptr;
    }
    return 0;
}

// Builds a new list on each call, so no two shots share one. Returns null when the list cannot be
// allocated.
KEYLIST *SampleList()
{
    const LONG n = sizeof kSampleFrames / sizeof kSampleFrames[0];
    KEYLIST *list = keybar::NewList(kSampleLastFrame, n, SampleValueProc, keybar::Storage::Separate);
    if (!list)
        return nullptr;
    // Frames are filled in the ascending order of kSampleFrames. Each value is made by calling the
    // list's own callback directly, so that its destroy branch later meets a block from the same
    // heap.
    for (LONG i = 0; i < n; i++) {
        list->keys[i].frame = kSampleFrames[i];
        SampleValueProc(KVP_CREATE, 0, &list->keys[i].value, nullptr, nullptr);
    }
    return list;
}

// Ors together the words between the '+' signs; "openend+onerow" is cut at index 7 and gives two
// words and two bits. On failure *style may already hold the bits of the earlier words, so use it
// only when true is returned.
bool ParseStyle(const std::string &text, DWORD *style)
{
    static const struct {
        const char *name;
        DWORD bit;
    } kNames[] = {
        {"openend", KBS_OPENEND},         {"nomove", KBS_NOMOVEBUTTONS}, {"onerow", KBS_ONEROW},
        {"lastkeyfree", KBS_LASTKEYFREE}, {"keyboard", KBS_KEYBOARD},
    };
    *style = 0;
    size_t pos = 0;
    // The <= lets an empty word at the end be seen: for "onerow+" pos becomes 7, equal to the
    // size, and the empty word is then rejected. An empty text fails the same way.
    while (pos <= text.size()) {
        size_t end = text.find('+', pos);
        std::string word = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        bool known = false;
        for (const auto &n : kNames) {
            if (word == n.name) {
                *style |= n.bit;
                known = true;
            }
        }
        if (!known) {
            char *stop = nullptr;
            // Base 0 accepts decimal, 0x hex and octal with a leading 0. An empty word needs its
            // own test below, because strtoul would leave stop at the terminator and make it look
            // like a complete number.
            unsigned long v = std::strtoul(word.c_str(), &stop, 0);
            if (word.empty() || *stop)
                return false;
            *style |= v;
        }
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return true;
}

// Fields that the text does not mention keep their value, so the caller must pass a freshly
// constructed Shot. On failure the shot may be partly filled.
bool ParseShot(const std::string &text, Shot *shot)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find(':', pos);
        parts.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    // Name, style and size are required. A lone word such as a trailing "--scale" yields one part
    // and is refused here.
    if (parts.size() < 3 || parts[0].empty() || !ParseStyle(parts[1], &shot->style))
        return false;
    shot->name = parts[0];
    if (std::sscanf(parts[2].c_str(), "%dx%d", &shot->w, &shot->h) != 2 || shot->w <= 0 || shot->h <= 0)
        return false;
    // Options start at part 3 and may come in any order; a repeated one overrides the earlier. An
    // rfind from position 0 is a prefix test, and both "frame=" and "press=" are six characters
    // long, hence the + 6.
    for (size_t i = 3; i < parts.size(); i++) {
        const std::string &o = parts[i];
        if (o == "disabled")
            shot->disabled = true;
        else if (o == "focus")
            shot->focus = true;
        else if (o.rfind("frame=", 0) == 0)
            shot->frame = static_cast<DWORD>(std::strtoul(o.c_str() + 6, nullptr, 10));
        else if (o.rfind("press=", 0) == 0)
            shot->press = std::atoi(o.c_str() + 6);
        else
            return false;
    }
    return true;
}

// The window's client area as top-down 32-bit rows.
std::vector<DWORD> Capture(HWND hwnd, int w, int h)
{
    // This DC covers the client area with its origin at the top left. It is released before
    // returning, and TakeShot treats an empty vector as a failed read.
    HDC hdc = GetDC(hwnd);
    std::vector<DWORD> pixels = kbcap::ReadPixels(hdc, 0, 0, w, h);
    ReleaseDC(hwnd, hdc);
    return pixels;
}

// Repeats each pixel as an n by n block without smoothing. With w = 400 and n = 2, output pixel x
// = 5, y = 3 comes from column 2 of row 1, which is src[402].
std::vector<DWORD> Enlarge(const std::vector<DWORD> &src, int w, int h, int n)
{
    std::vector<DWORD> out(static_cast<size_t>(w) * n * h * n);
    for (int y = 0; y < h * n; y++)
        for (int x = 0; x < w * n; x++)
            out[static_cast<size_t>(y) * w * n + x] = src[static_cast<size_t>(y / n) * w + x / n];
    return out;
}

// Runs one shot from window creation to PNG. The key bar lives only for this call, and each return
// leaves it destroyed, so shots do not affect each other through it.
bool TakeShot(HWND parent, const Shot &shot, const std::string &dir, int scale)
{
    HWND kb = CreateWindowExA(0, KEYBAR_CLASS, "", WS_CHILD | WS_VISIBLE | shot.style, 10, 10, shot.w, shot.h, parent,
                              reinterpret_cast<HMENU>(100), GetModuleHandleA(nullptr), nullptr);
    if (!kb) {
        std::fprintf(stderr, "kbshot: %s: the key bar was not created\n", shot.name.c_str());
        return false;
    }
    KEYLIST *list = SampleList();
    if (!list) {
        std::fprintf(stderr, "kbshot: %s: no memory for the key list\n", shot.name.c_str());
        DestroyWindow(kb);
        return false;
    }
    keybar::SetKeyList(kb, list);
    keybar::SetFrame(kb, shot.frame, true, false);
    if (shot.disabled)
        EnableWindow(kb, FALSE);
    // The paint is forced only after list, frame and enabled state are set, since UpdateWindow
    // repaints at once instead of waiting for the message loop.
    InvalidateRect(kb, nullptr, TRUE);
    UpdateWindow(kb);
    if (shot.focus)
        SetFocus(kb);
    kbhost::Pump();
    RECT rc[10] = {};
    // Button numbers at or above the count from GetLayout are ignored, and the shot is then taken
    // without a press.
    if (shot.press >= 0 && shot.press < keybar::GetLayout(kb, rc)) {
        const RECT &b = rc[shot.press];
        // Presses the middle of the button in client coordinates. SendMessage returns only after
        // the window procedure has handled the message, so the capture below follows it.
        SendMessageA(kb, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((b.left + b.right) / 2, (b.top + b.bottom) / 2));
    }

    std::vector<DWORD> pixels = Capture(kb, shot.w, shot.h);
    // No button-up is ever sent, so the press is cancelled here, after the picture is taken and
    // before the window goes away.
    if (shot.press >= 0)
        SendMessageA(kb, WM_CANCELMODE, 0, 0);
    // Destroyed before the pixels are checked, so the failure path below needs no cleanup of its
    // own.
    DestroyWindow(kb);
    kbhost::Pump();
    if (pixels.empty()) {
        std::fprintf(stderr, "kbshot: %s: could not read the window\n", shot.name.c_str());
        return false;
    }

    std::string path = dir + "/" + shot.name + ".png";
    // The rows are packed without padding, so the stride is four bytes per pixel times the width.
    bool ok = kbpng::WritePng(path.c_str(), shot.w, shot.h, pixels.data(), shot.w * 4, kbpng::Pixels::Bgrx32);
    if (ok && scale > 1) {
        std::vector<DWORD> big = Enlarge(pixels, shot.w, shot.h, scale);
        std::string bigPath = dir + "/" + shot.name + "-x" + std::to_string(scale) + ".png";
        ok = kbpng::WritePng(bigPath.c_str(), shot.w * scale, shot.h * scale, big.data(), shot.w * scale * 4,
                             kbpng::Pixels::Bgrx32);
    }
    if (!ok)
        std::fprintf(stderr, "kbshot: %s: could not write %s\n", shot.name.c_str(), path.c_str());
    else
        std::printf("%s\n", path.c_str());
    return ok;
}

}  // namespace

// Exits with 2 for bad arguments, 1 when the parent window or a shot fails, and 0 otherwise. All
// arguments are parsed before a directory or window is created.
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(
            stderr, "usage: kbshot <outdir> [--scale N] [name:style:WxH[:frame=N][:disabled][:press=I][:focus] ...]\n");
        return 2;
    }
    std::string dir = argv[1];
    int scale = 1;
    std::vector<Shot> shots;
    for (int i = 2; i < argc; i++) {
        // The scale applies to every shot wherever it stands on the command line, and the last one
        // given wins. Values below 2 produce no enlarged file.
        if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            scale = std::atoi(argv[++i]);
            continue;
        }
        Shot s;
        if (!ParseShot(argv[i], &s)) {
            std::fprintf(stderr, "kbshot: bad shot '%s'\n", argv[i]);
            return 2;
        }
        shots.push_back(s);
    }
    if (shots.empty()) {
        for (const char *text : kStandardShots) {
            Shot s;
            ParseShot(text, &s);
            shots.push_back(s);
        }
    }
    // The result is not tested, because the call also fails when the directory already exists. A
    // directory that really is missing shows up as a write failure in TakeShot.
    CreateDirectoryA(dir.c_str(), nullptr);

    TovexEntry();
    // Large enough for every shot, the large ones at a high DPI as well.
    int pw = 640, ph = 200;
    // The key bar sits at 10,10, so the margins of 60 and 80 leave room around it. A 700x50 shot
    // widens the parent to 760 but keeps the height of 200, as 130 is less.
    for (const Shot &s : shots) {
        pw = s.w + 60 > pw ? s.w + 60 : pw;
        ph = s.h + 80 > ph ? s.h + 80 : ph;
    }
    HWND parent = kbhost::CreateParent("KbShotParent", DefWindowProcA, "kbshot", pw, ph);
    if (!parent) {
        std::fprintf(stderr, "kbshot: no parent window\n");
        return 1;
    }
    // A failed shot is counted and the remaining ones are still taken.
    int failures = 0;
    for (const Shot &s : shots)
        failures += TakeShot(parent, s, dir, scale) ? 0 : 1;
    DestroyWindow(parent);
    return failures ? 1 : 0;
}

// The demo host's window: the key bars, the preview, the log, Play, and the
// demo's own clipboard behind Copy and Paste.
#include "demo.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Puts a window of seven key bars on screen, gives them key lists of Shape values and shows what
// they report. WM_COMMAND messages, straight from a key bar or passed on by the dialog panel, end
// in OnKeyBarNotify, which stores list, frame, key and value in the bar's g_bars entry, logs the
// message and refreshes the preview. When a call brings no notification, SampleBar fills the same
// fields from the host's own list. The preview and status text draw on these stored fields, not on
// the key bars. g_main must be set before the child windows are made, and the log must exist
// before lists are handed over.
HWND g_main;
// The notifications count doubles as a probe: callers read it before a key bar call and again
// after, and an unchanged count means that the bar sent nothing during the call.
DemoCounters g_count;

static HINSTANCE g_inst;
// g_log is null until CreateContents makes the list box and again after Shutdown; Log tests it, so
// messages outside that time are dropped.
static HWND g_log, g_preview, g_play, g_status, g_clipText, g_panel;
// g_font is a stock object and is not deleted; g_bold and g_fixed are created in MakeFonts and
// deleted at the end of WinMain.
static HFONT g_font, g_bold, g_fixed;
static Bar *g_active;    // the key bar that notified last
static HWND g_pasteBar;  // a Paste of this key bar is on its way
// Counts up before printing, so the first logged notification is number 1. Clearing the log does
// not reset it.
static int g_noteSerial;

constexpr UINT_PTR kPlayTimer = 1;
constexpr UINT kPlayMs = 50;
// When the log grows past this, Log drops lines from the top.
constexpr int kMaxLogLines = 3000;

// The order matters: an entry's index picks its list in MakeDemoList, its start frame in Start and
// the digit on its disc and label. A height of 0 marks the bar whose window comes from the dialog
// template; CreateContents then takes the height from that window.
Bar g_bars[kBarCount] = {
    {101, "Default", "Default style", "normal size class: 50 px high", 0, 50, RGB(200, 40, 40)},
    {102, "Small", "Default style", "small size class: 38 px high", 0, 38, RGB(230, 120, 0)},
    {103, "OpenEnd", "KBS_OPENEND", "the keys may end early", KBS_OPENEND, 50, RGB(40, 140, 40)},
    {104, "OneRow", "KBS_ONEROW", "one row, 44 px high", KBS_ONEROW, 44, RGB(0, 130, 170)},
    {105, "NoMove", "KBS_NOMOVEBUTTONS", "no move-key buttons", KBS_NOMOVEBUTTONS, 50, RGB(40, 60, 200)},
    {106, "LastFree", "KBS_LASTKEYFREE", "the last key may move", KBS_LASTKEYFREE, 50, RGB(140, 40, 170)},
    {IDC_DIALOGBAR, "Dialog", "From a dialog template", "CONTROL \"\", 107, \"Veltramore50\"", DIALOGBAR_KBS, 0,
     RGB(120, 90, 40)},
};
// The dialog bar's style field is not passed to any window creation here, so this check ties it to
// the flags that its row describes.
static_assert(DIALOGBAR_KBS == (KBS_ONEROW | KBS_NOMOVEBUTTONS | KBS_KEYBOARD), "the dialog's style bits");

// ---- values -------------------------------------------------------------------

int ShapeOps::live;

Shape *ShapeOps::Create()
{
    // The nothrow form gives null when memory runs out, and a failed creation is not counted. The
    // braces set all fields to zero.
    Shape *s = new (std::nothrow) Shape{};
    if (s)
        live++;
    return s;
}

// Pairs with one successful Create; each call takes one off the count that WinMain tests at the
// end.
void ShapeOps::Destroy(Shape *s)
{
    delete s;
    live--;
}

// Straight-line blend of position and colour: t = 0 gives a, t = 1 gives b, and x from 0.10 to
// 0.50 at t = 0.5 gives 0.30. t is not clamped. Each field is read before it is written, so out
// may be the same object as a or b.
void ShapeOps::Interpolate(Shape &out, const Shape &a, const Shape &b, double t)
{
    out.x = a.x + (b.x - a.x) * t;
    out.y = a.y + (b.y - a.y) * t;
    out.r = a.r + (b.r - a.r) * t;
    out.g = a.g + (b.g - a.g) * t;
    out.b = a.b + (b.b - a.b) * t;
}

static COLORREF ShapeColour(const Shape &s)
{
    // Clamps first and then rounds by adding 0.5 before the cast cuts the fraction: -3 gives 0,
    // 127.6 gives 128, and 255 becomes 255.5 and is cut back to 255.
    auto c = [](double v) { return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
    return RGB(c(s.r), c(s.g), c(s.b));
}

// Colour channels are kept as doubles from 0 to 255, so interpolation keeps fractions until
// ShapeColour rounds them.
static Shape S(double x, double y, COLORREF c)
{
    return Shape{x, y, double(GetRValue(c)), double(GetGValue(c)), double(GetBValue(c))};
}

// Each key bar's keys: a path through the preview and a run of colours.
static KEYLIST *MakeDemoList(int index)
{
    using K = keybar::Key<Shape>;
    // The count passed to MakeList has to match the array above it. The cases mix inline and
    // separate key arrays, so both storage forms get used. The result may be null, which HandOver
    // checks.
    switch (index) {
    case 0: {
        // The first and last keys are equal, so the path closes and Play wraps round without a
        // jump. In the preview these two keys share one label.
        K k[] = {{0, S(0.10, 0.15, RGB(220, 30, 30))},
                 {25, S(0.50, 0.08, RGB(250, 150, 0))},
                 {50, S(0.90, 0.30, RGB(240, 220, 0))},
                 {75, S(0.55, 0.55, RGB(250, 150, 0))},
                 {100, S(0.10, 0.15, RGB(220, 30, 30))}};
        return ShapeKeys::MakeList(kLastFrame, k, 5, keybar::Storage::Inline);
    }
    case 1: {
        K k[] = {{0, S(0.10, 0.90, RGB(250, 130, 0))},
                 {40, S(0.40, 0.40, RGB(255, 230, 120))},
                 {100, S(0.90, 0.88, RGB(160, 60, 0))}};
        return ShapeKeys::MakeList(kLastFrame, k, 3, keybar::Storage::Separate);
    }
    case 2: {
        // The last key is at frame 70, with none at 100: this list goes to the KBS_OPENEND bar,
        // whose keys may end early.
        K k[] = {{0, S(0.15, 0.50, RGB(30, 160, 30))},
                 {30, S(0.35, 0.70, RGB(150, 220, 60))},
                 {70, S(0.60, 0.45, RGB(0, 100, 60))}};
        return ShapeKeys::MakeList(kLastFrame, k, 3, keybar::Storage::Inline);
    }
    case 3: {
        K k[] = {{0, S(0.85, 0.10, RGB(0, 170, 200))},
                 {20, S(0.70, 0.35, RGB(120, 220, 240))},
                 {60, S(0.85, 0.60, RGB(0, 90, 140))},
                 {100, S(0.70, 0.85, RGB(0, 170, 200))}};
        return ShapeKeys::MakeList(kLastFrame, k, 4, keybar::Storage::Separate);
    }
    case 4: {
        K k[] = {{0, S(0.25, 0.25, RGB(40, 60, 220))},
                 {50, S(0.75, 0.75, RGB(150, 170, 255))},
                 {100, S(0.25, 0.75, RGB(20, 20, 120))}};
        return ShapeKeys::MakeList(kLastFrame, k, 3, keybar::Storage::Inline);
    }
    case 5: {
        K k[] = {{0, S(0.50, 0.90, RGB(150, 40, 180))},
                 {35, S(0.30, 0.65, RGB(230, 120, 230))},
                 {65, S(0.70, 0.65, RGB(90, 0, 120))},
                 {100, S(0.50, 0.40, RGB(150, 40, 180))}};
        return ShapeKeys::MakeList(kLastFrame, k, 4, keybar::Storage::Separate);
    }
    // Serves index 6, the dialog's bar, and any other index without a case of its own.
    default: {
        K k[] = {{0, S(0.05, 0.60, RGB(140, 100, 40))},
                 {30, S(0.30, 0.95, RGB(220, 180, 100))},
                 {60, S(0.60, 0.95, RGB(100, 60, 20))},
                 {100, S(0.95, 0.60, RGB(140, 100, 40))}};
        return ShapeKeys::MakeList(kLastFrame, k, 4, keybar::Storage::Inline);
    }
    }
}

// Null for an id that is not in the table; OnKeyBarNotify relies on this to ignore WM_COMMAND from
// other controls.
Bar *FindBar(int id)
{
    for (Bar &b : g_bars)
        if (b.id == id)
            return &b;
    return nullptr;
}

Bar *FindBarByWindow(HWND hwnd)
{
    for (Bar &b : g_bars)
        if (b.hwnd == hwnd)
            return &b;
    return nullptr;
}

// ---- log ------------------------------------------------------------------------

void Log(const char *fmt, ...)
{
    // Longer text is cut to 511 characters plus the terminator.
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (!g_log)
        return;
    // LB_ADDSTRING returns the new line's index, not the count. At index 3000 the box holds 3001
    // lines, so one is deleted from the top and n becomes 2999, which is again the index of the
    // new line.
    LRESULT n = SendMessageA(g_log, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    while (n >= kMaxLogLines) {
        SendMessageA(g_log, LB_DELETESTRING, 0, 0);
        n--;
    }
    // Scrolls down so that the newest line is in view.
    SendMessageA(g_log, LB_SETTOPINDEX, n, 0);
}

// Writes the lines still in the list box, so anything trimmed by Log or removed by Clear log is
// missing. Returns false if the file cannot be opened or closed properly.
bool SaveLog(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        return false;
    LRESULT n = SendMessageA(g_log, LB_GETCOUNT, 0, 0);
    char line[512];
    for (LRESULT i = 0; i < n; i++) {
        // LB_GETTEXTLEN leaves out the terminator, so a length below 512 leaves room for it. Lines
        // added by Log fit.
        if (SendMessageA(g_log, LB_GETTEXTLEN, i, 0) < LRESULT(sizeof line)) {
            SendMessageA(g_log, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line));
            fprintf(f, "%s\n", line);
        }
    }
    // Buffered text may reach the disk only at fclose, so its result decides whether the save
    // worked.
    return fclose(f) == 0;
}

// The colour goes through ShapeColour, so the text shows the same rounded bytes that the preview
// paints. A key at 0.10, 0.15 with RGB(220, 30, 30) reads "(0.10, 0.15) #DC1E1E".
static void ValueText(const Shape *s, char *buf, size_t size)
{
    if (!s) {
        snprintf(buf, size, "null");
        return;
    }
    COLORREF c = ShapeColour(*s);
    snprintf(buf, size, "(%.2f, %.2f) #%02X%02X%02X", s->x, s->y, GetRValue(c), GetGValue(c), GetBValue(c));
}

// Writes the mask in hex, then the names of the set bits among the lowest nine: 0x005 is followed
// by the names of bits 0 and 2. A higher bit shows in the number alone. buf must hold the number
// and all the names together, because used adds up untruncated lengths.
static void MaskText(DWORD mask, char *buf, size_t size)
{
    int used = snprintf(buf, size, "0x%03lX", static_cast<unsigned long>(mask));
    // used need not grow here: with no bit set the loop appends nothing.
    if (mask == 0)
        snprintf(buf + used, size - used, " -");
    for (int bit = 0; bit < 9; bit++)
        if (mask & (1u << bit))
            used += snprintf(buf + used, size - used, " %s", keybar::MaskBitName(bit));
}

static void LogNotification(const Bar *b, const keybar::Notification &n)
{
    char mask[96], value[64];
    MaskText(n.note.changeMask, mask, sizeof mask);
    ValueText(static_cast<const Shape *>(n.note.value), value, sizeof value);
    // The field widths match the heading that CreateContents puts above the log, so change both
    // together.
    Log("%5d  %3d %-9s %-11s %5lu %4ld  %-22s %s", ++g_noteSerial, n.id, b->name, keybar::CodeName(n.code),
        static_cast<unsigned long>(n.note.frame), static_cast<long>(n.note.keyIndex), mask, value);
}

// ---- status lines ---------------------------------------------------------------

static void UpdateStatus()
{
    char text[256];
    if (g_active) {
        char value[64];
        // The stored value is shown, so the text agrees with the disc; "null" means that the bar
        // has had no value yet.
        ValueText(g_active->hasShown ? &g_active->shown : nullptr, value, sizeof value);
        // The distance from the start of the table plus one is the number painted on the bar's
        // disc. A negative key index means that no key sits at the frame.
        snprintf(text, sizeof text, "Bar %d %s: frame %lu, %s\r\nvalue %s", int(g_active - g_bars) + 1, g_active->name,
                 static_cast<unsigned long>(g_active->frame), g_active->key >= 0 ? "on a key" : "between keys", value);
    } else {
        snprintf(text, sizeof text, "Click a key bar, or press Play.");
    }
    SetWindowTextA(g_status, text);

    if (g_count.clipValid) {
        char value[64];
        ValueText(&g_count.clip, value, sizeof value);
        const Bar *src = FindBar(g_count.clipBarId);
        snprintf(text, sizeof text, "Clipboard: key %ld of %s\r\n%s", static_cast<long>(g_count.clipKey),
                 src ? src->name : "?", value);
    } else {
        snprintf(text, sizeof text, "Clipboard: empty. Right-click a key, Copy;\r\nthen Paste onto another key.");
    }
    SetWindowTextA(g_clipText, text);
}

static void RefreshPreview()
{
    // No erase is asked for, since PaintPreview covers the whole pane. Painting waits for
    // WM_PAINT, so several refreshes in a row can end in one repaint.
    InvalidateRect(g_preview, nullptr, FALSE);
    UpdateStatus();
}

// ---- Copy and Paste ---------------------------------------------------------------
//
// The key bar keeps the copied key's index to itself and, at Paste, only sends
// KBN_KEYSCHANGED with the change mask of the previous action: the parent
// cannot tell a Paste from a refused add or a key drag that did not move. So
// the demo watches the two menu commands on their way to the key bar
// (keybar::WatchMenuCommands): at Copy it copies the value of the key at the
// key bar's current frame into its own clipboard; at Paste it marks the key
// bar, and the KBN_KEYSCHANGED that arrives while the mark stands is the
// Paste: the clipboard is written into the key that notification names.

static void OnMenuCommand(HWND hwnd, WORD command, bool done)
{
    Bar *b = FindBarByWindow(hwnd);
    if (!b)
        return;
    // The watcher calls this before the key bar handles the command and again after it. The mark
    // stands just between the two calls, so a Paste that sends no KBN_KEYSCHANGED leaves nothing
    // behind to claim a later one.
    if (command == IDM_PASTE) {
        g_pasteBar = done ? nullptr : hwnd;
        return;
    }
    // Copy is done on the first call, before the key bar acts on the command.
    if (command != IDM_COPY || done)
        return;
    // Copy: the key the key bar remembers is the one at its current frame.
    KEYLIST *list = b->list;
    DWORD frame = keybar::GetFrame(hwnd);
    LONG k = keybar::FindKey(list, frame);
    // With no key at the frame, or a key without a value, the earlier clipboard contents stay
    // usable.
    if (k < 0 || !list->keys[k].value) {
        Log("         Copy on %s: no key with a value at frame %lu; the clipboard stays as it was", b->name,
            static_cast<unsigned long>(frame));
        return;
    }
    // A copy by value: changing or destroying the key later does not touch the clipboard.
    g_count.clip = *ShapeKeys::Of(list->keys[k].value);
    g_count.clipValid = true;
    g_count.clipBarId = b->id;
    // The index serves the status and log text here. It is not used to look the key up again, as
    // the source list may have changed or been replaced by then.
    g_count.clipKey = k;
    g_count.copies++;
    char value[64];
    ValueText(&g_count.clip, value, sizeof value);
    Log("         Copy on %s (no notification): the demo keeps the value of key %ld, frame %lu: %s", b->name,
        static_cast<long>(k), static_cast<unsigned long>(frame), value);
    UpdateStatus();
}

static void ApplyPaste(Bar *b, const KEYNOTIFY &note)
{
    if (!g_count.clipValid) {
        Log("         Paste on %s: the demo's clipboard is empty", b->name);
        return;
    }
    // The list and key come from the notification itself, and the test below rejects a missing
    // list, an index outside 0 to keyCount - 1 and a key without a value.
    KEYLIST *list = note.keyList;
    LONG k = note.keyIndex;
    if (!list || !list->keys || k < 0 || k >= list->keyCount || !list->keys[k].value) {
        Log("         Paste on %s: no key at frame %lu to paste onto", b->name, static_cast<unsigned long>(note.frame));
        return;
    }
    *ShapeKeys::Of(list->keys[k].value) = g_count.clip;
    // OnKeyBarNotify stored the value as it was before this write, so the disc would show the old
    // one without this update.
    b->shown = g_count.clip;
    b->hasShown = true;
    g_count.pastes++;
    const Bar *src = FindBar(g_count.clipBarId);
    Log("         Paste on %s: that KEYSCHANGED was the Paste; the demo wrote key %ld of %s into key %ld", b->name,
        static_cast<long>(g_count.clipKey), src ? src->name : "?", static_cast<long>(k));
}

// ---- notifications ------------------------------------------------------------------

static void OnKeyBarNotify(WPARAM wParam, LPARAM lParam)
{
    keybar::Notification n;
    Bar *b = FindBar(LOWORD(wParam));
    // MainProc sends commands of unrelated controls here too; they end at this test and are not
    // counted.
    if (!b || !keybar::ReadNotification(wParam, lParam, &n))
        return;
    g_count.notifications++;
    // A notification without a list leaves the known list in place.
    if (n.note.keyList)
        b->list = n.note.keyList;
    b->frame = n.note.frame;
    b->key = n.note.keyIndex;
    // With no value in the notification the disc keeps its last value and place.
    if (n.note.value) {
        b->shown = *static_cast<const Shape *>(n.note.value);
        b->hasShown = true;
    }
    g_active = b;
    // Logged before the Paste is applied, so the notification's line stands above the line that
    // explains it.
    LogNotification(b, n);
    if (g_pasteBar == b->hwnd && n.code == KBN_KEYSCHANGED) {
        // Cleared first, so one Paste command claims one KBN_KEYSCHANGED at most.
        g_pasteBar = nullptr;
        ApplyPaste(b, n.note);
    }
    RefreshPreview();
}

// Where the key bar sends nothing (KBS_OPENEND moved by KBM_SETFRAME, or a
// list handed over), the host reads the value from its own list.
static void SampleBar(Bar &b)
{
    // The frame is read first because both the key and the sampled value are looked up at it.
    b.frame = keybar::GetFrame(b.hwnd);
    b.key = keybar::FindKey(b.list, b.frame);
    Shape s;
    // If no value can be sampled, the last shown value stays.
    if (ShapeKeys::Sample(b.list, b.frame, s)) {
        b.shown = s;
        b.hasShown = true;
    }
}

// ---- key lists ------------------------------------------------------------------------

static void HandOver(Bar &b, int index)
{
    KEYLIST *list = MakeDemoList(index);
    // On failure nothing is sent and the key bar keeps what it has.
    if (!list) {
        Log("      host: out of memory for the list of %s", b.name);
        return;
    }
    Log("      host: KBM_SETKEYLIST to %s: %ld keys, last frame %lu, %s key array", b.name,
        static_cast<long>(list->keyCount), static_cast<unsigned long>(kLastFrame),
        keybar::IsInline(list) ? "inline" : "separate");
    int before = g_count.notifications;
    // Set before the call, because a notification can arrive while SetKeyList is still running.
    b.list = list;
    keybar::SetKeyList(b.hwnd, list);
    if (g_count.notifications == before)
        Log("      host: (no notification: a KBS_OPENEND key bar is quiet at a handover)");
    // Done even after a notification, so that frame, key and value match the new list in either
    // case.
    SampleBar(b);
}

static void NewLists()
{
    // A handover frees only the previous descriptor: the host takes each list
    // back whole first and releases it, values and all.
    for (int i = 0; i < kBarCount; i++) {
        Bar &b = g_bars[i];
        KEYLIST *old = keybar::DetachKeyList(b.hwnd);
        // The count has to be read now: the list is gone after ReleaseList.
        LONG count = old ? old->keyCount : 0;
        keybar::ReleaseList(old);
        // Shutdown reads this flag to decide whether the host must release the bar's final list.
        b.everDetached = true;
        // If HandOver cannot make a new list, PlayStep and PaintPreview find null here instead of
        // a released list.
        b.list = nullptr;
        Log("      host: KBM_DETACHKEYLIST from %s: %ld keys back, values destroyed by the host", b.name,
            static_cast<long>(count));
        HandOver(b, i);
    }
    RefreshPreview();
}

void ShowAll(int active)
{
    for (Bar &b : g_bars)
        SampleBar(b);
    // An index outside the table, such as -1, leaves the active bar as it was.
    if (active >= 0 && active < kBarCount)
        g_active = &g_bars[active];
    RefreshPreview();
}

// ---- Play ---------------------------------------------------------------------------------

void TogglePlay()
{
    // The flag is flipped first; the timer and the button's caption then follow its new value.
    g_count.playing = !g_count.playing;
    if (g_count.playing) {
        SetTimer(g_main, kPlayTimer, kPlayMs, nullptr);
        Log("      host: Play: KBM_SETFRAME (redraw, notify) to every key bar each %u ms", kPlayMs);
    } else {
        KillTimer(g_main, kPlayTimer);
        Log("      host: Stop");
    }
    SetWindowTextA(g_play, g_count.playing ? "&Stop" : "&Play");
}

static void PlayStep()
{
    for (Bar &b : g_bars) {
        // The wrap below needs lastFrame from the list, so a bar without a list is passed over.
        if (!b.list)
            continue;
        DWORD f = keybar::GetFrame(b.hwnd);
        // Steps one frame and wraps after the last: with lastFrame 100, frame 99 goes to 100 and
        // 100 goes to 0. A frame beyond the end also goes to 0.
        DWORD next = f >= b.list->lastFrame ? 0 : f + 1;
        int before = g_count.notifications;
        keybar::SetFrame(b.hwnd, next, true, true);
        // No notification came, as with KBS_OPENEND, so the host samples its own list.
        if (g_count.notifications == before)
            SampleBar(b);
    }
    RefreshPreview();
}

// Does not touch the play state: if Play is on, it carries on from frame 0.
static void Rewind()
{
    for (Bar &b : g_bars) {
        int before = g_count.notifications;
        keybar::SetFrame(b.hwnd, 0, true, true);
        if (g_count.notifications == before)
            SampleBar(b);
    }
    RefreshPreview();
}

// ---- the preview pane ------------------------------------------------------------------

static POINT PanePoint(const RECT &rc, double x, double y)
{
    // The margin keeps a whole disc, radius 12 at most, inside the pane for values from 0 to 1. In
    // a pane 200 pixels wide, x = 0 lands at 14, 0.5 at 100 and 1 at 186. Values outside that
    // range are not clamped.
    int m = 14;
    return POINT{rc.left + m + static_cast<int>(x * (rc.right - rc.left - 2 * m) + 0.5),
                 rc.top + m + static_cast<int>(y * (rc.bottom - rc.top - 2 * m) + 0.5)};
}

static void PaintPreview(HWND hwnd, HDC hdc)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    // Everything is drawn into a memory bitmap and copied to the window in one go, so no
    // half-drawn picture shows.
    HDC mem = CreateCompatibleDC(hdc);
    HBITMAP bmp = CreateCompatibleBitmap(hdc, rc.right, rc.bottom);
    HGDIOBJ oldBmp = SelectObject(mem, bmp);

    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(mem, &rc, white);
    DeleteObject(white);
    HPEN grid = CreatePen(PS_SOLID, 1, RGB(235, 235, 240));
    HGDIOBJ oldPen = SelectObject(mem, grid);
    // Nine lines each way. Multiplying before dividing keeps the spacing even: at width 250 the
    // third line is at 250 * 3 / 10 = 75.
    for (int i = 1; i < 10; i++) {
        int x = rc.right * i / 10, y = rc.bottom * i / 10;
        MoveToEx(mem, x, 0, nullptr);
        LineTo(mem, x, rc.bottom);
        MoveToEx(mem, 0, y, nullptr);
        LineTo(mem, rc.right, y);
    }
    // A pen must be out of the device context before it is deleted, so the old one goes back
    // first.
    SelectObject(mem, oldPen);
    DeleteObject(grid);
    SetBkMode(mem, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(mem, g_font);

    // The active key bar's keys: its path, each key a small square in its colour.
    if (g_active && g_active->list && g_active->list->keys) {
        const KEYLIST *list = g_active->list;
        // GDI draws the dotted style with pens one pixel wide, so a thicker path would lose its
        // dots.
        HPEN path = CreatePen(PS_DOT, 1, RGB(150, 150, 160));
        oldPen = SelectObject(mem, path);
        for (LONG i = 0; i < list->keyCount; i++) {
            const Shape *s = ShapeKeys::Of(list->keys[i].value);
            if (!s)
                continue;
            POINT p = PanePoint(rc, s->x, s->y);
            if (i == 0)
                MoveToEx(mem, p.x, p.y, nullptr);
            else
                LineTo(mem, p.x, p.y);
        }
        SelectObject(mem, oldPen);
        DeleteObject(path);
        SetTextColor(mem, RGB(110, 110, 120));
        // A second pass, so that the squares and labels lie on top of the path.
        for (LONG i = 0; i < list->keyCount; i++) {
            const Shape *s = ShapeKeys::Of(list->keys[i].value);
            if (!s)
                continue;
            POINT p = PanePoint(rc, s->x, s->y);
            HBRUSH br = CreateSolidBrush(ShapeColour(*s));
            // FillRect leaves out the right and bottom edges, so -4 to +5 gives a 9 by 9 square
            // centred on the key.
            RECT sq = {p.x - 4, p.y - 4, p.x + 5, p.y + 5};
            FillRect(mem, &sq, br);
            FrameRect(mem, &sq, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
            DeleteObject(br);
            // Keys at one place share a label.
            bool seen = false;
            // Compares pixel positions, so keys with nearly equal values also count as one place.
            // A key without a value gets the point -100, -100, which lies outside the pane.
            for (LONG j = 0; j < i; j++) {
                const Shape *o = ShapeKeys::Of(list->keys[j].value);
                POINT q = o ? PanePoint(rc, o->x, o->y) : POINT{-100, -100};
                seen = seen || (q.x == p.x && q.y == p.y);
            }
            if (seen)
                continue;
            char label[64];
            int used = 0;
            // The first key at a place collects itself and the later ones there, giving "k0 f0, k4
            // f100" for the Default list. No entry is added once 40 characters are used.
            for (LONG j = i; j < list->keyCount; j++) {
                const Shape *o = ShapeKeys::Of(list->keys[j].value);
                POINT q = o ? PanePoint(rc, o->x, o->y) : POINT{-100, -100};
                if (q.x == p.x && q.y == p.y && used < 40)
                    used += snprintf(label + used, sizeof label - used, "%sk%ld f%lu", used ? ", " : "",
                                     static_cast<long>(j), static_cast<unsigned long>(list->keys[j].frame));
            }
            SIZE ext;
            GetTextExtentPoint32A(mem, label, used, &ext);
            // The label moves to the left of the key if it would cross the right edge. In a pane
            // 250 wide, a 60 pixel label for a key at 190 would end at 257, so it starts at 123.
            int tx = p.x + 7 + ext.cx > rc.right - 2 ? p.x - 7 - ext.cx : p.x + 7;
            TextOutA(mem, tx, p.y - 6, label, used);
        }
    }

    // One disc per key bar at the value of its current frame, its number inside.
    for (int i = kBarCount - 1; i >= 0; i--) {
        // The loop runs backwards, so where discs overlap the lower-numbered bar is painted later
        // and stays on top.
        const Bar &b = g_bars[i];
        if (!b.hasShown)
            continue;
        POINT p = PanePoint(rc, b.shown.x, b.shown.y);
        bool active = &b == g_active;
        int r = active ? 12 : 10;
        HBRUSH fill = CreateSolidBrush(ShapeColour(b.shown));
        HPEN edge = CreatePen(PS_SOLID, active ? 2 : 1, active ? RGB(0, 0, 0) : b.tint);
        HGDIOBJ ob = SelectObject(mem, fill);
        HGDIOBJ op = SelectObject(mem, edge);
        // Ellipse leaves out the right and bottom edges; the extra 1 keeps the disc centred on its
        // point.
        Ellipse(mem, p.x - r, p.y - r, p.x + r + 1, p.y + r + 1);
        SelectObject(mem, ob);
        SelectObject(mem, op);
        DeleteObject(fill);
        DeleteObject(edge);
        // A single character, so the numbering works for up to nine bars.
        char num[4] = {char('1' + i), 0};
        // Weighted brightness picks a readable digit colour: RGB(240, 220, 0) gives about 202 and
        // a black digit, RGB(220, 30, 30) gives 87 and a white one.
        double lum = 0.3 * b.shown.r + 0.59 * b.shown.g + 0.11 * b.shown.b;
        SetTextColor(mem, lum > 140 ? RGB(0, 0, 0) : RGB(255, 255, 255));
        RECT t = {p.x - r, p.y - r, p.x + r + 1, p.y + r + 1};
        DrawTextA(mem, num, 1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(mem, oldFont);

    BitBlt(hdc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
    // The bitmap must be out of the memory context before it is deleted.
    SelectObject(mem, oldBmp);
    DeleteObject(bmp);
    DeleteDC(mem);
}

static LRESULT CALLBACK PreviewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        PaintPreview(hwnd, hdc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Reports the background as erased although nothing was drawn, which avoids a flash before
        // PaintPreview covers the pane.
        return 1;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// ---- row labels: the bar's number in its colour, its style, a note ------------------------

static LRESULT CALLBACK LabelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_PAINT)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    // The class has no background brush, so the label fills its own background.
    FillRect(hdc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    // CreateContents stores the g_bars index in this slot right after making the label.
    int index = static_cast<int>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    const Bar &b = g_bars[index];

    HBRUSH fill = CreateSolidBrush(b.tint);
    HGDIOBJ ob = SelectObject(hdc, fill);
    HGDIOBJ op = SelectObject(hdc, GetStockObject(NULL_PEN));
    Ellipse(hdc, 0, 1, 18, 19);
    SelectObject(hdc, ob);
    SelectObject(hdc, op);
    DeleteObject(fill);
    SetBkMode(hdc, TRANSPARENT);
    HGDIOBJ of = SelectObject(hdc, g_bold);
    SetTextColor(hdc, RGB(255, 255, 255));
    char num[2] = {char('1' + index), 0};
    RECT disc = {0, 1, 18, 19};
    DrawTextA(hdc, num, 1, &disc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    RECT t = {24, 0, rc.right, rc.bottom};
    DrawTextA(hdc, b.title, -1, &t, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(hdc, g_font);
    // Under a colour scheme where grey text equals the button face the note would vanish, so the
    // normal text colour is used there.
    SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT) == GetSysColor(COLOR_BTNFACE) ? GetSysColor(COLOR_BTNTEXT)
                                                                                : RGB(80, 80, 80));
    char note[160];
    // The note is the label's window text, given at creation. It is drawn without DT_SINGLELINE,
    // so the line break in the dialog bar's note takes effect.
    GetWindowTextA(hwnd, note, sizeof note);
    t.top += 15;
    DrawTextA(hdc, note, -1, &t, DT_LEFT | DT_TOP | DT_NOPREFIX);
    // This is the font from before g_bold was selected, so neither of the demo's fonts stays in
    // the context.
    SelectObject(hdc, of);
    EndPaint(hwnd, &ps);
    return 0;
}

// ---- the dialog panel: its key bar notifies the dialog, which passes it on ---------------

static INT_PTR CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        // FALSE keeps the dialog manager from setting the keyboard focus to a control of the
        // panel.
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_DIALOGBAR) {
            // A control notifies its direct parent, which here is the panel and not the main
            // window, so the message joins the common path by hand.
            OnKeyBarNotify(wParam, lParam);
            return TRUE;
        }
        break;
    }
    (void)hwnd;
    return FALSE;
}

// ---- the main window --------------------------------------------------------------------

static HWND Child(const char *cls, const char *text, DWORD style, int x, int y, int w, int h, int id,
                  HWND parent = g_main)
{
    // For a child window the menu argument carries the control id, which comes back in WM_COMMAND.
    // The default parent is g_main, read at each call, so it has to be set before the first one.
    HWND hwnd = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), g_inst, nullptr);
    SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), FALSE);
    return hwnd;
}

// The demo's measures are 96-DPI pixels, made larger at the screen's DPI
// (tools/demo.sh --dpi N) as a DPI-aware host makes them.
static int g_dpi = 96;
// At 120 DPI a measure of 8 becomes 10, and at 96 it stays 8. g_dpi must have its final value
// before MakeFonts and the window creation use it.
static int Dpi(int v)
{
    return MulDiv(v, g_dpi, 96);
}

static void MakeFonts()
{
    g_font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTA lf;
    // The bold font is the default GUI font's description with the weight changed, so face and
    // size stay the same.
    GetObjectA(g_font, sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    g_bold = CreateFontIndirectA(&lf);
    // A negative height asks for the character height without internal leading. The fixed pitch is
    // what lines up the log's columns.
    g_fixed = CreateFontA(-Dpi(12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
}

static void CreateContents()
{
    const int kGroupX = Dpi(8), kGroupTop = Dpi(6), kLabelW = Dpi(220), kBarX = Dpi(240), kBarW = Dpi(386);
    const int kRightX = Dpi(644), kRightW = Dpi(308), kClientW = Dpi(960);

    int y = kGroupTop + Dpi(22);
    // The height is a placeholder; the box gets its real one after the loop, when the rows' total
    // height is known.
    HWND group = Child("BUTTON", "Key bars: one per style", BS_GROUPBOX, kGroupX, kGroupTop, Dpi(628), Dpi(10), 0);
    for (int i = 0; i < kBarCount; i++) {
        Bar &b = g_bars[i];
        int h = Dpi(b.height);
        if (b.height == 0) {
            g_panel = CreateDialogParamA(g_inst, MAKEINTRESOURCEA(IDD_PANEL), g_main, PanelProc, 0);
            // The template has already made this key bar, so it is looked up by id instead of
            // being created.
            b.hwnd = GetDlgItem(g_panel, IDC_DIALOGBAR);
            RECT pr, br;
            GetWindowRect(g_panel, &pr);
            GetClientRect(b.hwnd, &br);
            // The panel keeps the width from its template but takes its height from the key bar
            // inside it.
            h = br.bottom;
            SetWindowPos(g_panel, nullptr, kBarX, y, pr.right - pr.left, br.bottom, SWP_NOZORDER);
            // Static, because b.note keeps pointing at this buffer after the function returns.
            static char note[96];
            snprintf(note, sizeof note, "%s\none row, no move-key buttons", b.note);
            b.note = note;
        } else {
            // Every key bar takes the keys and is a stop of the Tab key.
            b.hwnd = CreateWindowExA(0, KEYBAR_CLASS, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | KBS_KEYBOARD | b.style,
                                     kBarX, y, kBarW, h, g_main, reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)),
                                     g_inst, nullptr);
        }
        // A label is at least 44 units high and is centred on its bar. At 96 DPI the 38 pixel bar
        // gets a 44 pixel label starting at y + (38 - 44) / 2 + 2 = y - 1, and the row advances by
        // the larger height plus 6.
        int lh = h < Dpi(44) ? Dpi(44) : h;
        b.label = CreateWindowExA(0, "KeyBarDemoLabel", b.note, WS_CHILD | WS_VISIBLE, kGroupX + Dpi(10),
                                  y + (h - lh) / 2 + 2, kLabelW, lh, g_main, nullptr, g_inst, nullptr);
        SetWindowLongPtrA(b.label, GWLP_USERDATA, i);
        if (b.hwnd)
            keybar::WatchMenuCommands(b.hwnd, OnMenuCommand);
        y += (lh > h ? lh : h) + Dpi(6);
    }
    int barsBottom = y + Dpi(4);
    SetWindowPos(group, nullptr, 0, 0, Dpi(628), barsBottom - kGroupTop, SWP_NOMOVE | SWP_NOZORDER);

    // The preview column.
    int px = kRightX + Dpi(12), pw = kRightW - Dpi(24);
    Child("BUTTON", "Preview: one disc per key bar, at its value", BS_GROUPBOX, kRightX, kGroupTop, kRightW,
          barsBottom - kGroupTop, 0);
    int py = kGroupTop + Dpi(22);
    // The preview takes the height left over. The 146 covers what goes below it: 8 + 34 + 32 + 34
    // + 30 = 138 for gaps, texts and buttons, plus 8 at the bottom.
    int ph = barsBottom - kGroupTop - Dpi(22) - Dpi(146);
    g_preview = CreateWindowExA(WS_EX_CLIENTEDGE, "KeyBarDemoPreview", "", WS_CHILD | WS_VISIBLE, px, py, pw, ph,
                                g_main, reinterpret_cast<HMENU>(IDC_PREVIEW), g_inst, nullptr);
    py += ph + Dpi(8);
    g_status = Child("STATIC", "", SS_LEFT | SS_NOPREFIX, px, py, pw, Dpi(30), IDC_STATUS);
    py += Dpi(34);
    g_play = Child("BUTTON", "&Play", BS_PUSHBUTTON | WS_TABSTOP, px, py, Dpi(70), Dpi(24), IDC_PLAY);
    Child("BUTTON", "&Rewind", BS_PUSHBUTTON | WS_TABSTOP, px + Dpi(76), py, Dpi(70), Dpi(24), IDC_REWIND);
    Child("BUTTON", "&New lists", BS_PUSHBUTTON | WS_TABSTOP, px + Dpi(152), py, Dpi(70), Dpi(24), IDC_NEWLISTS);
    Child("BUTTON", "&Clear log", BS_PUSHBUTTON | WS_TABSTOP, px + Dpi(228), py, pw - Dpi(228), Dpi(24), IDC_CLEARLOG);
    py += Dpi(32);
    g_clipText = Child("STATIC", "", SS_LEFT | SS_NOPREFIX, px, py, pw, Dpi(30), IDC_CLIP);
    py += Dpi(34);
    Child("STATIC", "Copy and Paste: the demo watches the two menu\r\ncommands and keeps a clipboard of its own.",
          SS_LEFT, px, py, pw, Dpi(30), 0);

    // The log.
    int ly = barsBottom + Dpi(6), lh = Dpi(212);
    Child("BUTTON", "Notifications: every WM_COMMAND of a key bar, as it arrives", BS_GROUPBOX, kGroupX, ly,
          kClientW - 2 * kGroupX, lh, 0);
    HWND head =
        Child("STATIC", "    #   id bar       code        frame  key  change mask            value",
              SS_LEFT | SS_NOPREFIX, kGroupX + Dpi(10), ly + Dpi(20), kClientW - 2 * kGroupX - Dpi(20), Dpi(16), 0);
    // Child gave the heading the GUI font; it needs the log's fixed font for its columns to line
    // up.
    SendMessageA(head, WM_SETFONT, reinterpret_cast<WPARAM>(g_fixed), FALSE);
    g_log = CreateWindowExA(WS_EX_CLIENTEDGE, "LISTBOX", "",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOSEL,
                            kGroupX + Dpi(10), ly + Dpi(38), kClientW - 2 * kGroupX - Dpi(20), lh - Dpi(46), g_main,
                            reinterpret_cast<HMENU>(IDC_LOG), g_inst, nullptr);
    SendMessageA(g_log, WM_SETFONT, reinterpret_cast<WPARAM>(g_fixed), FALSE);
    // A list box does not measure its strings, so the horizontal scroll bar depends on this width
    // being set.
    SendMessageA(g_log, LB_SETHORIZONTALEXTENT, Dpi(1100), 0);

    RECT want = {0, 0, kClientW, ly + lh + Dpi(8)};
    DWORD style = static_cast<DWORD>(GetWindowLongA(g_main, GWL_STYLE));
    // Turns the wanted client size into the outer window size with frame and caption. The size
    // given in WinMain is replaced here.
    AdjustWindowRect(&want, style, FALSE);
    SetWindowPos(g_main, nullptr, 0, 0, want.right - want.left, want.bottom - want.top, SWP_NOMOVE | SWP_NOZORDER);
}

static void Start()
{
    Log("      Every WM_COMMAND of a key bar is listed here as it arrives; lines without a number are the demo's own.");
    Log("      Copy and Paste: the key bar tells nothing at Copy and only KBN_KEYSCHANGED at Paste, so the demo");
    Log("      watches IDM_COPY and IDM_PASTE on their way to the key bar: at Copy it keeps the current key's value,");
    Log("      and the KBN_KEYSCHANGED that arrives during IDM_PASTE is the Paste, written into its key.");
    Log("      Keys (KBS_KEYBOARD): Tab to a key bar, then Left/Right, PageUp/PageDown, Home/End, Insert/Delete,");
    Log("      Ctrl+Left/Right, Ctrl+R, Ctrl+C/Ctrl+V (the menu's commands, watched the same way), Shift+F10.");
    // The demo's introduction is logged first, so it stands above the first notifications.
    for (int i = 0; i < kBarCount; i++)
        if (g_bars[i].hwnd)
            HandOver(g_bars[i], i);
    // Somewhere in the middle, so that the preview shows interpolated values.
    static const DWORD start[kBarCount] = {12, 20, 45, 30, 62, 80, 15};
    // Each start frame lies between two keys of its list: Default's 12 between 0 and 25,
    // LastFree's 80 between 65 and 100.
    for (int i = 0; i < kBarCount; i++) {
        Bar &b = g_bars[i];
        if (!b.hwnd)
            continue;
        int before = g_count.notifications;
        keybar::SetFrame(b.hwnd, start[i], true, true);
        if (g_count.notifications == before)
            SampleBar(b);
    }
    // The notifications above made other bars active in turn, so the first one is chosen
    // explicitly at the end.
    g_active = &g_bars[0];
    RefreshPreview();
}

static void Shutdown()
{
    KillTimer(g_main, kPlayTimer);
    // A key bar that never gave its list back releases it, values and all, when
    // it is destroyed; one that did once releases no list any more, so the
    // host takes the list back and releases it itself.
    for (Bar &b : g_bars) {
        // WM_DESTROY reaches the parent before its child windows are destroyed, so the key bars
        // can still answer here.
        if (b.hwnd && b.everDetached)
            keybar::ReleaseList(keybar::DetachKeyList(b.hwnd));
        // No list may be read through the table from here on: it has been released above or goes
        // with its key bar.
        b.list = nullptr;
    }
    // The list box is about to be destroyed; from now on Log returns without sending to it.
    g_log = nullptr;
}

static LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        // CreateWindowExA in WinMain has not returned yet, but Child, the timer and the resizing
        // already need the handle.
        g_main = hwnd;
        CreateContents();
        Start();
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_PLAY:
            TogglePlay();
            return 0;
        case IDC_REWIND:
            Rewind();
            return 0;
        case IDC_NEWLISTS:
            NewLists();
            return 0;
        case IDC_CLEARLOG:
            SendMessageA(g_log, LB_RESETCONTENT, 0, 0);
            return 0;
        // Takes in the key bars made directly in this window and also controls such as the log;
        // FindBar sorts out the ones that are not key bars.
        default:
            OnKeyBarNotify(wParam, lParam);
            return 0;
        }
    case WM_TIMER:
        if (wParam == kPlayTimer)
            PlayStep();
        return 0;
    case WM_APP_RUN:
        // Runs on the thread that owns this window, and the result goes back as the message's
        // return value.
        return HandleRunOnMain(lParam);
    case WM_APP_SCRIPTDONE:
        // Leads to WM_DESTROY, so a finished script takes the same way out as a closed window.
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        Shutdown();
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

static void RegisterClasses()
{
    WNDCLASSA wc = {};
    wc.hInstance = g_inst;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));

    wc.lpfnWndProc = MainProc;
    // Windows expects a system colour index plus one when it stands in for a brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    wc.lpszClassName = "KeyBarDemo";
    RegisterClassA(&wc);

    wc.hIcon = nullptr;
    wc.lpfnWndProc = PreviewProc;
    // Neither the preview nor the label wants its background painted by the system; the label
    // class below reuses this null brush from the same structure.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = "KeyBarDemoPreview";
    RegisterClassA(&wc);

    wc.lpfnWndProc = LabelProc;
    wc.lpszClassName = "KeyBarDemoLabel";
    RegisterClassA(&wc);
}

// An option that takes a value uses up the next argument as well. If it comes last, with no value
// after it, it is ignored, as are unknown arguments.
static ScriptOptions ParseArgs()
{
    ScriptOptions opt;
    for (int i = 1; i < __argc; i++) {
        const char *a = __argv[i];
        if (!strcmp(a, "--script"))
            opt.run = true;
        else if (!strcmp(a, "--shot") && i + 1 < __argc)
            opt.shot = __argv[++i];
        else if (!strcmp(a, "--menu-shot") && i + 1 < __argc)
            opt.menuShot = __argv[++i];
        else if (!strcmp(a, "--log") && i + 1 < __argc)
            opt.logFile = __argv[++i];
    }
    return opt;
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int show)
{
    TovexEntry();  // binds the demo to tovexgx.dll: the class exists before this runs
    g_inst = inst;
    ScriptOptions opt = ParseArgs();
    HDC screen = GetDC(nullptr);
    // Must come before MakeFonts and the window creation, since both scale their measures with
    // Dpi.
    g_dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    MakeFonts();
    RegisterClasses();
    HWND hwnd = CreateWindowExA(0, "KeyBarDemo", "Key bar demo - tovexgx.dll",
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 40, 30, 980, 700, nullptr,
                                nullptr, inst, nullptr);
    if (!hwnd) {
        MessageBoxA(nullptr, "The demo window could not be created.", "Key bar demo", MB_ICONERROR);
        return 2;
    }
    ShowWindow(hwnd, opt.run ? SW_SHOWNORMAL : show);
    // Paints the window at once, so it is on screen before a script starts.
    UpdateWindow(hwnd);
    if (opt.run)
        StartScript(opt);

    MSG msg;
    // GetMessageA returns 0 for WM_QUIT and -1 on an error; both end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // Handles Tab between the WS_TABSTOP children and the buttons' Alt letters; a message used
        // up here must not be dispatched again.
        if (IsDialogMessageA(hwnd, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // The windows that used these fonts are gone once the loop has ended.
    DeleteObject(g_bold);
    DeleteObject(g_fixed);
    // An ordinary run returns 0 without the count check; a scripted one returns 1 for leftover
    // values or script failures.
    if (!opt.run)
        return 0;
    // Every value made was destroyed: by the key bars at their destruction, or by the host.
    if (ShapeOps::live != 0) {
        printf("demo: %d key values were never destroyed\n", ShapeOps::live);
        fflush(stdout);
        return 1;
    }
    return ScriptFailures() ? 1 : 0;
}

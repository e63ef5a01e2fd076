// Internal declarations shared by the parts of the key bar control.
#pragma once

#define KEYBAR_BUILDING_DLL
#include "keybar.h"

// The default mode shows nine buttons; the open end leaves out reverse, and
// without the move buttons two fewer are shown.
constexpr int kButtonCount = 9;
constexpr int kOpenEndButtonCount = kButtonCount - 1;
constexpr int kMoveButtonCount = 2;
constexpr int ButtonCount(BOOL openEnd)
{
    return openEnd ? kOpenEndButtonCount : kButtonCount;
}
constexpr int ShownButtonCount(BOOL openEnd, BOOL noMove)
{
    return ButtonCount(openEnd) - (noMove ? kMoveButtonCount : 0);
}

// Action codes are button indices; this one updates the button states only.
constexpr WORD kNoAction = 0xFFFF;
// A key drag reports index 7 whatever the mode: at a step that moves the key
// nowhere and at the release of a drag that ran.
constexpr WORD kKeyDragAction = 7;

// The measures at 96 DPI; look/ gives each one at the key bar's scale.
constexpr int kMarkerWidth = 11;
// The thumb's left edge, and a key marker's, stand this far left of their
// frame's position; whatever reaches the thumb reaches this far beyond the track.
constexpr int kThumbOffset = 6;
// The largest marker of any scale (three times the 96-DPI one).
constexpr int kMaxMarkerWidth = 3 * kMarkerWidth;

// Towards lower frames or towards higher ones.
enum class Direction { Back, Forward };

constexpr UINT_PTR IDT_REPEATDELAY = 500;
constexpr UINT_PTR IDT_REPEAT = 501;
constexpr UINT kRepeatDelayMs = 500;
constexpr UINT kRepeatMs = 100;

// A packed image: header, colour table and bottom-up rows in one locked block.
typedef BITMAPINFOHEADER *PACKEDIMAGE;

// A memory device context with one bitmap selected into it and the bitmap
// that displaced; LoadMemoryBitmap and ReleaseMemoryBitmap (look/) are the
// only routines that make and free one.
struct MEMBITMAP {
    HDC dc;
    HBITMAP bmp;
    HBITMAP old;
};

// look/: the whole key bar composed off screen. Every draw goes into it,
// notes the rectangles it changed, and ShowPictureChanges writes those to the
// window; WM_PAINT writes the update region. It is as large as the client
// area, 32-bit top-down on true-colour displays, where the strip is composed
// in its pixels directly.
constexpr int kMaxChanged = 12;
constexpr LONG kResumeColumns = 64;
struct PICTURE {
    MEMBITMAP mem;
    DWORD *pixels;  // null off true colour
    LONG width, height;
    RECT changed[kMaxChanged];  // written by draws, not yet on the window
    LONG changedCount;
    HRGN spill;  // more of them, once the list is full
    BOOL spilled;
    HRGN kept;                    // the region of the last transfer of several rectangles, made of
    RECT keptRects[kMaxChanged];  // these: a drag step writes the same pieces each time
    LONG keptCount;
    LONG shownBand[kButtonCount];  // the band a button shows in the picture, plus 1; 0 unknown
    LONG paintBand[kButtonCount];  // the same, allowing for what the full paint draws over it afterwards
    LONG trackLo, trackHi;         // columns of the track's groove that something else may cover
    LONG stripLo, stripHi;         // columns of the strip to compose at its next draw
    BOOL stripWhole;               // the strip's next draw composes all of it
    LONG drawnCur;                 // what the strip's last draw took: the selected key and its x,
    LONG drawnCurX;
    BOOL drawnEnabled;      // whether the window was enabled,
    const LONG *drawnKeyX;  // and the marker array and its count, of this list
    LONG drawnCount;
    DWORD drawnSerial;
    LONG *lastKey;  // per column, the last key starting there (lists out of order)
    LONG lastKeyCount;
    const RECT *clip;  // while a paint of part of the window composes: what it shows
    LONG clipCount;
    // What lets a paint leave a piece as it is: the background is the face
    // colour wherever no piece is, the outline and separator and the thumb
    // are as drawn, and no more buttons were drawn than are shown now.
    BOOL backgroundValid;
    COLORREF face;
    BOOL frameValid;
    LONG separatorY;
    BOOL thumbValid;
    BOOL thumbErased;  // the thumb drawn last was erased since
    LONG buttonsDrawn;
    LONG leftLo, leftHi;  // columns left and right of the strip's groove that hold marker pixels
    LONG rightLo, rightHi;
    unsigned long long diamond[kMaxMarkerWidth];  // off true colour: per marker row, the diamond's columns
    BOOL diamondRead;
    LONG cue;  // the focus cue in the picture: kCueNone, kCueShown, or kCuePartly after a clipped paint
    // Where the strip's last compose in order stood on reaching its first
    // column to write: the next compose from the same column resumes there,
    // while the list, its markers and the current key stay and no marker
    // but the current key's moved, nor that one to the left of the column.
    // Of a compose of few columns, also each column's run end (the first
    // marker starting right of it).
    struct {
        BOOL valid;
        LONG x0, cur, n, i, run;
        const LONG *keyX;
        DWORD serial;
        unsigned long long starts;
        LONG columns;  // run ends known for x0 to x0 + columns; 0: none
        LONG ends[kResumeColumns];
    } resume;
    // Within one span of drawing with no host code run and nothing shown:
    BOOL gdiDone;    // no GDI call on the picture since its pixels were last flushed
    BOOL faceKnown;  // the face colour read, in faceNow
    COLORREF faceNow;
};
constexpr LONG kCueNone = 0, kCueShown = 1, kCuePartly = 2;

// look/: on true colour, every button image and the thumb as the picture
// shows them, side by side in one 32-bit top-down bitmap, drawn again at each
// colour change: a button is then copied, not converted, at each draw.
struct IMAGESHEET {
    MEMBITMAP mem;
    DWORD *pixels;
    LONG width, height;
    LONG left[kButtonCount + 1];  // where each button's image starts, the thumb's last
};

// look/: the marker and mask pixels, read once at creation in the picture's format.
struct MARKERPIXELS {
    BOOL ready;
    BOOL hide;    // the masks are disjoint: a later marker at the same x hides an earlier one
    BOOL binary;  // masks black or white only, markers black outside: a pixel is the last marker's covering it
    LONG width;   // the marker's width, the row length of the arrays
    unsigned long long cover[kMaxMarkerWidth];           // per row, bit c: column c lies inside the diamond
    DWORD marker[2][kMaxMarkerWidth * kMaxMarkerWidth];  // key, selected key; each AND the outer mask
    DWORD maskIn[kMaxMarkerWidth * kMaxMarkerWidth];
};

// model/: what the lookups and the strip may assume about the order of the
// keys and of their markers, and for which array and count it was found.
struct KEYORDER {
    BOOL keysAscending;  // frames strictly ascending (NoteKeyOrder)
    const KEYENTRY *keys;
    LONG count;
    DWORD serial;
    BOOL markersAscending;  // marker positions never decreasing (NoteMarkerOrder, SetMarkerX)
    const LONG *markers;
    LONG markerCount;
};

// core/: the host may destroy the window, or replace or detach the list, from
// any notification or callback. `depth` counts the messages of this window in
// progress; a destroy inside one of them releases everything but the record
// and sets `dead`, and the outermost message frees the record.
struct REENTRY {
    LONG depth;
    BOOL dead;
    DWORD listSerial;  // bumped by every handover and detach
    void **dyingSlot;  // the key value a delete is destroying right now
};

// core/: the accessible object served to clients, and what they were last
// told, so that the end of each message announces only what changed.
struct KeyBarAccessible;
struct ANNOUNCED {
    KeyBarAccessible *object;  // none until a client asks
    DWORD frame;
    LONG key;         // the current key, -1 none
    DWORD available;  // bit i: button i can be pressed
    LONG held;        // the button held pressed, -1 none
    LONG shown;       // buttons the mode shows
    BOOL enabled;
    DWORD listSerial;
    DWORD keyEdits;  // bumped by every edit of the keys (NoteKeysEdited)
    DWORD keyEditsAnnounced;
    WORD token;  // tells the key bar's own posted actions from strangers'
};

// One per key bar, in a locked movable global block at GWL_USERDATA.
// The first fields keep the classic order (the four marker and mask device
// contexts in their places, each with its bitmap); the ones after `keyList`
// describe this key bar only, so that several key bars in one process never
// see each other's style, key count, size class or bitmaps.
struct KEYBARSTATE {
    DWORD curFrame;
    HMENU hMenu;
    BOOL detached;
    LONG btnState[kButtonCount];
    PACKEDIMAGE thumbDib;
    PACKEDIMAGE btnDib[kButtonCount];
    RECT btnRect[kButtonCount];
    RECT rcThumb;
    RECT rcFrame;
    RECT rcTrack;
    RECT rcStrip;
    MEMBITMAP keySel;   // look/: the selected-key marker
    MEMBITMAP key;      // look/: the key marker
    MEMBITMAP maskOut;  // look/: the outer mask
    MEMBITMAP maskIn;   // look/: the inner mask
    float pxPerFrame;
    LONG copyKey;
    LONG curKey;
    WORD lastAction;
    LONG *keyX;
    KEYNOTIFY note;
    void *workValue;
    HPALETTE hPalette;
    KEYLIST *keyList;

    // core/: style bits of this window, refreshed at the start of every message.
    BOOL openEnd;
    BOOL noMoveBtns;
    BOOL oneRow;
    BOOL lastKeyFree;  // KBS_LASTKEYFREE, always set under KBS_OPENEND
    BOOL keyboard;     // KBS_KEYBOARD
    LONG hadKeys;      // core/: keyCount of the list handed over last to this key bar

    // look/: fixed for the key bar's life at creation, but the colours the
    // button images carry, which follow the system's.
    BOOL isSmall;           // size class (client height below 43 at 96 DPI)
    int scaleQuarters;      // the scale in quarters: 4 at 96 DPI; 5, 6, 8 or 12 above
    UINT dpi;               // the window's DPI the scale was chosen for
    int displayBits;        // PLANES x BITSPIXEL of the window's DC, which the marker bitmaps and palette are made for
    COLORREF clrFaceOld;    // face colour the button images carry now
    COLORREF clrShadowOld;  // shadow colour the button images carry now
    MARKERPIXELS markerPixels;
    PICTURE picture;
    IMAGESHEET sheet;

    REENTRY reentry;  // core/

    // input/ (keyboard.cpp): whether the window has the focus, and whether
    // the UI state hides focus cues: kUiStateAsk until a WM_UPDATEUISTATE says.
    BOOL focused;
    LONG hideFocus;
    KEYORDER order;       // model/
    BOOL actionOpenEnd;   // model/: the mode lastAction's code was made in (NoteAction)
    ANNOUNCED announced;  // core/

    // core/: every live record of the process, for the handover's checks.
    KEYBARSTATE *nextBar;
    SIZE_T listBytes;  // size of the attached descriptor's block
};

// ---- module-wide state ------------------------------------------------------
extern HINSTANCE g_hInst;
extern HINSTANCE g_hInstClass;
extern COLORREF g_clrFace;  // system colours as last read
extern COLORREF g_clrShadow;

// ---- module/ -----------------------------------------------------------------
BOOL KeyBarRegisterClass(HINSTANCE hInst);
void KeyBarUnregisterClass(HINSTANCE hInst);

// ---- core/ -------------------------------------------------------------------
LRESULT CALLBACK KeyBarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void KeyBarDestroy(HWND hwnd, KEYBARSTATE *st);

// Global memory as the control uses it: movable, zero-filled, locked for life.
void *BlockAlloc(SIZE_T bytes);
void BlockFree(void *p);
// count elements of size bytes; FALSE when negative or too large to be a size,
// which callers treat as a failed allocation.
BOOL ArrayBytes(LONG count, SIZE_T size, SIZE_T *bytes);
void *BlockAllocArray(LONG count, SIZE_T size);
BOOL IsReadable(const void *p, SIZE_T bytes);
// p is the first byte of a live global block, readable for `readable` bytes.
BOOL FindBlock(const void *p, SIZE_T readable, SIZE_T *size);

// Key list contract.
void RegisterKeyBar(KEYBARSTATE *st);
void UnregisterKeyBar(KEYBARSTATE *st);
void KeyBarSetKeyList(HWND hwnd, KEYBARSTATE *st, KEYLIST *list);
KEYLIST *KeyBarDetachKeyList(KEYBARSTATE *st);
void ReleaseKeyList(KEYBARSTATE *st);
LONG CallValueProc(KEYBARSTATE *st, LONG op, DWORD frame, void **slot, KEYENTRY *prev, KEYENTRY *next);
inline BOOL HasKeyArray(const KEYBARSTATE *st)
{
    return st->keyList && st->keyList->keys;
}
// The keys of the attached array; none without one.
inline LONG KeyCount(const KEYBARSTATE *st)
{
    return HasKeyArray(st) && st->keyList->keyCount > 0 ? st->keyList->keyCount : 0;
}
// A host may keep the keys in the list's own block, right after the KEYLIST.
inline BOOL IsInlineKeys(const KEYLIST *list)
{
    return reinterpret_cast<const BYTE *>(list->keys) == reinterpret_cast<const BYTE *>(list) + sizeof(KEYLIST);
}

// Accessibility (accessible.cpp): the object clients ask for with
// WM_GETOBJECT, the calls and actions it hands to the window's thread, and
// the WinEvents announced at the end of each message.
constexpr UINT kAccessCall = WM_USER + 200;    // wParam: the object; lParam: the call
constexpr UINT kAccessAction = WM_USER + 201;  // posted: wParam the action and token; lParam its argument
LRESULT KeyBarGetObject(HWND hwnd, KEYBARSTATE *st, WPARAM wParam, LPARAM lParam);
LRESULT KeyBarAccessCall(HWND hwnd, KEYBARSTATE *st, WPARAM wParam, LPARAM lParam);
LRESULT KeyBarAccessAction(HWND hwnd, KEYBARSTATE *st, WPARAM wParam, LPARAM lParam);
void KeyBarDisconnect(KEYBARSTATE *st);
void NoteAnnounced(HWND hwnd, KEYBARSTATE *st);
void AnnounceChanges(HWND hwnd, KEYBARSTATE *st);
inline void NoteKeysEdited(KEYBARSTATE *st)
{
    st->announced.keyEdits++;
}

// Host messages and notifications.
DWORD KeyBarSetFrame(HWND hwnd, KEYBARSTATE *st, WPARAM wParam, DWORD frame);
void KeyBarSetKeyField(KEYLIST *list, WPARAM wParam, const void *src);
void KeyBarSetButtonState(HDC hdc, KEYBARSTATE *st, DWORD mask, LONG state);
void KeyBarGetLayout(RECT *out, KEYBARSTATE *st);
void KeyBarNotify(HWND hwnd, KEYBARSTATE *st, WORD code);

// ---- model/ --------------------------------------------------------------------
int PixelOffset(const KEYBARSTATE *st, DWORD frame);  // r(f)
LONG MarkerX(const KEYBARSTATE *st, DWORD frame);
DWORD FrameFromX(const KEYBARSTATE *st, LONG x);
LONG KeyAtCurFrame(const KEYBARSTATE *st);
LONG NeighbourKey(const KEYBARSTATE *st, DWORD frame, Direction direction);
BOOL HasKeyBeyond(const KEYBARSTATE *st, Direction direction);
LONG HitKeyMarker(KEYBARSTATE *st, LONG x, LONG y);
LONG KeyMarkerAt(const KEYBARSTATE *st, LONG x, LONG y);  // the key a press there hits, moving nothing
void ComputeScale(KEYBARSTATE *st);
void FillMarkerPositions(KEYBARSTATE *st);
void NoteKeyOrder(KEYBARSTATE *st);
// The marker positions: checked whole at a handover and at each edit that
// makes them anew; a single write checks its neighbours.
void NoteMarkerOrder(KEYBARSTATE *st);
void SetMarkerX(KEYBARSTATE *st, LONG key, LONG x);
BOOL MarkersAscending(const KEYBARSTATE *st);

// The action routines of the two modes; enabled: the window takes input now.
void ApplyAction(WORD code, KEYBARSTATE *st, BOOL enabled);
void ApplyActionOpenEnd(WORD code, KEYBARSTATE *st, BOOL enabled);
inline void ApplyModeAction(HWND hwnd, WORD code, KEYBARSTATE *st)
{
    BOOL enabled = IsWindowEnabled(hwnd);
    if (st->openEnd)
        ApplyActionOpenEnd(code, st, enabled);
    else
        ApplyAction(code, st, enabled);
}
// Every write of lastAction: the code in the numbering of the mode the
// action is made in, which the change mask names, whatever the style is by
// the notification.
inline void NoteAction(KEYBARSTATE *st, WORD code, BOOL openEnd)
{
    st->lastAction = code;
    st->actionOpenEnd = openEnd;
}
inline void NoteAction(KEYBARSTATE *st, WORD code)
{
    NoteAction(st, code, st->openEnd);
}
// The KBCM_ bit of lastAction's role, or 0 for no action.
DWORD ChangeMask(const KEYBARSTATE *st);
BOOL AddKey(KEYBARSTATE *st, DWORD frame, LONG thumbLeft);
BOOL DeleteKey(KEYBARSTATE *st);
LONG ReverseKeys(KEYBARSTATE *st);
BOOL CanStepFrame(DWORD frame, DWORD lastFrame, Direction direction);
BOOL CanDeleteKey(const KEYBARSTATE *st, DWORD frame, DWORD lastFrame);

// ---- input/ --------------------------------------------------------------------
// The one left press of the process is input/'s own. Each mouse handler
// returns whether the key bar took the message; one not taken goes on to
// DefWindowProc. CancelPress ends the press if this key bar holds it or none does.
BOOL KeyBarLeftDown(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y);
BOOL KeyBarMouseMove(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y);
BOOL KeyBarLeftUp(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y);
BOOL KeyBarRightDown(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y);
void KeyBarTimer(HWND hwnd, KEYBARSTATE *st, WPARAM id);
void CancelPress(HWND hwnd);
// The button this key bar holds pressed, or -1; clicks made without the
// mouse, doing what the mouse's do, when CanClick allows one.
int HeldButton(HWND hwnd);
BOOL CanClick(const KEYBARSTATE *st);
void ClickButton(HWND hwnd, KEYBARSTATE *st, int i);
void ClickKey(HWND hwnd, KEYBARSTATE *st, LONG k);
void ClickFrame(HWND hwnd, KEYBARSTATE *st, DWORD frame);
void KeyBarCancelMode(HWND hwnd, BOOL focusLost);
void KeyDragStep(HWND hwnd, KEYBARSTATE *st, LONG x, LONG y);
void ConfineKeyDrag(HWND hwnd, KEYBARSTATE *st, DWORD lower, DWORD upper, DWORD keyFrame, LONG key);
// What the keys share with the mouse: a button step, the end of a held
// button's series, a track click at a frame, the menu under the rules of a
// right press (client point), and whether a left press is in progress.
BOOL TakesPresses(const KEYBARSTATE *st);
BOOL PressInProgress();
BOOL IsRepeatingButton(const KEYBARSTATE *st, int i);
void ButtonStep(HWND hwnd, HDC hdc, int i, KEYBARSTATE *st, BOOL released);
void ShowHeldButtonsSettled(HWND hwnd, KEYBARSTATE *st, int i);
void CloseRepeatSeries(HWND hwnd, KEYBARSTATE *st, int i);
void TrackClickAt(HWND hwnd, KEYBARSTATE *st, DWORD frame);
BOOL KeyMenuOffered(const KEYBARSTATE *st);
BOOL ShowKeyMenu(HWND hwnd, KEYBARSTATE *st, POINT client);
// The keyboard (keyboard.cpp), with KBS_KEYBOARD only; each returns whether
// it took the message, and one not taken goes on to DefWindowProc.
constexpr LONG kUiStateAsk = 0, kUiStateShow = 1, kUiStateHide = 2;
BOOL KeyBarGetDlgCode(const KEYBARSTATE *st, LRESULT *code);
BOOL KeyBarKeyDown(HWND hwnd, KEYBARSTATE *st, WPARAM vk, LPARAM flags);
void KeyBarKeyUp(HWND hwnd, KEYBARSTATE *st, WPARAM vk);
void KeyBarSysKeyDown(HWND hwnd, KEYBARSTATE *st, LPARAM flags);
BOOL KeyBarContextMenu(HWND hwnd, KEYBARSTATE *st, LPARAM lParam);
void KeyBarSetFocus(HWND hwnd, KEYBARSTATE *st);
void KeyBarKillFocus(HWND hwnd, KEYBARSTATE *st);
void KeyBarUpdateUIState(HWND hwnd, KEYBARSTATE *st, WPARAM wParam);
void EndKeyHold(HWND hwnd, KEYBARSTATE *st);
void CancelKeyHold(HWND hwnd);
BOOL ShowsFocusCue(HWND hwnd, const KEYBARSTATE *st);
void CreateKeyMenu(KEYBARSTATE *st);
void AppendKeyItems(HWND hwnd, KEYBARSTATE *st);
void KeyBarCommand(HWND hwnd, KEYBARSTATE *st, WPARAM wParam);
BOOL MenuCommandEnabled(const KEYBARSTATE *st, UINT id);
LRESULT KeyBarInitMenuPopup(HWND hwnd, KEYBARSTATE *st, WPARAM wParam, LPARAM lParam);

// ---- look/ ---------------------------------------------------------------------
// A 96-DPI measure at the key bar's scale, halves rounded up; at scale 1 the
// measure itself. The markers at 1.5 are narrower than the rule gives, so
// that their centre stays on the thumb's.
constexpr int kUnitScale = 4;  // scale 1, in quarters
constexpr int ScaleBy(int quarters, int v)
{
    return (v * quarters + 2) / 4;
}
inline int ScaleQuarters(const KEYBARSTATE *st)
{
    return st->scaleQuarters > kUnitScale ? st->scaleQuarters : kUnitScale;
}
inline int Scaled(const KEYBARSTATE *st, int v)
{
    return ScaleBy(ScaleQuarters(st), v);
}
// The size class gives the heights.
inline int ButtonHeight(const KEYBARSTATE *st)
{
    return Scaled(st, st->isSmall ? 12 : 14);
}
inline int ButtonWidth(const KEYBARSTATE *st)
{
    return Scaled(st, 16);
}
inline int LargeButtonWidth(const KEYBARSTATE *st)
{
    return Scaled(st, 24);
}
inline int LargeButtonHeight(const KEYBARSTATE *st)
{
    return Scaled(st, 22);
}
// The outline, the separator, each line of a groove, and the one-pixel steps of the layout.
inline int LineWidth(const KEYBARSTATE *st)
{
    return Scaled(st, 1);
}
inline int MarkerWidth(const KEYBARSTATE *st)
{
    return ScaleQuarters(st) == 6 ? 16 : Scaled(st, kMarkerWidth);
}
inline int MarkerHeight(const KEYBARSTATE *st)
{
    if (!st->isSmall)
        return MarkerWidth(st);
    return ScaleQuarters(st) == 6 ? 13 : Scaled(st, 9);
}
inline int ThumbOffset(const KEYBARSTATE *st)
{
    return Scaled(st, kThumbOffset);
}
// The strip starts this far right of the track: a marker stands this far right of the thumb.
inline int StripInset(const KEYBARSTATE *st)
{
    return LineWidth(st);
}
inline LONG MarkerFromThumb(const KEYBARSTATE *st, LONG thumbLeft)
{
    return thumbLeft + StripInset(st);
}
// The client height from which a key bar is of the normal size class.
inline int NormalClassHeight(const KEYBARSTATE *st)
{
    return Scaled(st, 43);
}

BOOL CreateAppearance(HWND hwnd, HDC hdc, KEYBARSTATE *st);
void KeyBarColourChange(HWND hwnd, KEYBARSTATE *st);
void KeyBarDpiChanged(HWND hwnd, KEYBARSTATE *st);
void ReleaseImages(KEYBARSTATE *st);
void LayoutButtons(HWND hwnd, RECT *btnRect, BOOL openEnd, const KEYBARSTATE *st);
void LayoutSlider(HWND hwnd, KEYBARSTATE *st);

// The picture (picture.cpp). Each piece drawn into it notes the rectangle it
// changed, and which piece it is, so that the pieces it covers are drawn
// again in full at their next draw.
enum class Piece { Background, Button, Frame, Groove, Thumb, Strip };
// IntersectRect's answer, worked out here: the picture asks it some twenty
// times for every piece of every draw.
inline BOOL RectsMeet(const RECT &a, const RECT &b, RECT *hit)
{
    LONG l = a.left > b.left ? a.left : b.left, r = a.right < b.right ? a.right : b.right;
    LONG t = a.top > b.top ? a.top : b.top, bo = a.bottom < b.bottom ? a.bottom : b.bottom;
    if (l >= r || t >= bo) {
        *hit = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *hit = RECT{l, t, r, bo};
    return TRUE;
}
BOOL LoadMemoryBitmap(MEMBITMAP *m, HDC like, HBITMAP bmp);
void ReleaseMemoryBitmap(MEMBITMAP *m);
BOOL LoadPicture(HWND hwnd, HDC like, KEYBARSTATE *st);
BOOL LoadImageSheet(KEYBARSTATE *st);
void ReleaseImageSheet(KEYBARSTATE *st);
void ReleasePicture(KEYBARSTATE *st);
HDC PictureDC(HWND hwnd, KEYBARSTATE *st);
void NotePictureChange(KEYBARSTATE *st, const RECT &rc, Piece piece, int button);
void NotePictureOnly(KEYBARSTATE *st, const RECT &rc, Piece piece, int button);
void NoteWindowWrite(KEYBARSTATE *st, const RECT &rc);
// A span of drawing begins: GDI may have work pending on the picture, and
// the system colours may have changed. Every message, paint, transfer and
// host callback begins one.
void BeginDrawingSpan(KEYBARSTATE *st);
// Before the picture's pixels are written directly: GDI's pending work on
// them done, once per span unless GDI drew there since (NotePictureGdi).
void FlushPictureGdi(KEYBARSTATE *st);
void NotePictureGdi(KEYBARSTATE *st);
COLORREF FaceColour(KEYBARSTATE *st);  // COLOR_BTNFACE, read once per span
void ShowPictureChanges(HWND hwnd, KEYBARSTATE *st);
void KeyBarPaint(HWND hwnd, KEYBARSTATE *st);

// A handler's draw: the pieces go into the picture, and what they changed
// to the window when it ends.
class PictureDraw {
public:
    PictureDraw(HWND hwnd, KEYBARSTATE *st) : hwnd_(hwnd), st_(st), dc_(PictureDC(hwnd, st)) { BeginDrawingSpan(st); }
    ~PictureDraw() { ShowPictureChanges(hwnd_, st_); }
    PictureDraw(const PictureDraw &) = delete;
    PictureDraw &operator=(const PictureDraw &) = delete;
    HDC dc() const { return dc_; }

private:
    HWND hwnd_;
    KEYBARSTATE *st_;
    HDC dc_;
};

// The pieces (paint.cpp, strip.cpp), drawn into the picture's device context.
void PaintKeyBar(HWND hwnd, HDC hdc, KEYBARSTATE *st);
void RefreshKeyBar(HWND hwnd, HDC hdc, KEYBARSTATE *st);
void DrawFrameLines(HWND hwnd, HDC hdc, KEYBARSTATE *st);
// The outline's four edges and the separator at y, one pixel wide each.
constexpr int kFrameLines = 5;
void FrameLineRects(const KEYBARSTATE *st, LONG y, RECT lines[kFrameLines]);
BOOL CoversFrameLines(const KEYBARSTATE *st, const RECT &rc);
void DrawButtons(HDC hdc, KEYBARSTATE *st, BOOL forPaint = FALSE);
void DrawButton(HDC hdc, KEYBARSTATE *st, int i, int state);
RECT ButtonImageRect(const KEYBARSTATE *st, int i);
void DrawImageState(HDC hdc, KEYBARSTATE *st, const RECT *rc, PACKEDIMAGE image, int state, int states, Piece piece,
                    int button);
void EraseThumb(HDC hdc, KEYBARSTATE *st);
void DrawThumb(HDC hdc, KEYBARSTATE *st);
BOOL ThumbRedrawKeepsPicture(KEYBARSTATE *st);
void NoteThumbRedrawn(KEYBARSTATE *st);
void DrawStrip(HWND hwnd, HDC hdc, KEYBARSTATE *st);
void DrawFrame(HWND hwnd, HDC hdc, KEYBARSTATE *st);
RECT GrooveFill(const KEYBARSTATE *st, const RECT &rc);
void DrawGroove(HDC hdc, KEYBARSTATE *st, const RECT *rc, LONG lo, LONG hi, Piece piece);
// What the strip's next draw composes: the columns a marker left and
// reached, columns another piece covered, or all of it.
void NoteMarkerMoved(KEYBARSTATE *st, LONG key, LONG from, LONG to);
void NoteStripColumns(KEYBARSTATE *st, LONG lo, LONG hi);
void NoteStripWhole(KEYBARSTATE *st);
// The focus cue: drawn by the paint and at each change of focus, UI state or style.
RECT FocusCueRect(const KEYBARSTATE *st);
void DrawFocusCue(HWND hwnd, HDC hdc, KEYBARSTATE *st);
void UpdateFocusCue(HWND hwnd, KEYBARSTATE *st);

/*
 * keybar.hpp - C++ conveniences for hosts of the key bar (header only; C++11 or later).
 *
 * Everything here is host code built on keybar.h: key lists in global memory,
 * a typed value callback, handing lists over and taking them back, reading
 * notifications, and watching the Copy and Paste commands of the context
 * menu. The control itself does not use this header.
 *
 *     struct Point { double x, y; };
 *     struct PointOps {
 *         static Point *Create() { return new (std::nothrow) Point{}; }
 *         static void Destroy(Point *p) { delete p; }
 *         static void Interpolate(Point &out, const Point &a, const Point &b, double t)
 *         { out.x = a.x + (b.x - a.x) * t; out.y = a.y + (b.y - a.y) * t; }
 *     };
 *     using PointKeys = keybar::Values<Point, PointOps>;
 *
 *     KEYLIST *list = PointKeys::MakeList(100, {{0, {0, 0}}, {50, {1, 2}}, {100, {2, 0}}});
 *     keybar::SetKeyList(bar, list);           // the key bar owns it now
 *     ...
 *     keybar::ReleaseList(keybar::DetachKeyList(bar));   // back, and gone
 */
#ifndef KEYBAR_HPP
#define KEYBAR_HPP

#include "keybar.h"

#include <cstddef>
#include <initializer_list>
#include <new>

namespace keybar {

// ---- global memory: blocks the key bar can free and replace -------------------

// A movable, zero-filled block, locked for its whole life; nullptr on failure.
inline void *AllocBlock(SIZE_T bytes)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!h)
        return nullptr;
    void *p = GlobalLock(h);
    if (!p)
        GlobalFree(h);
    return p;
}

// Frees a block made by AllocBlock (or by the key bar) from its first byte.
inline void FreeBlock(void *p)
{
    if (!p)
        return;
    HGLOBAL h = GlobalHandle(p);
    if (!h)
        return;
    GlobalUnlock(h);
    GlobalFree(h);
}

// ---- key lists ----------------------------------------------------------------

enum class Storage {
    Inline,    // the key array right behind the descriptor, in the same block
    Separate,  // the key array in a block of its own
};

inline KEYENTRY *InlineKeys(KEYLIST *list)
{
    return reinterpret_cast<KEYENTRY *>(reinterpret_cast<BYTE *>(list) + sizeof(KEYLIST));
}

inline bool IsInline(const KEYLIST *list)
{
    return list && list->keys == InlineKeys(const_cast<KEYLIST *>(list));
}

// A list of `count` keys, all frames 0 and values null, ready to be filled.
// The host keeps the invariants: frames strictly ascending, the first at 0,
// none above lastFrame. nullptr when memory runs out.
inline KEYLIST *NewList(DWORD lastFrame, LONG count, KEYVALUEPROC proc, Storage storage = Storage::Inline,
                        DWORD contextMenu = KB_CONTEXTMENU)
{
    if (count < 0 || !proc)
        return nullptr;
    SIZE_T extra = storage == Storage::Inline ? sizeof(KEYENTRY) * static_cast<SIZE_T>(count) : 0;
    auto *list = static_cast<KEYLIST *>(AllocBlock(sizeof(KEYLIST) + extra));
    if (!list)
        return nullptr;
    KEYENTRY *keys = nullptr;
    if (storage == Storage::Inline) {
        keys = InlineKeys(list);
    } else if (count > 0) {
        keys = static_cast<KEYENTRY *>(AllocBlock(sizeof(KEYENTRY) * static_cast<SIZE_T>(count)));
        if (!keys) {
            FreeBlock(list);
            return nullptr;
        }
    } else {
        // An empty separate array is a list without keys; it still gets one entry
        // of room, because a zero-sized block cannot be locked.
        keys = static_cast<KEYENTRY *>(AllocBlock(sizeof(KEYENTRY)));
        if (!keys) {
            FreeBlock(list);
            return nullptr;
        }
    }
    list->contextMenu = contextMenu;
    list->lastFrame = lastFrame;
    list->keyCount = count;
    list->keys = keys;
    list->valueProc = proc;
    return list;
}

// What a host does with a list that is its own (never handed over, or taken
// back with KBM_DETACHKEYLIST): every value destroyed through the list's own
// callback, then the key array (unless inline) and the descriptor freed.
inline void ReleaseList(KEYLIST *list)
{
    if (!list)
        return;
    KEYENTRY *keys = list->keys;
    if (keys) {
        for (LONG i = 0; i < list->keyCount; i++) {
            if (keys[i].value && list->valueProc)
                list->valueProc(KVP_DESTROY, 0, &keys[i].value, nullptr, nullptr);
            keys[i].value = nullptr;
        }
        if (!IsInline(list))
            FreeBlock(keys);
    }
    FreeBlock(list);
}

// Index of the key at `frame`, or -1. Read the list afresh each time: the key
// bar replaces the key array at every add and delete.
inline LONG FindKey(const KEYLIST *list, DWORD frame)
{
    if (!list || !list->keys)
        return -1;
    for (LONG i = 0; i < list->keyCount; i++)
        if (list->keys[i].frame == frame)
            return i;
    return -1;
}

// ---- messages -------------------------------------------------------------------

// Hands `list` to the key bar, which owns it from now on. The previous list's
// descriptor is freed by the key bar; its key array and values are not. A
// list that breaks the handover rules is refused and stays the host's (a
// debug line and the last error say why); the previous one stays attached.
inline void SetKeyList(HWND bar, KEYLIST *list)
{
    SendMessage(bar, KBM_SETKEYLIST, 0, reinterpret_cast<LPARAM>(list));
}

// Takes the whole list back (descriptor, current key array, every value), or nullptr.
// After a detach the key bar never releases any list at its destruction.
inline KEYLIST *DetachKeyList(HWND bar)
{
    return reinterpret_cast<KEYLIST *>(SendMessage(bar, KBM_DETACHKEYLIST, 0, 0));
}

inline DWORD SetFrame(HWND bar, DWORD frame, bool redraw = true, bool notify = true)
{
    return static_cast<DWORD>(
        SendMessage(bar, KBM_SETFRAME, MAKEWPARAM(redraw ? 1 : 0, notify ? 1 : 0), static_cast<LPARAM>(frame)));
}

inline DWORD GetFrame(HWND bar)
{
    return static_cast<DWORD>(SendMessage(bar, KBM_GETFRAME, 0, 0));
}

// Disables the buttons of `mask` (bit i = button i of the key bar's mode) until
// the key bar next recomputes what is available.
inline void DisableButtons(HWND bar, DWORD mask)
{
    SendMessage(bar, KBM_SETBUTTONSTATE, mask, 0);
}

// Number of buttons shown: the rectangles 0 .. n-1 of `rects` receive them,
// rects[n] the slider's outline.
inline int GetLayout(HWND bar, RECT (&rects)[10])
{
    LONG style = GetWindowLong(bar, GWL_STYLE);
    int n = (style & KBS_OPENEND) ? 8 : 9;
    if (style & KBS_NOMOVEBUTTONS)
        n -= 2;
    SendMessage(bar, KBM_GETLAYOUT, 0, reinterpret_cast<LPARAM>(rects));
    return n;
}

// ---- notifications --------------------------------------------------------------

struct Notification {
    WORD id;         // the key bar's control id
    WORD code;       // KBN_CHANGED, KBN_CHANGING or KBN_KEYSCHANGED
    KEYNOTIFY note;  // a copy: the key bar rewrites its record at its next notification
};

inline bool IsNotifyCode(WORD code)
{
    return code == KBN_CHANGED || code == KBN_CHANGING || code == KBN_KEYSCHANGED;
}

// Reads a WM_COMMAND of a key bar. Call it only for the ids of key bars:
// other controls put their window handle into lParam.
inline bool ReadNotification(WPARAM wParam, LPARAM lParam, Notification *out)
{
    WORD code = HIWORD(wParam);
    if (!lParam || !IsNotifyCode(code))
        return false;
    out->id = LOWORD(wParam);
    out->code = code;
    out->note = *reinterpret_cast<const KEYNOTIFY *>(lParam);
    return true;
}

inline const char *CodeName(WORD code)
{
    switch (code) {
    case KBN_CHANGED:
        return "CHANGED";
    case KBN_CHANGING:
        return "CHANGING";
    case KBN_KEYSCHANGED:
        return "KEYSCHANGED";
    default:
        return "?";
    }
}

// Names of the change mask bits, bit 0 first.
inline const char *MaskBitName(int bit)
{
    static const char *const names[9] = {"PREVFRAME", "NEXTFRAME", "PREVKEY",  "NEXTKEY",  "ADDKEY",
                                         "DELKEY",    "REVERSE",   "MOVELEFT", "MOVERIGHT"};
    return bit >= 0 && bit < 9 ? names[bit] : "?";
}

// ---- typed values -----------------------------------------------------------------

// Ops for a value type T, to specialise or to pass to Values<T, Ops>:
//     static T *Create();                      // a new value, or nullptr
//     static void Destroy(T *v);
//     static void Interpolate(T &out, const T &a, const T &b, double t);   // 0 <= t <= 1
template <class T> struct ValueOps;

template <class T> struct Key {
    DWORD frame;
    T value;
};

// The value callback for T. It has no context pointer, so the adapter is a set
// of static functions per type: one callback serves every key bar holding T.
template <class T, class Ops = ValueOps<T>> struct Values {
    static LONG CALLBACK Proc(LONG op, DWORD frame, void **slot, KEYENTRY *prev, KEYENTRY *next)
    {
        if (!slot)
            return 0;
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
        // Nothing may unwind into the control.
        try {
            return Dispatch(op, frame, slot, prev, next);
        } catch (...) {
            return 0;
        }
#else
        return Dispatch(op, frame, slot, prev, next);
#endif
    }

    static T *Of(void *value)
    {
        return static_cast<T *>(value);
    }
    static T *Of(const KEYNOTIFY &note)
    {
        return static_cast<T *>(note.value);
    }

    // A list of keys with their values made by Ops::Create and assigned from
    // `keys`; nullptr (and nothing left behind) when memory runs out.
    static KEYLIST *MakeList(DWORD lastFrame, const Key<T> *keys, size_t count, Storage storage = Storage::Inline,
                             DWORD contextMenu = KB_CONTEXTMENU)
    {
        KEYLIST *list = NewList(lastFrame, static_cast<LONG>(count), &Proc, storage, contextMenu);
        if (!list)
            return nullptr;
        for (size_t i = 0; i < count; i++) {
            void *v = nullptr;
            if (!Proc(KVP_CREATE, 0, &v, nullptr, nullptr) || !v) {
                ReleaseList(list);
                return nullptr;
            }
            *Of(v) = keys[i].value;
            list->keys[i].frame = keys[i].frame;
            list->keys[i].value = v;
        }
        return list;
    }

    static KEYLIST *MakeList(DWORD lastFrame, std::initializer_list<Key<T>> keys, Storage storage = Storage::Inline,
                             DWORD contextMenu = KB_CONTEXTMENU)
    {
        return MakeList(lastFrame, keys.begin(), keys.size(), storage, contextMenu);
    }

    // The value a list holds at `frame`, computed as the key bar's callback
    // computes it: the key's own value, or an interpolation between the keys
    // around the frame. Useful where the key bar does not notify (KBS_OPENEND
    // moves by KBM_SETFRAME). false when the list has no key at or before frame.
    static bool Sample(const KEYLIST *list, DWORD frame, T &out)
    {
        if (!list || !list->keys || list->keyCount <= 0)
            return false;
        LONG after = 0;
        while (after < list->keyCount && list->keys[after].frame <= frame)
            after++;
        if (after == 0)
            return false;
        const KEYENTRY &a = list->keys[after - 1];
        if (!a.value)
            return false;
        if (after == list->keyCount || a.frame == frame || !list->keys[after].value) {
            Ops::Interpolate(out, *Of(a.value), *Of(a.value), 0.0);
            return true;
        }
        const KEYENTRY &b = list->keys[after];
        Ops::Interpolate(out, *Of(a.value), *Of(b.value), Fraction(frame, a.frame, b.frame));
        return true;
    }

private:
    static double Fraction(DWORD frame, DWORD f0, DWORD f1)
    {
        if (f1 <= f0 || frame <= f0)
            return 0.0;
        if (frame >= f1)
            return 1.0;
        return static_cast<double>(frame - f0) / static_cast<double>(f1 - f0);
    }

    static LONG Dispatch(LONG op, DWORD frame, void **slot, KEYENTRY *prev, KEYENTRY *next)
    {
        switch (op) {
        case KVP_CREATE:
            *slot = Ops::Create();
            return *slot != nullptr;
        case KVP_DESTROY:
            if (*slot)
                Ops::Destroy(Of(*slot));
            *slot = nullptr;
            return 0;
        case KVP_INTERPOLATE: {
            T *out = Of(*slot);
            if (!out)
                return 0;
            // A key whose value is the target itself (the new last key is its own
            // `next`) or null does not count: the other key's value is taken.
            const T *a = prev && prev->value && prev->value != out ? Of(prev->value) : nullptr;
            const T *b = next && next->value && next->value != out ? Of(next->value) : nullptr;
            if (a && b)
                Ops::Interpolate(*out, *a, *b, Fraction(frame, prev->frame, next->frame));
            else if (a || b)
                Ops::Interpolate(*out, a ? *a : *b, a ? *a : *b, 0.0);
            return 0;
        }
        default:
            return 0;
        }
    }
};

// ---- Copy and Paste -----------------------------------------------------------------

// The key bar tells its parent nothing at Copy, and at Paste only
// KBN_KEYSCHANGED, which looks like any other edit. A host that wants Copy and
// Paste to carry values watches the two menu commands on their way to the key
// bar: the hook runs before the key bar handles the command (done false: at
// Copy, read the current key; at Paste, mark that the KBN_KEYSCHANGED to come
// is a Paste) and after it (done true), unless the key bar was destroyed.
typedef void (*MenuHook)(HWND bar, WORD command, bool done);

namespace detail {
inline const char *OldProcProp()
{
    return "keybar.hpp.oldproc";
}
inline const char *HookProp()
{
    return "keybar.hpp.menuhook";
}

inline LRESULT CALLBACK MenuWatchProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto old = reinterpret_cast<WNDPROC>(GetPropA(hwnd, OldProcProp()));
    auto hook = reinterpret_cast<MenuHook>(GetPropA(hwnd, HookProp()));
    if (!old)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    if (msg == WM_COMMAND && lParam == 0 && HIWORD(wParam) == 0 && hook &&
        (LOWORD(wParam) == IDM_COPY || LOWORD(wParam) == IDM_PASTE)) {
        WORD cmd = LOWORD(wParam);
        hook(hwnd, cmd, false);
        LRESULT r = CallWindowProcA(old, hwnd, msg, wParam, lParam);
        if (IsWindow(hwnd))
            hook(hwnd, cmd, true);
        return r;
    }
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        RemovePropA(hwnd, OldProcProp());
        RemovePropA(hwnd, HookProp());
    }
    return CallWindowProcA(old, hwnd, msg, wParam, lParam);
}
}  // namespace detail

// Subclasses the key bar (its GWLP_USERDATA stays untouched). Once per key bar.
inline bool WatchMenuCommands(HWND bar, MenuHook hook)
{
    if (!bar || !hook || GetPropA(bar, detail::OldProcProp()))
        return false;
    LONG_PTR old = GetWindowLongPtrA(bar, GWLP_WNDPROC);
    if (!old)
        return false;
    SetPropA(bar, detail::HookProp(), reinterpret_cast<HANDLE>(hook));
    SetPropA(bar, detail::OldProcProp(), reinterpret_cast<HANDLE>(old));
    SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&detail::MenuWatchProc));
    return true;
}

}  // namespace keybar

#endif /* KEYBAR_HPP */

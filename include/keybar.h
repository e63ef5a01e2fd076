/*
 * keybar.h - public interface of the key bar control (tovexgx.dll).
 *
 * A key bar is a child window of the class KEYBAR_CLASS ("Veltramore50").
 * Loading tovexgx.dll registers the class; call TovexEntry() once, or load
 * the library with LoadLibrary, before creating key bars.
 *
 * Plain C (C89 on) and C++ (C++98 on). The DLL comes in two widths, a
 * 32-bit one for 32-bit hosts and a 64-bit one for 64-bit hosts; every record
 * below is shared with the control byte for byte, in the natural layout of
 * the width it is compiled for (no packing pragma).
 */
#ifndef KEYBAR_H
#define KEYBAR_H

#include <windows.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Window class (ANSI name). */
#define KEYBAR_CLASS        "Veltramore50"
#define KEYBAR_CLASSW       L"Veltramore50"

/* Window style bits. 0x0002 has no meaning. */
#define KBS_OPENEND         0x0001L  /* eight buttons, keys may end before lastFrame; KBM_SETKEYLIST and
                                        KBM_SETFRAME notify nothing */
#define KBS_NOMOVEBUTTONS   0x0004L  /* the two move buttons are not shown */
#define KBS_ONEROW          0x0008L  /* one-row layout */
#define KBS_LASTKEYFREE     0x0010L  /* a key at lastFrame may be deleted and dragged */
#define KBS_KEYBOARD        0x0020L  /* keyboard operation: WM_GETDLGCODE gives DLGC_WANTARROWS, the keys
                                        act as the buttons, the track and the menu do, and a focus rectangle
                                        shows while the key bar has the focus; without it no key is handled */

/* Host messages. Sent with SendMessage from the key bar's own thread. */
#define KBM_SETKEYLIST      (WM_USER + 118) /* lParam: KEYLIST*, NULL ignored; returns 0; a list whose blocks
                                               break the handover rules is refused: one OutputDebugString
                                               line says why, the last error is set, the list stays the host's */
#define KBM_DETACHKEYLIST   (WM_USER + 119) /* returns the KEYLIST* that was attached, or 0 */
#define KBM_SETFRAME        (WM_USER + 120) /* wParam: LOWORD redraw, HIWORD notify; lParam: frame; returns old frame */
#define KBM_GETFRAME        (WM_USER + 121) /* returns the current frame; read it as a DWORD in either width */
#define KBM_SETKEYFIELD     (WM_USER + 122) /* wParam: LOWORD offset, HIWORD count; lParam: bytes, copied into
                                               every key's value (not the work value); returns keyCount, 0 without a list */
#define KBM_SETBUTTONSTATE  (WM_USER + 123) /* wParam: button mask; lParam: 0 greys them until the next
                                               change, other values change nothing (in 64 bits its low
                                               32 bits are tested); returns 0 */
#define KBM_SYSCOLORCHANGE  (WM_USER + 124) /* recolour the buttons to the system colours; returns 0 */
#define KBM_GETSIZEHINT     (WM_USER + 125) /* lParam: two LONGs, both receive 25 whatever the size; returns 0 */
#define KBM_GETLAYOUT       (WM_USER + 126) /* lParam: RECT[10]; receives the shown buttons, then the outline;
                                               returns 0 */

/* Notification codes: HIWORD of the WM_COMMAND wParam sent to the parent;
   LOWORD is the control id, lParam points at a KEYNOTIFY. */
#define KBN_CHANGED         4   /* the current frame or key changed; the change is complete */
#define KBN_CHANGING        5   /* a step of a drag or of an auto-repeat */
#define KBN_KEYSCHANGED     10  /* the keys changed: edit, end of a key drag, handover, Paste */

/* Value callback operations. */
#define KVP_INTERPOLATE     0
#define KVP_CREATE          1
#define KVP_DESTROY         2

/* Button indices (and action codes). Indices 6 and 7 differ under KBS_OPENEND. */
#define BTN_PREVFRAME       0
#define BTN_NEXTFRAME       1
#define BTN_PREVKEY         2
#define BTN_NEXTKEY         3
#define BTN_ADDKEY          4
#define BTN_DELKEY          5
#define BTN_REVERSE         6
#define BTN_MOVELEFT        7
#define BTN_MOVERIGHT       8
#define BTN_OE_MOVELEFT     6   /* KBS_OPENEND */
#define BTN_OE_MOVERIGHT    7   /* KBS_OPENEND */

/* Bits of KEYNOTIFY.changeMask: one per button role, the same in both modes. */
#define KBCM_PREVFRAME      0x001
#define KBCM_NEXTFRAME      0x002
#define KBCM_PREVKEY        0x004
#define KBCM_NEXTKEY        0x008
#define KBCM_ADDKEY         0x010
#define KBCM_DELKEY         0x020
#define KBCM_REVERSE        0x040
#define KBCM_MOVELEFT       0x080
#define KBCM_MOVERIGHT      0x100

/* Context menu command ids. Key item i has the id IDM_KEYFIRST + i. */
#define IDM_KEYFIRST        100
#define IDM_COPY            301
#define IDM_PASTE           302

/* KEYLIST.contextMenu: exactly 1 offers the menu; any nonzero value lists
   the keys in it at each handover; 0 neither. */
#define KB_CONTEXTMENU      1

typedef struct KEYENTRY {
    DWORD frame;        /* 0 .. lastFrame, strictly ascending, first key at 0 */
    void *value;        /* host value object, owned by the list; may be NULL */
} KEYENTRY;

/* Value callback: op is KVP_*; frame is used by KVP_INTERPOLATE (0 otherwise);
   slot holds, or receives, a value pointer; prev and next are the keys around
   frame for KVP_INTERPOLATE and NULL otherwise. KVP_CREATE returns nonzero on
   success; the other results are ignored. */
typedef LONG (CALLBACK *KEYVALUEPROC)(LONG op, DWORD frame, void **slot,
                                      KEYENTRY *prev, KEYENTRY *next);

/* The key list. Allocate it, and any separate key array, with
   GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, ...) and keep it locked (fixed
   blocks are taken too), and hand over the blocks' first bytes: the key bar
   frees and replaces these blocks. keys may point just behind the
   descriptor, at sizeof(KEYLIST) in the same block (offset 20 in 32 bits,
   32 in 64 bits); keyCount keys must fit in the block that holds them. */
typedef struct KEYLIST {
    DWORD contextMenu;
    DWORD lastFrame;
    LONG keyCount;
    KEYENTRY *keys;
    KEYVALUEPROC valueProc;
} KEYLIST;

/* The record every notification points at. It lives in the key bar: the
   pointer stays valid for the key bar's life, its contents until the next
   notification of that key bar. */
typedef struct KEYNOTIFY {
    DWORD frame;
    void *value;
    LONG keyIndex;      /* -1 when no key lies at frame */
    DWORD changeMask;   /* KBCM_* of the last action; 0 for none */
    KEYLIST *keyList;
} KEYNOTIFY;

/* The library's only export. It does nothing; calling it binds the host to
   the library at load time, so that the class exists before the host runs.
   KEYBARAPI is __declspec(dllimport) for hosts. KEYBAR_BUILDING_DLL is
   defined only by the library's own build, where KEYBARAPI is empty; a
   host must not define it (its declaration would lose the dllimport).
   KEYBAR_ASSERT(condition, message), below, is the header's compile-time
   check of the shared record layouts (static_assert, _Static_assert, or a
   negative array size in C89, C99 and C++98/03); hosts need not use it. */
#ifdef KEYBAR_BUILDING_DLL
/* Only the library defines this: tovexgx.def exports the function, at
   ordinal 1; an export request from the declaration too would only repeat
   it (and lld warns about the repetition). */
#define KEYBARAPI
#else
#define KEYBARAPI __declspec(dllimport)
#endif
KEYBARAPI void __cdecl TovexEntry(void);

/* The shared layouts are fixed per width. These checks catch a host whose
   compiler settings (packing, alignment, a foreign ABI) move a field away
   from where the control of that width reads it. In 32 bits every field is
   four bytes, so any packing of 4 or less yields the same layout and passes. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define KEYBAR_ASSERT(e, m) static_assert(e, m)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define KEYBAR_ASSERT(e, m) _Static_assert(e, m)
#else
/* C89, C99, C++98/03: an array of negative size stops the build; its name
   carries the message. */
#define KEYBAR_ASSERT_CAT_(a, b) a##b
#define KEYBAR_ASSERT_CAT(a, b) KEYBAR_ASSERT_CAT_(a, b)
#define KEYBAR_ASSERT(e, m) typedef char KEYBAR_ASSERT_CAT(keybar_assert_line_, __LINE__)[(e) ? 1 : -1]
#endif

/* One row per size or offset: the 32-bit value, then the 64-bit one. */
#ifdef _WIN64
#define KEYBAR_BY_WIDTH(w32, w64) w64
#define KEYBAR_WIDTH_NAME "64-bit"
#else
#define KEYBAR_BY_WIDTH(w32, w64) w32
#define KEYBAR_WIDTH_NAME "32-bit"
#endif
#define KEYBAR_STR_(x) #x
#define KEYBAR_STR(x) KEYBAR_STR_(x)
#define KEYBAR_SIZE(T, s32, s64) KEYBAR_ASSERT(sizeof(T) == KEYBAR_BY_WIDTH(s32, s64), \
    KEYBAR_WIDTH_NAME ": " #T " is " KEYBAR_STR(KEYBAR_BY_WIDTH(s32, s64)) " bytes")
#define KEYBAR_FIELD(T, f, o32, o64) KEYBAR_ASSERT(offsetof(T, f) == KEYBAR_BY_WIDTH(o32, o64), \
    KEYBAR_WIDTH_NAME ": " #T "." #f " at " KEYBAR_STR(KEYBAR_BY_WIDTH(o32, o64)))

KEYBAR_SIZE(void *, 4, 8);
KEYBAR_SIZE(KEYENTRY, 8, 16);
KEYBAR_FIELD(KEYENTRY, frame, 0, 0);
KEYBAR_FIELD(KEYENTRY, value, 4, 8);
KEYBAR_SIZE(KEYLIST, 20, 32);
KEYBAR_FIELD(KEYLIST, contextMenu, 0, 0);
KEYBAR_FIELD(KEYLIST, lastFrame, 4, 4);
KEYBAR_FIELD(KEYLIST, keyCount, 8, 8);
KEYBAR_FIELD(KEYLIST, keys, 12, 16);
KEYBAR_FIELD(KEYLIST, valueProc, 16, 24);
KEYBAR_SIZE(KEYNOTIFY, 20, 32);
KEYBAR_FIELD(KEYNOTIFY, frame, 0, 0);
KEYBAR_FIELD(KEYNOTIFY, value, 4, 8);
KEYBAR_FIELD(KEYNOTIFY, keyIndex, 8, 16);
KEYBAR_FIELD(KEYNOTIFY, changeMask, 12, 20);
KEYBAR_FIELD(KEYNOTIFY, keyList, 16, 24);

#undef KEYBAR_FIELD
#undef KEYBAR_SIZE
#undef KEYBAR_STR
#undef KEYBAR_STR_
#undef KEYBAR_WIDTH_NAME
#undef KEYBAR_BY_WIDTH

KEYBAR_ASSERT(KBM_SETKEYLIST == 1142 && KBM_GETLAYOUT == 1150, "message numbers");

#ifdef __cplusplus
}
#endif

#endif /* KEYBAR_H */

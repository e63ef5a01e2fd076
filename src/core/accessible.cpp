// The key bar as an accessible object: the slider itself, its buttons and
// one list item per key, served through WM_GETOBJECT to clients that ask,
// and the WinEvents that tell them of each change.
//
// oleacc and oleaut32 are loaded the first time a client asks, so the DLL
// imports only the system's core libraries. Every call a client makes is
// handed to the window's thread as a message, whatever thread COM delivers
// it on, so it runs as any other message does: between or inside the
// host's own, under the re-entry rules of the record. Actions are posted
// and run as messages of their own, never inside the client's call.
//
// An object holds a reference on this DLL for its whole life: a client may
// keep it after the window and the host's own reference are gone. Its last
// Release cannot drop that reference itself (the code it would return to
// could be unmapped), so a short thread that starts at FreeLibrary does.
#include "keybar_int.h"

#include <new>
#include <oleacc.h>

// Written out: import libraries have been seen to give a wrong value.
constexpr IID kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIID_IAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// ---- the libraries, loaded once for the process ------------------------------
struct OleLibraries {
    // Both libraries' entry points, filled together by LoadOle. KeyBarGetObject creates an object
    // only after LoadOle has returned TRUE, so the object's methods call through these pointers
    // without testing them.
    LRESULT(WINAPI *lresultFromObject)(REFIID, WPARAM, LPUNKNOWN);
    HRESULT(WINAPI *accessibleObjectFromWindow)(HWND, DWORD, REFIID, void **);
    BSTR(WINAPI *sysAllocStringLen)(const OLECHAR *, UINT);
};
static OleLibraries s_ole;
// Zero until s_ole is complete. A failed load leaves it zero, so the next client's request tries
// again.
static volatile LONG s_oleReady;

// A null module gives a null pointer and FALSE, so LoadOle can chain its lookups without checking
// each LoadLibraryA first. The cast goes by way of void (*)(void), a step compilers accept between
// unrelated function types.
template <class T> static BOOL Find(HMODULE module, const char *name, T *fn)
{
    FARPROC p = module ? GetProcAddress(module, name) : nullptr;
    *fn = reinterpret_cast<T>(reinterpret_cast<void (*)(void)>(p));
    return p != nullptr;
}

// The libraries stay loaded for the process: a BSTR or a proxy handed out
// may outlive every key bar.
static BOOL LoadOle()
{
    if (s_oleReady)
        return TRUE;
    HMODULE oleacc = LoadLibraryA("oleacc.dll");
    HMODULE oleaut = LoadLibraryA("oleaut32.dll");
    // The lookups fill a local copy, so a library that lacks one entry point never leaves s_ole
    // half filled.
    OleLibraries ole{};
    if (!Find(oleacc, "LresultFromObject", &ole.lresultFromObject) ||
        !Find(oleacc, "AccessibleObjectFromWindow", &ole.accessibleObjectFromWindow) ||
        !Find(oleaut, "SysAllocStringLen", &ole.sysAllocStringLen)) {
        if (oleacc)
            FreeLibrary(oleacc);
        if (oleaut)
            FreeLibrary(oleaut);
        OutputDebugStringA("tovexgx: oleacc or oleaut32 cannot be loaded; clients get the standard object\n");
        return FALSE;
    }
    s_ole = ole;
    // Set after the pointers are stored, and with a full barrier: a thread that sees the flag also
    // sees the pointers.
    InterlockedExchange(&s_oleReady, 1);
    return TRUE;
}

// ---- texts ---------------------------------------------------------------------
constexpr const wchar_t *kButtonNames[kButtonCount] = {
    L"Previous frame", L"Next frame",   L"Previous key",  L"Next key",       L"Add key",
    L"Delete key",     L"Reverse keys", L"Move key left", L"Move key right",
};
// The keys of KBS_KEYBOARD, by the same roles.
constexpr const wchar_t *kButtonKeys[kButtonCount] = {
    L"Left", L"Right", L"Page Up", L"Page Down", L"Insert", L"Delete", L"Ctrl+R", L"Ctrl+Left", L"Ctrl+Right",
};

// A button's role: its index in the default mode's order.
static int ButtonRole(const KEYBARSTATE *st, int i)
{
    // The open-end mode has one button fewer, so from BTN_OE_MOVELEFT on its indexes lag the
    // default order by one. Adding 1 skips the absent button's entry in kButtonNames and
    // kButtonKeys.
    return st->openEnd && i >= BTN_OE_MOVELEFT ? i + 1 : i;
}

// The new BSTR belongs to the client, which frees it. A negative length means the text is
// zero-terminated and is measured here; callers that have just formatted the text pass the count
// they got.
static HRESULT GiveText(BSTR *out, const wchar_t *text, int length = -1)
{
    if (length < 0)
        length = lstrlenW(text);
    *out = s_ole.sysAllocStringLen(text, static_cast<UINT>(length));
    return *out ? S_OK : E_OUTOFMEMORY;
}

static HRESULT GiveNumber(BSTR *out, DWORD n)
{
    // The longest number, 4294967295, takes 10 characters and the terminator.
    wchar_t text[16];
    return GiveText(out, text, wsprintfW(text, L"%lu", n));
}

static void GiveId(VARIANT *v, LONG id)
{
    V_VT(v) = VT_I4;
    V_I4(v) = id;
}

// ---- the tree --------------------------------------------------------------------
// Children from 1: the buttons the mode shows, in index order, then the keys.
enum class Kind { Self, Button, Key };
// The index counts from 0 within its kind: a button's place in btnRect and btnState, or a key's
// place in the list. For Self it is 0 and means nothing.
struct Element {
    Kind kind;
    LONG index;
};

static LONG ShownButtons(const KEYBARSTATE *st)
{
    return ShownButtonCount(st->openEnd, st->noMoveBtns);
}

// Also the highest valid child id, since ids run from 1 without gaps; accNavigate relies on that.
static LONG ChildCount(const KEYBARSTATE *st)
{
    return ShownButtons(st) + KeyCount(st);
}

static LONG ButtonId(LONG i)
{
    return i + 1;
}
// Keys follow the shown buttons, so with nine buttons key 0 is child 10 and key 2 is child 12. The
// same key gets another id when the number of shown buttons changes, which AnnounceChanges
// therefore reports as a reorder.
static LONG KeyId(const KEYBARSTATE *st, LONG k)
{
    return ShownButtons(st) + k + 1;
}

// The inverse of ButtonId and KeyId. With nine buttons and three keys, id 9 is button 8, 10 is key
// 0, 12 is key 2, and 13 is refused, as are negative ids. The key test subtracts the buttons from
// the id instead of adding them to the key count, so a large id or count cannot overflow.
static BOOL FindElement(const KEYBARSTATE *st, const VARIANT &child, Element *e)
{
    // Only a VT_I4 child is understood; even the slider itself must be named as VT_I4 with
    // CHILDID_SELF, not as an empty VARIANT.
    if (V_VT(&child) != VT_I4)
        return FALSE;
    LONG id = V_I4(&child);
    LONG buttons = ShownButtons(st);
    if (id == CHILDID_SELF)
        *e = {Kind::Self, 0};
    else if (id >= 1 && id <= buttons)
        *e = {Kind::Button, id - 1};
    else if (id > buttons && id - buttons <= KeyCount(st))
        *e = {Kind::Key, id - buttons - 1};
    else
        return FALSE;
    return TRUE;
}

static LONG ElementId(const KEYBARSTATE *st, const Element &e)
{
    return e.kind == Kind::Self ? CHILDID_SELF : e.kind == Kind::Button ? ButtonId(e.index) : KeyId(st, e.index);
}

static RECT MarkerRect(const KEYBARSTATE *st, LONG k)
{
    // In client coordinates, like btnRect. Without the keyX table the marker is placed at the left
    // end of the strip, shifted by the thumb's offset.
    LONG x = st->keyX ? st->keyX[k] : st->rcStrip.left - ThumbOffset(st);
    return {x, st->rcStrip.top, x + MarkerWidth(st), st->rcStrip.top + MarkerHeight(st)};
}

static BOOL Available(HWND hwnd, const KEYBARSTATE *st, int i)
{
    return st->btnState[i] > 0 && IsWindowEnabled(hwnd);
}

// Turns any curKey outside the present list into -1, so callers need only test the sign before
// they use it as an index or make an id of it.
static LONG CurrentKey(const KEYBARSTATE *st)
{
    return st->curKey >= 0 && st->curKey < KeyCount(st) ? st->curKey : -1;
}

static HRESULT Description(const KEYBARSTATE *st, BSTR *out)
{
    // The longest result, with ten digits in each of the four numbers, is 65 characters. The
    // missing list has to be tested first, because the other texts read list->lastFrame. Keys
    // count from 0 here as in get_accName, so the first of three reads "key 0 of 3".
    wchar_t text[128];
    int n;
    const KEYLIST *list = st->keyList;
    LONG k = CurrentKey(st), count = KeyCount(st);
    if (!list)
        n = wsprintfW(text, L"Frame %lu, no key list", st->curFrame);
    else if (count == 0)
        n = wsprintfW(text, L"Frame %lu of 0 to %lu, no keys", st->curFrame, list->lastFrame);
    else if (k < 0)
        n = wsprintfW(text, L"Frame %lu of 0 to %lu, no key of %ld", st->curFrame, list->lastFrame, count);
    else
        n = wsprintfW(text, L"Frame %lu of 0 to %lu, key %ld of %ld", st->curFrame, list->lastFrame, k, count);
    return GiveText(out, text, n);
}

// Runs on the window's thread, which GetFocus needs: it tells only of the focus in the calling
// thread's own queue.
static LONG StateOf(HWND hwnd, const KEYBARSTATE *st, const Element &e)
{
    BOOL enabled = IsWindowEnabled(hwnd);
    LONG s = 0;
    switch (e.kind) {
    case Kind::Self:
        s = STATE_SYSTEM_FOCUSABLE;
        if (GetFocus() == hwnd)
            s |= STATE_SYSTEM_FOCUSED;
        if (!IsWindowVisible(hwnd))
            s |= STATE_SYSTEM_INVISIBLE;
        break;
    case Kind::Button:
        if (!Available(hwnd, st, e.index))
            s |= STATE_SYSTEM_UNAVAILABLE;
        if (HeldButton(hwnd) == e.index)
            s |= STATE_SYSTEM_PRESSED;
        // An empty rectangle means the layout gave the button no place. It keeps its child id, so
        // it is reported invisible rather than left out, and accDoDefaultAction refuses to press
        // it.
        if (IsRectEmpty(&st->btnRect[e.index]))
            s |= STATE_SYSTEM_INVISIBLE;
        break;
    case Kind::Key:
        s = STATE_SYSTEM_SELECTABLE;
        if (e.index == CurrentKey(st))
            s |= STATE_SYSTEM_SELECTED;
        break;
    }
    // Applies to the slider and the keys what Available has already done for a button: a disabled
    // window makes every element unavailable.
    if (!enabled)
        s |= STATE_SYSTEM_UNAVAILABLE;
    return s;
}

static RECT ScreenRect(HWND hwnd, RECT rc)
{
    // Passing exactly two points makes MapWindowPoints treat them as a rectangle, so left stays
    // less than right even in a mirrored window. The rectangle came by value, so the record's own
    // copy keeps its client coordinates.
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT *>(&rc), 2);
    return rc;
}

// Takes screen coordinates and answers a child id: a button first, then a key marker, else the
// slider itself. The id means something only when *inside is true; accHitTest drops it otherwise.
static LONG HitTest(HWND hwnd, const KEYBARSTATE *st, POINT screen, BOOL *inside)
{
    RECT window;
    GetWindowRect(hwnd, &window);
    *inside = PtInRect(&window, screen);
    POINT pt = screen;
    ScreenToClient(hwnd, &pt);
    for (LONG i = 0; i < ShownButtons(st); i++)
        if (PtInRect(&st->btnRect[i], pt))
            return ButtonId(i);
    LONG k = KeyCount(st) > 0 ? KeyMarkerAt(st, pt.x, pt.y) : -1;
    return k >= 0 ? KeyId(st, k) : CHILDID_SELF;
}

// ---- refusals and actions ------------------------------------------------------------
static void ReportRefusal(HWND hwnd, const char *what, const char *why)
{
    // wsprintfA is not told the size of this buffer, so what and why must stay short fixed
    // phrases, never text from a client.
    char line[192];
    wsprintfA(line, "tovexgx: key bar 0x%p (id %d): %s refused: %s\n", static_cast<void *>(hwnd), GetDlgCtrlID(hwnd),
              what, why);
    OutputDebugStringA(line);
}

// Why a click made now would do nothing; none when it would act.
static const char *ClickRefusal(HWND hwnd, const KEYBARSTATE *st)
{
    if (!IsWindowEnabled(hwnd))
        return "the key bar is disabled";
    // With lastFrame 0 the only frame is 0, so there is nowhere to go and the request is refused
    // like one without a list.
    if (!st->keyList || st->keyList->lastFrame == 0)
        return "the key bar has no list with frames to move over";
    if (!CanClick(st))
        return "a press is in progress";
    return nullptr;
}

// Posted actions: a button, a key, a frame. The low word of wParam names it,
// the high word carries the record's token.
constexpr WORD kActKey = 0x100;
// Both codes lie above every button index, so one word can carry either a code or a button's
// index.
constexpr WORD kActFrame = 0x101;

// Tests for a refusal now, so that the client learns of it from the result, and then only queues
// the work. S_OK therefore means posted, not done: KeyBarAccessAction tests again when the message
// arrives and may still refuse.
static HRESULT PostAction(HWND hwnd, const KEYBARSTATE *st, const char *what, WORD action, DWORD argument)
{
    if (const char *why = ClickRefusal(hwnd, st)) {
        ReportRefusal(hwnd, what, why);
        return E_FAIL;
    }
    if (!PostMessageA(hwnd, kAccessAction, MAKEWPARAM(action, st->announced.token), static_cast<LPARAM>(argument)))
        return E_OUTOFMEMORY;
    return S_OK;
}

LRESULT KeyBarAccessAction(HWND hwnd, KEYBARSTATE *st, WPARAM wParam, LPARAM lParam)
{
    // The token shows that the message was posted by PostAction for this very record. A record
    // that has no token yet holds 0, and without the second test a message with a zero high word
    // would match it.
    if (HIWORD(wParam) != st->announced.token || !st->announced.token)
        return DefWindowProcA(hwnd, kAccessAction, wParam, lParam);
    // A key held down ends first, as it ends at a mouse press.
    EndKeyHold(hwnd, st);
    // Ending the hold can leave the record dead, and then nothing more of it may be used.
    if (st->reentry.dead)
        return 0;
    // The key bar may have changed since the client asked.
    if (const char *why = ClickRefusal(hwnd, st)) {
        ReportRefusal(hwnd, "a client's action", why);
        return 0;
    }
    WORD action = LOWORD(wParam);
    DWORD argument = static_cast<DWORD>(lParam);
    // The codes are tested before the button range. A button's index is compared with the buttons
    // shown now, since the mode may have changed after the message was posted.
    if (action == kActKey)
        ClickKey(hwnd, st, static_cast<LONG>(argument));
    else if (action == kActFrame)
        ClickFrame(hwnd, st, argument);
    else if (action < ShownButtons(st))
        ClickButton(hwnd, st, action);
    return 0;
}

// A decimal frame, with nothing around it but blanks.
static BOOL ParseFrame(const wchar_t *text, DWORD *frame)
{
    // Accepts " 42 " as 42. Null, an empty text, "-1", "12a" and "1 2" are refused, and *frame is
    // then left as it was.
    if (!text)
        return FALSE;
    while (*text == L' ' || *text == L'\t')
        text++;
    DWORD f = 0;
    int digits = 0;
    for (; *text >= L'0' && *text <= L'9'; text++, digits++) {
        DWORD d = static_cast<DWORD>(*text - L'0');
        // Tests before multiplying that f * 10 + d still fits in 32 bits. After 429496729 the
        // digit 5 passes, giving 4294967295; for the digit 6 the limit falls to 429496728 and the
        // text is refused.
        if (f > (0xFFFFFFFFu - d) / 10)
            return FALSE;
        f = f * 10 + d;
    }
    while (*text == L' ' || *text == L'\t')
        text++;
    if (!digits || *text)
        return FALSE;
    *frame = f;
    return TRUE;
}

// ---- the object ------------------------------------------------------------------------
// One call of a client, run on the window's thread as the message kAccessCall.
struct AccessCall {
    // Receives context back as its first argument. The structure and the context both live on the
    // calling thread's stack, which is enough because SendMessageA returns only after the call has
    // run.
    HRESULT (*run)(void *context, HWND hwnd, KEYBARSTATE *st);
    void *context;
    HRESULT result;
};

// One object serves the window and all its elements, which are told apart by child id. Its methods
// check and clear the client's out parameters, then do their work in a lambda that OnWindow or
// OnElement runs on the window's thread, where the record may be read. The record holds one
// reference and each client its own; after KeyBarDisconnect the object lives on for the clients,
// but anything that needs the window answers RPC_E_DISCONNECTED.
struct KeyBarAccessible final : IAccessible {
    volatile LONG refs;
    volatile LONG connected;  // until the window's WM_DESTROY
    // May name no window, or a newer one, once connected is 0. That is why calls carry the
    // object's address for KeyBarAccessCall to compare.
    HWND hwnd;
    HMODULE module;  // this DLL, held while the object lives

    // Runs f(hwnd, st) on the window's thread, inside a message of its own.
    template <class F> HRESULT OnWindow(F f)
    {
        // Only a shortcut: the window may go right after this test, so KeyBarAccessCall tests
        // again on the window's thread.
        if (!connected)
            return RPC_E_DISCONNECTED;
        // The lambda captures nothing and so converts to a plain function pointer; it gives
        // context its real type F back. The result starts as RPC_E_DISCONNECTED and stays so if no
        // key bar takes the message.
        AccessCall call = {[](void *context, HWND h, KEYBARSTATE *st) { return (*static_cast<F *>(context))(h, st); },
                           &f, RPC_E_DISCONNECTED};
        SendMessageA(hwnd, kAccessCall, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&call));
        return call.result;
    }

    // An element of the tree, found on the window's thread.
    template <class F> HRESULT OnElement(const VARIANT &child, F f)
    {
        // The child is looked up in the same message that uses it, so the list and the mode cannot
        // change between finding the element and calling f.
        return OnWindow([&](HWND h, KEYBARSTATE *st) -> HRESULT {
            Element e;
            if (!FindElement(st, child, &e))
                return E_INVALIDARG;
            return f(h, st, e);
        });
    }

    // IUnknown: answered after the window is gone too, so that clients and
    // proxies can let go.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // IAccessible derives from IDispatch and that from IUnknown, so one pointer answers all
        // three. IUnknown must give the same pointer each time, as COM compares objects by it.
        if (!IsEqualGUID(riid, kIID_IUnknown) && !IsEqualGUID(riid, kIID_IDispatch) &&
            !IsEqualGUID(riid, kIID_IAccessible))
            return E_NOINTERFACE;
        *out = static_cast<IAccessible *>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch: clients of this object call it directly.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override
    {
        // There is no type information and no call by name. The outputs are still cleared, for a
        // caller that looks at them despite the error.
        if (count)
            *count = 0;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **info) override
    {
        if (info)
            *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override
    {
        return E_NOTIMPL;
    }

    // IAccessible.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch **parent) override
    {
        if (!parent)
            return E_INVALIDARG;
        *parent = nullptr;
        // Tested here because this method does not go through OnWindow, which makes the test for
        // the others.
        if (!connected)
            return RPC_E_DISCONNECTED;
        // The window's standard object, asked for from the client's own thread.
        return s_ole.accessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_WINDOW), kIID_IAccessible,
                                                reinterpret_cast<void **>(parent));
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG *count) override
    {
        if (!count)
            return E_INVALIDARG;
        *count = 0;
        return OnWindow([&](HWND, KEYBARSTATE *st) -> HRESULT {
            *count = ChildCount(st);
            return S_OK;
        });
    }
    // Every child is a simple element of this object.
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch **out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        return OnElement(child, [&](HWND, KEYBARSTATE *, const Element &e) -> HRESULT {
            // S_FALSE with a null pointer tells the client that the child has no object of its
            // own: it must go on using this object with the child id.
            return e.kind == Kind::Self ? E_INVALIDARG : S_FALSE;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR *name) override
    {
        if (!name)
            return E_INVALIDARG;
        *name = nullptr;
        return OnElement(child, [&](HWND h, KEYBARSTATE *st, const Element &e) -> HRESULT {
            if (e.kind == Kind::Button)
                return GiveText(name, kButtonNames[ButtonRole(st, e.index)]);
            if (e.kind == Kind::Key) {
                wchar_t text[24];
                return GiveText(name, text, wsprintfW(text, L"Key %ld", e.index));
            }
            // The slider takes the window's own text as its name, and "Key bar" when there is
            // none.
            int length = GetWindowTextLengthW(h);
            if (length <= 0)
                return GiveText(name, L"Key bar");
            *name = s_ole.sysAllocStringLen(nullptr, static_cast<UINT>(length));
            if (!*name)
                return E_OUTOFMEMORY;
            // SysAllocStringLen reserves room for a terminator beyond the length asked for, so
            // length + 1 characters fit in the string.
            GetWindowTextW(h, *name, length + 1);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR *value) override
    {
        if (!value)
            return E_INVALIDARG;
        *value = nullptr;
        return OnElement(child, [&](HWND, KEYBARSTATE *st, const Element &e) -> HRESULT {
            if (e.kind == Kind::Self)
                return GiveNumber(value, st->curFrame);
            // FindElement has checked the index against KeyCount in this same message, so the key
            // is read without another test.
            if (e.kind == Kind::Key)
                return GiveNumber(value, st->keyList->keys[e.index].frame);
            return DISP_E_MEMBERNOTFOUND;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR *text) override
    {
        if (!text)
            return E_INVALIDARG;
        *text = nullptr;
        return OnElement(child, [&](HWND, KEYBARSTATE *st, const Element &e) -> HRESULT {
            return e.kind == Kind::Self ? Description(st, text) : S_FALSE;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT *role) override
    {
        if (!role)
            return E_INVALIDARG;
        // The client's VARIANT may hold anything on entry, so it is stamped empty and not cleared,
        // which could free garbage. A failure further on then leaves it valid.
        V_VT(role) = VT_EMPTY;
        return OnElement(child, [&](HWND, KEYBARSTATE *, const Element &e) -> HRESULT {
            GiveId(role, e.kind == Kind::Self     ? ROLE_SYSTEM_SLIDER
                         : e.kind == Kind::Button ? ROLE_SYSTEM_PUSHBUTTON
                                                  : ROLE_SYSTEM_LISTITEM);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT *state) override
    {
        if (!state)
            return E_INVALIDARG;
        V_VT(state) = VT_EMPTY;
        return OnElement(child, [&](HWND h, KEYBARSTATE *st, const Element &e) -> HRESULT {
            GiveId(state, StateOf(h, st, e));
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR *help) override
    {
        if (!help)
            return E_INVALIDARG;
        *help = nullptr;
        return OnElement(child, [](HWND, KEYBARSTATE *, const Element &) -> HRESULT { return S_FALSE; });
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR *file, VARIANT child, LONG *topic) override
    {
        if (!file || !topic)
            return E_INVALIDARG;
        *file = nullptr;
        *topic = 0;
        return OnElement(child, [](HWND, KEYBARSTATE *, const Element &) -> HRESULT { return S_FALSE; });
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR *keys) override
    {
        if (!keys)
            return E_INVALIDARG;
        *keys = nullptr;
        return OnElement(child, [&](HWND, KEYBARSTATE *st, const Element &e) -> HRESULT {
            // The shortcuts work only when the key bar handles the keyboard itself, so without
            // that mode none is reported.
            if (e.kind != Kind::Button || !st->keyboard)
                return S_FALSE;
            return GiveText(keys, kButtonKeys[ButtonRole(st, e.index)]);
        });
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT *focus) override
    {
        if (!focus)
            return E_INVALIDARG;
        V_VT(focus) = VT_EMPTY;
        return OnWindow([&](HWND h, KEYBARSTATE *) -> HRESULT {
            // The focus belongs to the window as a whole, never to a button or key, so the answer
            // is the slider or nothing.
            if (GetFocus() != h)
                return S_FALSE;
            GiveId(focus, CHILDID_SELF);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT *selection) override
    {
        if (!selection)
            return E_INVALIDARG;
        V_VT(selection) = VT_EMPTY;
        return OnWindow([&](HWND, KEYBARSTATE *st) -> HRESULT {
            LONG k = CurrentKey(st);
            if (k < 0)
                return S_FALSE;
            GiveId(selection, KeyId(st, k));
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR *action) override
    {
        if (!action)
            return E_INVALIDARG;
        *action = nullptr;
        return OnElement(child, [&](HWND, KEYBARSTATE *, const Element &e) -> HRESULT {
            if (e.kind == Kind::Self)
                return S_FALSE;
            return GiveText(action, e.kind == Kind::Button ? L"Press" : L"Go to");
        });
    }
    // One selection, the current key: taking it goes to the key.
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override
    {
        return OnElement(child, [&](HWND h, KEYBARSTATE *st, const Element &e) -> HRESULT {
            // Extending, adding or removing a selection is refused, as is a request with no flag
            // at all. These tests all come before SetFocus, so a malformed request does not move
            // the focus.
            if (flags & ~(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION) || !flags)
                return E_INVALIDARG;
            if ((flags & SELFLAG_TAKESELECTION) && e.kind != Kind::Key)
                return E_INVALIDARG;
            if ((flags & SELFLAG_TAKEFOCUS) && e.kind == Kind::Button)
                return E_INVALIDARG;
            // For a key, too, the focus goes to the window. It moves at once, inside the client's
            // call, whereas the jump to the key is posted.
            if (flags & SELFLAG_TAKEFOCUS)
                SetFocus(h);
            if (flags & SELFLAG_TAKESELECTION)
                return PostAction(h, st, "accSelect", kActKey, static_cast<DWORD>(e.index));
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG *left, LONG *top, LONG *width, LONG *height, VARIANT child) override
    {
        if (!left || !top || !width || !height)
            return E_INVALIDARG;
        *left = *top = *width = *height = 0;
        return OnElement(child, [&](HWND h, KEYBARSTATE *st, const Element &e) -> HRESULT {
            RECT rc;
            // The slider's place is the whole window, already in screen coordinates; the parts are
            // kept in client coordinates and must be mapped.
            if (e.kind == Kind::Self)
                GetWindowRect(h, &rc);
            else
                rc = ScreenRect(h, e.kind == Kind::Button ? st->btnRect[e.index] : MarkerRect(st, e.index));
            *left = rc.left;
            *top = rc.top;
            *width = rc.right - rc.left;
            *height = rc.bottom - rc.top;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT *end) override
    {
        if (!end)
            return E_INVALIDARG;
        V_VT(end) = VT_EMPTY;
        return OnElement(start, [&](HWND, KEYBARSTATE *st, const Element &e) -> HRESULT {
            LONG id = ElementId(st, e), count = ChildCount(st), to = 0;
            switch (direction) {
            case NAVDIR_FIRSTCHILD:
            case NAVDIR_LASTCHILD:
                if (e.kind != Kind::Self)
                    return E_INVALIDARG;
                // With no children at all, count is 0 and the range test below turns the answer
                // into S_FALSE.
                to = direction == NAVDIR_FIRSTCHILD ? 1 : count;
                break;
            case NAVDIR_NEXT:
            case NAVDIR_PREVIOUS:
                // The key bar's own siblings are its parent's to tell.
                if (e.kind == Kind::Self)
                    return S_FALSE;
                // Steps through buttons and keys as one row. With nine buttons and three keys, the
                // next after button child 9 is 10, the first key; the next after 12 and the one
                // before 1 fall outside and give S_FALSE.
                to = direction == NAVDIR_NEXT ? id + 1 : id - 1;
                break;
            // Directions on the screen are known but lead nowhere, so they get S_FALSE; only a
            // value that is no direction is an error.
            case NAVDIR_UP:
            case NAVDIR_DOWN:
            case NAVDIR_LEFT:
            case NAVDIR_RIGHT:
                return S_FALSE;
            default:
                return E_INVALIDARG;
            }
            if (to < 1 || to > count)
                return S_FALSE;
            GiveId(end, to);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT *hit) override
    {
        if (!hit)
            return E_INVALIDARG;
        V_VT(hit) = VT_EMPTY;
        return OnWindow([&](HWND h, KEYBARSTATE *st) -> HRESULT {
            BOOL inside;
            LONG id = HitTest(h, st, POINT{x, y}, &inside);
            if (!inside)
                return S_FALSE;
            GiveId(hit, id);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        return OnElement(child, [&](HWND h, KEYBARSTATE *st, const Element &e) -> HRESULT {
            if (e.kind == Kind::Self)
                return DISP_E_MEMBERNOTFOUND;
            if (e.kind == Kind::Key)
                return PostAction(h, st, "accDoDefaultAction", kActKey, static_cast<DWORD>(e.index));
            // These tests concern the one button; PostAction makes those that concern the whole
            // key bar, such as a disabled window.
            if (st->btnState[e.index] <= 0 || IsRectEmpty(&st->btnRect[e.index])) {
                ReportRefusal(h, "accDoDefaultAction", "the button is unavailable or has no place");
                return E_FAIL;
            }
            return PostAction(h, st, "accDoDefaultAction", static_cast<WORD>(e.index), 0);
        });
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override
    {
        // The name cannot be set, which needs no trip to the window's thread: the flag alone
        // decides between the two errors.
        return connected ? DISP_E_MEMBERNOTFOUND : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override
    {
        return OnElement(child, [&](HWND h, KEYBARSTATE *st, const Element &e) -> HRESULT {
            if (e.kind != Kind::Self)
                return DISP_E_MEMBERNOTFOUND;
            DWORD frame;
            // The text is read during the call, because the client may free it afterwards; only
            // the number travels in the posted message. A frame past lastFrame is not refused here
            // but handed on to ClickFrame as it is.
            if (!ParseFrame(value, &frame)) {
                ReportRefusal(h, "put_accValue", "the value is not a decimal frame");
                return E_INVALIDARG;
            }
            return PostAction(h, st, "put_accValue", kActFrame, frame);
        });
    }
};

// No code of this DLL runs after the module reference goes.
ULONG STDMETHODCALLTYPE KeyBarAccessible::Release()
{
    // Keeps the count in a local: once it is above zero here, another thread may release the last
    // reference and free the object, so no member may be read again on that path.
    LONG left = InterlockedDecrement(&refs);
    if (left != 0)
        return static_cast<ULONG>(left);
    // Copied out first, since the next line frees the memory that holds it.
    HMODULE held = module;
    BlockFree(this);
    if (held) {
        // FreeLibrary takes one pointer-sized argument and returns a 32-bit value, as a thread
        // routine does, so the thread can start in it directly and has no frame in this DLL to
        // return to.
        auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)(void)>(&FreeLibrary));
        HANDLE thread = CreateThread(nullptr, 0, start, held, 0, nullptr);
        // Without the thread the reference stays: the DLL then stays loaded.
        if (thread)
            CloseHandle(thread);
    }
    return 0;
}

// ---- the window's side ------------------------------------------------------------------
static KeyBarAccessible *NewAccessible(HWND hwnd)
{
    void *memory = BlockAlloc(sizeof(KeyBarAccessible));
    if (!memory)
        return nullptr;
    // Placement new sets up the virtual table in memory from BlockAlloc. Release accordingly gives
    // it back with BlockFree, not delete; the members need no destructor.
    auto *object = new (memory) KeyBarAccessible;
    object->refs = 1;  // the record's
    object->connected = 1;
    object->hwnd = hwnd;
    // Without the unchanged-refcount flag this call adds a reference to the module that contains
    // the given address. If it fails, module is null and Release starts no thread.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&KeyBarGetObject),
                            &object->module))
        object->module = nullptr;
    return object;
}

// Answers only OBJID_CLIENT, which is -4: in a 64-bit process both 0x00000000FFFFFFFC and
// 0xFFFFFFFFFFFFFFFC reduce to it. The id is tested before LoadOle, so requests for other objects
// do not load the libraries. Every failure falls back to the system's standard object.
LRESULT KeyBarGetObject(HWND hwnd, KEYBARSTATE *st, WPARAM wParam, LPARAM lParam)
{
    // The id is a 32-bit number in both widths, however the sender extended it.
    if (static_cast<LONG>(static_cast<DWORD>(lParam)) != OBJID_CLIENT || !LoadOle())
        return DefWindowProcA(hwnd, WM_GETOBJECT, wParam, lParam);
    // Created at the first request and then kept, so all clients share one object and
    // KeyBarDisconnect has only one to cut off.
    if (!st->announced.object)
        st->announced.object = NewAccessible(hwnd);
    if (!st->announced.object)
        return DefWindowProcA(hwnd, WM_GETOBJECT, wParam, lParam);
    LRESULT result =
        s_ole.lresultFromObject(kIID_IAccessible, wParam, static_cast<IAccessible *>(st->announced.object));
    // LresultFromObject reports failure as a negative HRESULT inside the LRESULT, which must not
    // reach the client as an answer.
    return result >= 0 ? result : DefWindowProcA(hwnd, WM_GETOBJECT, wParam, lParam);
}

LRESULT KeyBarAccessCall(HWND hwnd, KEYBARSTATE *st, WPARAM wParam, LPARAM lParam)
{
    // Only the key bar's own object hands it calls.
    KeyBarAccessible *object = st->announced.object;
    // wParam is only compared, never followed, and lParam is not touched until it matches.
    // Otherwise the call keeps its preset RPC_E_DISCONNECTED.
    if (!object || reinterpret_cast<WPARAM>(object) != wParam || !object->connected)
        return DefWindowProcA(hwnd, kAccessCall, wParam, lParam);
    auto *call = reinterpret_cast<AccessCall *>(lParam);
    call->result = call->run(call->context, hwnd, st);
    return 0;
}

void KeyBarDisconnect(KEYBARSTATE *st)
{
    KeyBarAccessible *object = st->announced.object;
    if (!object)
        return;
    // The order matters. With the record's pointer cleared, a call already on its way finds no
    // object; with connected at 0, later ones stop in the client's thread. The record's reference
    // goes last, because that may free the object.
    st->announced.object = nullptr;
    InterlockedExchange(&object->connected, 0);
    object->Release();
}

// ---- events ------------------------------------------------------------------------------
static DWORD AvailableButtons(BOOL enabled, const KEYBARSTATE *st)
{
    // Bit i stands for button i. A disabled window gives 0, so disabling or enabling it flips the
    // bit of each usable button and AnnounceChanges reports them one by one.
    DWORD bits = 0;
    if (enabled)
        for (int i = 0; i < kButtonCount; i++)
            if (st->btnState[i] > 0)
                bits |= 1u << i;
    return bits;
}

void NoteAnnounced(HWND hwnd, KEYBARSTATE *st)
{
    // Records the state that clients are taken to know, as the base for the next comparison in
    // AnnounceChanges. Copying keyEdits into keyEditsAnnounced marks all edits so far as told.
    ANNOUNCED &a = st->announced;
    a.frame = st->curFrame;
    a.key = CurrentKey(st);
    a.enabled = IsWindowEnabled(hwnd);
    a.available = AvailableButtons(a.enabled, st);
    a.held = HeldButton(hwnd);
    a.shown = ShownButtons(st);
    a.listSerial = st->reentry.listSerial;
    a.keyEditsAnnounced = a.keyEdits;
    // Made once and then kept, as posted actions still in the queue carry it. The mixed value is
    // folded to 16 bits to fit a message's high word, and 0 is replaced by 1 because 0 means no
    // token yet.
    if (!a.token) {
        UINT_PTR mix = reinterpret_cast<UINT_PTR>(st) ^ GetTickCount() ^ (reinterpret_cast<UINT_PTR>(hwnd) << 4);
        a.token = static_cast<WORD>(mix ^ (mix >> 16) ^ (mix >> 24));
        if (!a.token)
            a.token = 1;
    }
}

// Child ids here are those FindElement accepts, so a client can pass the id from an event straight
// back to the object it gets for OBJID_CLIENT.
static void Announce(HWND hwnd, DWORD event, LONG child)
{
    NotifyWinEvent(event, hwnd, OBJID_CLIENT, child);
}

// A hook running inside NotifyWinEvent may destroy the window: each event
// is announced only while it lives.
void AnnounceChanges(HWND hwnd, KEYBARSTATE *st)
{
    // A refusal's error code is the host's to read after the message.
    DWORD error = GetLastError();
    // A copy, because NoteAnnounced overwrites the record before the first event goes out. If a
    // hook makes the key bar announce again meanwhile, that inner call compares with the new state
    // and tells only what changed since.
    ANNOUNCED before = st->announced;
    NoteAnnounced(hwnd, st);
    const ANNOUNCED &now = st->announced;
    BOOL reordered =
        now.listSerial != before.listSerial || now.keyEdits != before.keyEditsAnnounced || now.shown != before.shown;
    // Goes first because the ids may have shifted: a client should read the children afresh before
    // it gets events that name them.
    if (reordered)
        Announce(hwnd, EVENT_OBJECT_REORDER, CHILDID_SELF);
    if (!st->reentry.dead && now.frame != before.frame)
        Announce(hwnd, EVENT_OBJECT_VALUECHANGE, CHILDID_SELF);
    if (!st->reentry.dead && now.enabled != before.enabled)
        Announce(hwnd, EVENT_OBJECT_STATECHANGE, CHILDID_SELF);
    // Marks the buttons whose availability changed. From binary 0011 to 0110 the result is 0101,
    // so buttons 0 and 2 are announced, as children 1 and 3.
    DWORD changed = now.available ^ before.available;
    for (LONG i = 0; i < now.shown && !st->reentry.dead; i++) {
        // True for the button just pressed and for the one just let go; if the hold passes from
        // button 2 to button 4, both are announced. One event covers a button that changed in both
        // ways.
        BOOL held = (now.held == i) != (before.held == i);
        if (held || (changed & (1u << i)))
            Announce(hwnd, EVENT_OBJECT_STATECHANGE, ButtonId(i));
    }
    // The same index in another list is another key, so a new list announces the selection again.
    // When no key is current any more, there is no element to name and no event is sent.
    if (!st->reentry.dead && now.key >= 0 && (now.key != before.key || now.listSerial != before.listSerial))
        Announce(hwnd, EVENT_OBJECT_SELECTION, KeyId(st, now.key));
    SetLastError(error);
}

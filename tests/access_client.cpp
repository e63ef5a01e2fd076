// An MSAA client in a process of its own, as a screen reader or a host's UI
// test is: it reads a key bar's tree, presses a button, sets the value, goes
// to a key and adds one, waiting each time for the event that says the
// change is made, and reads the object again after the window is gone.
// Usage: access_client <hwnd in hex> <output file> <ready event> <go event>
// It writes what it saw to the file, signals ready, waits for go (the test
// destroys the window meanwhile), then reads once more.
#include <cstdlib>
#include <string>

#include "access.h"

using namespace kbaccess;

namespace {

HWND g_target;
std::string g_events;
std::string g_kinds;     // the kinds heard since the last reset, one letter each

void CALLBACK Hear(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD)
{
    if (hwnd != g_target || object != OBJID_CLIENT)
        return;
    static const struct { DWORD event; const char *name; char kind; } kKinds[] = {
        {EVENT_OBJECT_VALUECHANGE, "VALUE", 'V'}, {EVENT_OBJECT_STATECHANGE, "STATE", 'T'},
        {EVENT_OBJECT_REORDER, "REORDER", 'R'}, {EVENT_OBJECT_SELECTION, "SELECTION", 'L'},
        {EVENT_OBJECT_FOCUS, "FOCUS", 'F'},
    };
    const char *name = nullptr;
    for (const auto &k : kKinds)
        if (k.event == event) {
            name = k.name;
            g_kinds += k.kind;
        }
    if (!name)
        return;
    g_events += (g_events.empty() ? "" : " ") + std::string(name);
    if (child != CHILDID_SELF)
        g_events += ":" + std::to_string(child);
}

void Pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// Waits, pumping, for an event of the kind or for the handle; false after a while without.
bool WaitFor(char event, HANDLE handle = nullptr)
{
    for (int i = 0; i < 200; i++) {
        if (event && g_kinds.find(event) != std::string::npos)
            return true;
        DWORD n = handle ? 1 : 0;
        if (MsgWaitForMultipleObjects(n, &handle, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0 && handle)
            return true;
        Pump();
    }
    return false;
}

std::string Hex(HRESULT hr)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

// Acts, then waits for the event that says the change is made; it may come
// while the call itself is waiting for its answer.
template <class F>
std::string Step(const char *what, F act, char event)
{
    g_kinds.clear();
    HRESULT hr = act();
    bool heard = hr == S_OK && WaitFor(event);
    return std::string(what) + ": " + Hex(hr) + (heard ? " heard" : " not heard") + "\n";
}

HRESULT PutValue(IAccessible *acc, const wchar_t *text)
{
    BSTR value = SysAllocString(text);
    HRESULT hr = acc->put_accValue(Child(CHILDID_SELF), value);
    SysFreeString(value);
    return hr;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    g_target = reinterpret_cast<HWND>(static_cast<UINT_PTR>(strtoull(argv[1], nullptr, 16)));
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
    FILE *out = fopen(argv[2], "w");
    if (!out || !ready || !go)
        return 3;
    CoInitialize(nullptr);

    DWORD pid = 0;
    GetWindowThreadProcessId(g_target, &pid);
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, Hear, pid, 0, WINEVENT_OUTOFCONTEXT);
    IAccessible *acc = FromWindow(g_target);
    std::string seen;
    if (!acc) {
        seen = "no object\n";
    } else {
        seen += Tree(acc);
        BSTR text = nullptr;
        acc->get_accDescription(Child(CHILDID_SELF), &text);
        seen += "description: " + Take(text) + "\n";
        RECT window, self = Location(acc, CHILDID_SELF);
        GetWindowRect(g_target, &window);
        seen += std::string("location: ") + (EqualRect(&window, &self) ? "window" : "elsewhere") + "\n";
        RECT button = Location(acc, 2);
        seen += "hit at next frame: " + std::to_string(HitAt(acc, {(button.left + button.right) / 2,
                                                                    (button.top + button.bottom) / 2})) + "\n";

        seen += Step("press next frame", [&] { return acc->accDoDefaultAction(Child(2)); }, 'V');
        seen += "value: " + Value(acc) + "\n";
        seen += Step("put 70", [&] { return PutValue(acc, L"70"); }, 'V');
        seen += "value: " + Value(acc) + "\n";
        seen += "put abc: " + Hex(PutValue(acc, L"abc")) + "\n";
        seen += Step("go to key 0", [&] { return acc->accDoDefaultAction(Child(10)); }, 'V');
        seen += "value: " + Value(acc) + "\n";
        g_kinds.clear();
        PutValue(acc, L"70");
        WaitFor('V');
        seen += Step("press add key", [&] { return acc->accDoDefaultAction(Child(5)); }, 'L');
        seen += "children: " + std::to_string(ChildCount(acc)) + "\n";
        seen += Describe(acc, 12) + "\n";
        // Selection is the last event of a change: everything before it has come.
        seen += "events: " + g_events + "\n";
    }
    fputs(seen.c_str(), out);
    fflush(out);

    // The window goes while the object is held.
    SetEvent(ready);
    WaitFor(0, go);
    if (acc) {
        BSTR value = nullptr;
        LONG n = 0;
        std::string after = "after: value " + Hex(acc->get_accValue(Child(CHILDID_SELF), &value));
        after += ", children " + Hex(acc->get_accChildCount(&n));
        after += ", press " + Hex(acc->accDoDefaultAction(Child(2))) + "\n";
        fputs(after.c_str(), out);
        acc->Release();
    }
    if (hook)
        UnhookWinEvent(hook);
    CoUninitialize();
    fclose(out);
    return 0;
}

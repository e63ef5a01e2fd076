// An MSAA client's view of a key bar, shared by the accessibility tests and
// the client program they run in another process: the object from the
// window, each element as one line of text, the whole tree.
#pragma once

#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <string>

namespace kbaccess {

// Written out: an import library has been seen to give a wrong value.
constexpr IID kIID_IAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

inline VARIANT Child(LONG id)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = id;
    return v;
}

// "-" for no string.
inline std::string Take(BSTR b)
{
    if (!b)
        return "-";
    char text[512];
    int n = WideCharToMultiByte(CP_UTF8, 0, b, -1, text, sizeof text, nullptr, nullptr);
    SysFreeString(b);
    return n > 0 ? std::string(text) : "?";
}

inline IAccessible *FromWindow(HWND hwnd)
{
    IAccessible *acc = nullptr;
    if (FAILED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), kIID_IAccessible,
                                          reinterpret_cast<void **>(&acc))))
        return nullptr;
    return acc;
}

inline std::string RoleName(const VARIANT &role)
{
    if (V_VT(&role) != VT_I4)
        return "?";
    switch (V_I4(&role)) {
    case ROLE_SYSTEM_SLIDER: return "slider";
    case ROLE_SYSTEM_PUSHBUTTON: return "pushbutton";
    case ROLE_SYSTEM_LISTITEM: return "listitem";
    case ROLE_SYSTEM_CLIENT: return "client";
    }
    char text[16];
    snprintf(text, sizeof text, "role%ld", static_cast<long>(V_I4(&role)));
    return text;
}

inline std::string StateWords(LONG s)
{
    static const struct { LONG bit; const char *word; } kWords[] = {
        {STATE_SYSTEM_UNAVAILABLE, "unavailable"}, {STATE_SYSTEM_SELECTED, "selected"},
        {STATE_SYSTEM_FOCUSED, "focused"}, {STATE_SYSTEM_PRESSED, "pressed"},
        {STATE_SYSTEM_INVISIBLE, "invisible"}, {STATE_SYSTEM_FOCUSABLE, "focusable"},
        {STATE_SYSTEM_SELECTABLE, "selectable"},
    };
    std::string words;
    for (const auto &w : kWords)
        if (s & w.bit) {
            words += words.empty() ? "" : "+";
            words += w.word;
            s &= ~w.bit;
        }
    if (s) {
        char rest[16];
        snprintf(rest, sizeof rest, "0x%lx", static_cast<unsigned long>(s));
        words += words.empty() ? "" : "+";
        words += rest;
    }
    return words.empty() ? "-" : words;
}

inline LONG StateOf(IAccessible *acc, LONG id)
{
    VARIANT state;
    VariantInit(&state);
    if (FAILED(acc->get_accState(Child(id), &state)) || V_VT(&state) != VT_I4)
        return -1;
    return V_I4(&state);
}

inline std::string Value(IAccessible *acc, LONG id = CHILDID_SELF)
{
    BSTR b = nullptr;
    acc->get_accValue(Child(id), &b);
    return Take(b);
}

// One element: "2 pushbutton 'Next frame' value=- state=- action=Press key=-".
inline std::string Describe(IAccessible *acc, LONG id)
{
    VARIANT child = Child(id), role;
    VariantInit(&role);
    BSTR name = nullptr, action = nullptr, shortcut = nullptr;
    acc->get_accRole(child, &role);
    acc->get_accName(child, &name);
    acc->get_accDefaultAction(child, &action);
    acc->get_accKeyboardShortcut(child, &shortcut);
    char text[400];
    snprintf(text, sizeof text, "%ld %s '%s' value=%s state=%s action=%s key=%s", static_cast<long>(id),
             RoleName(role).c_str(), Take(name).c_str(), Value(acc, id).c_str(),
             StateWords(StateOf(acc, id)).c_str(), Take(action).c_str(), Take(shortcut).c_str());
    return text;
}

inline LONG ChildCount(IAccessible *acc)
{
    LONG n = -1;
    acc->get_accChildCount(&n);
    return n;
}

// The key bar, then each child, one line each.
inline std::string Tree(IAccessible *acc)
{
    std::string tree;
    LONG n = ChildCount(acc);
    for (LONG id = 0; id <= n; id++)
        tree += Describe(acc, id) + "\n";
    return tree;
}

inline RECT Location(IAccessible *acc, LONG id)
{
    LONG x = 0, y = 0, w = 0, h = 0;
    acc->accLocation(&x, &y, &w, &h, Child(id));
    return {x, y, x + w, y + h};
}

// The child id at a screen point: CHILDID_SELF, a child, or -1 for none.
inline LONG HitAt(IAccessible *acc, POINT screen)
{
    VARIANT hit;
    VariantInit(&hit);
    if (acc->accHitTest(screen.x, screen.y, &hit) != S_OK || V_VT(&hit) != VT_I4)
        return -1;
    return V_I4(&hit);
}

}  // namespace kbaccess

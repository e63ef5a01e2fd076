// Library entry: the class exists from process attach to process detach.
#include "../core/keybar_int.h"

HINSTANCE g_hInst;
HINSTANCE g_hInstClass;

// Set when this module registered the class itself: a class found at attach
// belongs to another module, and unregistering it by name would take it away.
static BOOL g_registered;

BOOL KeyBarRegisterClass(HINSTANCE hInst)
{
    WNDCLASSA wc;
    // Another module may have registered an application global class of this
    // name first; windows made by name then get that class, and so do we.
    if (GetClassInfoA(hInst, KEYBAR_CLASS, &wc))
        return TRUE;

    ZeroMemory(&wc, sizeof wc);
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = KeyBarWndProc;
    wc.cbWndExtra = 4;
    wc.hInstance = hInst;
    wc.hCursor = LoadCursorA(NULL, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = KEYBAR_CLASS;
    g_registered = RegisterClassA(&wc) != 0;
    return g_registered;
}

void KeyBarUnregisterClass(HINSTANCE hInst)
{
    // Fails while key bars exist or when the class is another module's.
    if (g_registered)
        UnregisterClassA(KEYBAR_CLASS, hInst);
    g_registered = FALSE;
}

extern "C" void __cdecl TovexEntry(void)
{}

extern "C" BOOL WINAPI DllMain(HINSTANCE hInst, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        g_hInst = hInst;
        g_hInstClass = hInst;
        return KeyBarRegisterClass(hInst);
    case DLL_PROCESS_DETACH:
        KeyBarUnregisterClass(g_hInstClass);
        return TRUE;
    default:
        return TRUE;
    }
}

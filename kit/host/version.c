/* Reads the version resource of the tovexgx.dll this program runs with, as
   Explorer's Details tab shows it, and checks that the fixed and the text
   versions agree with the package it was built against (KEYBAR_KIT_VERSION,
   the package's version). Prints the version and "ok". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <keybar.h>

static int Text(void *data, const char *name, const char *expected)
{
    char key[64];
    char *text = NULL;
    UINT len = 0;
    sprintf(key, "\\StringFileInfo\\040904b0\\%s", name);
    if (!VerQueryValueA(data, key, (void **)&text, &len) || !text) {
        printf("kit version: FAIL: no %s\n", name);
        return 0;
    }
    if (strcmp(text, expected) != 0) {
        printf("kit version: FAIL: %s is %s, the package's %s\n", name, text, expected);
        return 0;
    }
    return 1;
}

int main(void)
{
    /* Bound by the import library, so the DLL is loaded already. */
    HMODULE dll = GetModuleHandleA("tovexgx.dll");
    char path[MAX_PATH], expected[64];
    DWORD ignored = 0, size;
    void *data;
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT len = 0;
    int good = 1;

    TovexEntry();
    if (!dll || !GetModuleFileNameA(dll, path, MAX_PATH)) {
        printf("kit version: FAIL: tovexgx.dll is not loaded\n");
        return 1;
    }
    size = GetFileVersionInfoSizeA(path, &ignored);
    data = size ? malloc(size) : NULL;
    if (!data || !GetFileVersionInfoA(path, 0, size, data) || !VerQueryValueA(data, "\\", (void **)&fixed, &len) ||
        !fixed) {
        printf("kit version: FAIL: %s has no version resource\n", path);
        return 1;
    }
    sprintf(expected, "%s.0", KEYBAR_KIT_VERSION);
    printf("tovexgx.dll version %u.%u.%u.%u, product %u.%u.%u.%u: ", (unsigned)HIWORD(fixed->dwFileVersionMS),
           (unsigned)LOWORD(fixed->dwFileVersionMS), (unsigned)HIWORD(fixed->dwFileVersionLS),
           (unsigned)LOWORD(fixed->dwFileVersionLS), (unsigned)HIWORD(fixed->dwProductVersionMS),
           (unsigned)LOWORD(fixed->dwProductVersionMS), (unsigned)HIWORD(fixed->dwProductVersionLS),
           (unsigned)LOWORD(fixed->dwProductVersionLS));
    {
        char seen[64];
        sprintf(seen, "%u.%u.%u.%u", (unsigned)HIWORD(fixed->dwFileVersionMS), (unsigned)LOWORD(fixed->dwFileVersionMS),
                (unsigned)HIWORD(fixed->dwFileVersionLS), (unsigned)LOWORD(fixed->dwFileVersionLS));
        good &= strcmp(seen, expected) == 0;
        good &=
            fixed->dwProductVersionMS == fixed->dwFileVersionMS && fixed->dwProductVersionLS == fixed->dwFileVersionLS;
    }
    good &= Text(data, "FileVersion", expected);
    good &= Text(data, "ProductVersion", expected);
    good &= Text(data, "FileDescription", "Multiple Keyframe controls support module");
    free(data);
    if (good)
        printf("ok\n");
    else
        printf("FAIL (the package is %s)\n", KEYBAR_KIT_VERSION);
    return good ? 0 : 1;
}

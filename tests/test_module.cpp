// Loading and unloading the library: the class, the export, the imports.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>

#include "keybar.h"

namespace {

// The name is looked up as the given module sees it, so a CS_GLOBALCLASS class is also found
// through the executable's own handle. The filled structure is dropped; only success counts.
bool ClassExists(HINSTANCE h)
{
    WNDCLASSA wc;
    return GetClassInfoA(h, KEYBAR_CLASS, &wc) != 0;
}

// A module handle is the address the image is loaded at, and e_lfanew is the distance from there
// to the NT headers. The result points into the image, so it lasts only as long as the module
// stays loaded, and the handle must not be null.
const IMAGE_NT_HEADERS *NtHeaders(HMODULE h)
{
    auto *base = reinterpret_cast<const BYTE *>(h);
    auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
}

std::string Upper(std::string s)
{
    // The lambda takes an unsigned char because toupper is undefined for negative values other
    // than EOF, which a plain char above 127 could become.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(toupper(c)); });
    return s;
}

// The thread test reads the 7 back as the exit code, which shows that the thread ran to its end.
DWORD WINAPI ThreadBody(LPVOID)
{
    return 7;
}

// Its address is what matters: the tests compare it with the procedure of the class and of a
// window to see whose registration is in force.
LRESULT CALLBACK ForeignProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    return DefWindowProcA(hwnd, msg, w, l);
}

// One load of the library, unloaded when the test ends however it ends: an
// assertion that returns early must not leave the class registered and the
// module loaded for the tests after it.
class Library {
public:
    Library() : module_(LoadLibraryA("tovexgx.dll")) {}
    ~Library() { Free(); }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    HMODULE get() const { return module_; }
    // The unload a test checks; afterwards the guard holds nothing.
    BOOL Free()
    {
        // The member is cleared before the unload, so a second call, such as the destructor's
        // after a test's own Free, returns FALSE and does not release the module twice.
        HMODULE m = module_;
        module_ = nullptr;
        return m ? FreeLibrary(m) : FALSE;
    }

private:
    HMODULE module_;
};

// The same for a class the test registers in the library's place.
struct ForeignClass {
    // A test that unregisters the class itself sets this to FALSE, so that the destructor does not
    // try again.
    BOOL registered;
    explicit ForeignClass(const WNDCLASSA &wc) : registered(RegisterClassA(&wc) != 0) {}
    ~ForeignClass()
    {
        if (registered)
            UnregisterClassA(KEYBAR_CLASS, GetModuleHandleA(nullptr));
    }
    ForeignClass(const ForeignClass &) = delete;
    ForeignClass &operator=(const ForeignClass &) = delete;
};

TEST(Module, LoadRegistersTheClassWithItsMembersAndUnloadRemovesIt)
{
    // If the class existed before the load, the checks below could not tell who registered it.
    ASSERT_FALSE(ClassExists(GetModuleHandleA(nullptr)));
    // The second round loads again after a full unload, so a class left behind by the first would
    // show up here.
    for (int round = 0; round < 2; round++) {
        Library lib;
        HMODULE dll = lib.get();
        ASSERT_NE(dll, nullptr);
        WNDCLASSA wc{};
        ASSERT_TRUE(GetClassInfoA(dll, KEYBAR_CLASS, &wc));
        EXPECT_EQ(wc.style, static_cast<UINT>(CS_GLOBALCLASS));
        EXPECT_EQ(wc.cbClsExtra, 0);
        EXPECT_EQ(wc.cbWndExtra, 4);
        EXPECT_EQ(wc.hInstance, dll);
        EXPECT_EQ(wc.hIcon, nullptr);
        EXPECT_EQ(wc.hCursor, LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
        // A class brush may be given as a system colour index plus one instead of a real brush
        // handle.
        EXPECT_EQ(reinterpret_cast<INT_PTR>(wc.hbrBackground), COLOR_BTNFACE + 1);
        EXPECT_EQ(wc.lpszMenuName, nullptr);
        // Global: found through any module of the process.
        EXPECT_TRUE(ClassExists(GetModuleHandleA(nullptr)));
        ASSERT_TRUE(lib.Free());
        EXPECT_FALSE(ClassExists(GetModuleHandleA(nullptr))) << "round " << round;
    }
}

TEST(Module, ExportsOnlyTovexEntryByNameAndOrdinalOne)
{
    Library lib;
    HMODULE dll = lib.get();
    ASSERT_NE(dll, nullptr);
    auto *base = reinterpret_cast<const BYTE *>(dll);
    // Directory entries hold offsets from the image base. In a loaded image, adding the base is
    // enough to reach the table.
    const IMAGE_DATA_DIRECTORY &dir = NtHeaders(dll)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto *exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + dir.VirtualAddress);
    EXPECT_STREQ(reinterpret_cast<const char *>(base + exp->Name), "tovexgx.dll");
    EXPECT_EQ(exp->NumberOfFunctions, 1u);
    ASSERT_EQ(exp->NumberOfNames, 1u);
    // With one function and a base of 1, the only ordinal is 1, the one asked for below.
    EXPECT_EQ(exp->Base, 1u);
    auto *names = reinterpret_cast<const DWORD *>(base + exp->AddressOfNames);
    EXPECT_STREQ(reinterpret_cast<const char *>(base + names[0]), "TovexEntry");

    auto byName = reinterpret_cast<void (*)(void)>(GetProcAddress(dll, "TovexEntry"));
    // MAKEINTRESOURCEA puts the ordinal where the name pointer goes, and GetProcAddress takes such
    // a small value as an ordinal.
    auto byOrdinal = reinterpret_cast<void (*)(void)>(GetProcAddress(dll, MAKEINTRESOURCEA(1)));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal);
    for (int i = 0; i < 3; i++)
        byName();
    EXPECT_TRUE(ClassExists(dll));
}

TEST(Module, ImportsOnlyKernelUserGdiAndTheCRuntime)
{
    Library lib;
    HMODULE dll = lib.get();
    ASSERT_NE(dll, nullptr);
    auto *base = reinterpret_cast<const BYTE *>(dll);
    const IMAGE_DATA_DIRECTORY &dir = NtHeaders(dll)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A set makes the comparison independent of the order of the import table and merges modules
    // listed twice; Upper removes differences in case.
    std::set<std::string> modules;
    // The import table has no count: it ends with a zeroed descriptor, so a Name of 0 stops the
    // loop.
    for (auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); d->Name; d++)
        modules.insert(Upper(reinterpret_cast<const char *>(base + d->Name)));
    EXPECT_EQ(modules, (std::set<std::string>{"GDI32.DLL", "KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL"}));
}

TEST(Module, VersionResourceDescribesTheModule)
{
    Library lib;
    HMODULE dll = lib.get();
    ASSERT_NE(dll, nullptr);
    char path[MAX_PATH];
    // The version functions read a file by its path and not a loaded module, so the path is taken
    // from the handle.
    GetModuleFileNameA(dll, path, MAX_PATH);
    DWORD ignored = 0, size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u);
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, &data[0]));
    // VerQueryValueA sets this to a place inside data and copies nothing, so data must stay alive
    // and unchanged while text is used.
    char *text = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(&data[0], "\\StringFileInfo\\040904b0\\FileDescription",
                               reinterpret_cast<void **>(&text), &len));
    EXPECT_STREQ(text, "Multiple Keyframe controls support module");
    ASSERT_TRUE(VerQueryValueA(&data[0], "\\StringFileInfo\\040904b0\\OriginalFilename",
                               reinterpret_cast<void **>(&text), &len));
    EXPECT_STREQ(text, "tovexgx.dll");
}

TEST(Module, AGlobalClassRegisteredFirstByAnotherModuleIsKept)
{
    WNDCLASSA wc{};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = ForeignProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = KEYBAR_CLASS;
    // Declared before the library guard, so it is destroyed after it: on an early return the
    // library is unloaded first and the foreign class is removed last.
    ForeignClass foreign(wc);
    ASSERT_TRUE(foreign.registered);

    Library lib;
    HMODULE dll = lib.get();
    ASSERT_NE(dll, nullptr) << "the load must succeed";
    HWND w = CreateWindowExA(0, KEYBAR_CLASS, "", WS_POPUP, 0, 0, 100, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(w, GWLP_WNDPROC)), ForeignProc);
    // A class cannot be unregistered while a window of it exists, so the window goes before the
    // unload and the final UnregisterClassA.
    DestroyWindow(w);
    ASSERT_TRUE(lib.Free());

    WNDCLASSA found{};
    ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), KEYBAR_CLASS, &found)) << "unload must leave it";
    EXPECT_EQ(found.lpfnWndProc, ForeignProc);
    EXPECT_TRUE(UnregisterClassA(KEYBAR_CLASS, GetModuleHandleA(nullptr)));
    foreign.registered = FALSE;
}

TEST(Module, ThreadAttachAndDetachChangeNothing)
{
    Library lib;
    HMODULE dll = lib.get();
    ASSERT_NE(dll, nullptr);
    HANDLE t = CreateThread(nullptr, 0, ThreadBody, nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // Without the wait, GetExitCodeThread could report STILL_ACTIVE instead of the 7.
    WaitForSingleObject(t, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    CloseHandle(t);
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(ClassExists(dll));
}

}  // namespace

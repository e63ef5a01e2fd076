// What keeps the library loaded while a client holds a key bar's accessible
// object: the host loads and frees the DLL itself, as a plug-in host does.
#include <gtest/gtest.h>

#include "access.h"
#include "keybar.h"

using namespace kbaccess;

namespace {

bool Loaded()
{
    return GetModuleHandleA("tovexgx.dll") != nullptr;
}

// The last Release lets the library go from a thread of its own: wait for it.
bool UnloadedSoon()
{
    for (int i = 0; i < 500 && Loaded(); i++)
        Sleep(10);
    return !Loaded();
}

HWND MakeKeyBar(HWND parent)
{
    return CreateWindowExA(0, KEYBAR_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 50, parent,
                           reinterpret_cast<HMENU>(100), GetModuleHandleA(nullptr), nullptr);
}

class AccessModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        parent = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 200, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        ASSERT_TRUE(parent);
        ASSERT_FALSE(Loaded());
    }
    void TearDown() override
    {
        DestroyWindow(parent);
        CoUninitialize();
    }
    HWND parent = nullptr;
};

TEST_F(AccessModule, AHeldObjectKeepsTheLibraryUntilItsLastRelease)
{
    HMODULE dll = LoadLibraryA("tovexgx.dll");
    ASSERT_TRUE(dll);
    HWND kb = MakeKeyBar(parent);
    ASSERT_TRUE(kb);
    IAccessible *acc = FromWindow(kb);
    ASSERT_TRUE(acc);
    EXPECT_EQ(Value(acc), "0");
    DestroyWindow(kb);
    FreeLibrary(dll);
    ASSERT_TRUE(Loaded());
    BSTR b = nullptr;
    EXPECT_EQ(acc->get_accValue(Child(CHILDID_SELF), &b), RPC_E_DISCONNECTED);
    acc->Release();
    EXPECT_TRUE(UnloadedSoon());
}

TEST_F(AccessModule, WithoutAClientTheLibraryGoesAtOnce)
{
    HMODULE dll = LoadLibraryA("tovexgx.dll");
    ASSERT_TRUE(dll);
    HWND kb = MakeKeyBar(parent);
    ASSERT_TRUE(kb);
    SendMessageA(kb, KBM_SETFRAME, 0, 5);
    DestroyWindow(kb);
    FreeLibrary(dll);
    EXPECT_FALSE(Loaded());
}

}  // namespace

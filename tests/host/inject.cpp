#include "inject.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace kbtest {

// One patched entry. The code lives in the same executable page as the
// counters it reads. In 32 bits (stdcall: the callee pops its arguments):
//     mov  eax, <thunk>
//     push eax
//     call [decide]          ; int __cdecl Decide(ImportThunk *)
//     add  esp, 4
//     test eax, eax
//     jnz  fail
//     jmp  [original]        ; the real function sees the caller's stack
// fail:
//     xor  eax, eax
//     ret  <argBytes>
// In 64 bits (the caller pops; the first four arguments travel in rcx, rdx,
// r8 and r9, which the call to Decide may clobber):
//     push rcx / push rdx / push r8 / push r9
//     sub  rsp, 40           ; shadow space, and rsp 16-aligned at the call
//     mov  rcx, <thunk>
//     mov  rax, <Decide>
//     call rax
//     add  rsp, 40
//     pop  r9 / pop r8 / pop rdx / pop rcx
//     test eax, eax
//     jnz  fail
//     mov  rax, <&original>
//     jmp  [rax]
// fail:
//     xor  eax, eax          ; clears all of rax
//     ret
struct ImportThunk {
    BYTE code[64];
    int(__cdecl *decide)(ImportThunk *);
    void *original;
    int calls;
    int failures;
    int countdown;  // calls to let through before the first failure, -1 none
    bool sticky;    // after the first failure every call fails
    bool failing;   // sticky and reached
};

static int __cdecl Decide(ImportThunk *t)
{
    t->calls++;
    bool fail = t->failing;
    if (!fail && t->countdown >= 0) {
        if (t->countdown == 0) {
            fail = true;
            t->countdown = -1;
            t->failing = t->sticky;
        } else {
            t->countdown--;
        }
    }
    if (!fail)
        return 0;
    t->failures++;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 1;
}

// The thunks below are written one instruction a line, aligned by hand.
// clang-format off
static void Emit(BYTE *&p, std::initializer_list<BYTE> bytes)
{
    for (BYTE b : bytes)
        *p++ = b;
}

#ifdef _WIN64
static void Put64(BYTE *&p, const void *v)
{
    UINT_PTR q = reinterpret_cast<UINT_PTR>(v);
    std::memcpy(p, &q, 8);
    p += 8;
}

static void BuildCode(ImportThunk *t, int)
{
    BYTE *p = t->code;
    Emit(p, {0x51, 0x52, 0x41, 0x50, 0x41, 0x51});          // push rcx, rdx, r8, r9
    Emit(p, {0x48, 0x83, 0xEC, 0x28});                      // sub rsp, 40
    Emit(p, {0x48, 0xB9}); Put64(p, t);                     // mov rcx, t
    Emit(p, {0x48, 0xB8});                                  // mov rax, Decide
    Put64(p, reinterpret_cast<const void *>(t->decide));
    Emit(p, {0xFF, 0xD0});                                  // call rax
    Emit(p, {0x48, 0x83, 0xC4, 0x28});                      // add rsp, 40
    Emit(p, {0x41, 0x59, 0x41, 0x58, 0x5A, 0x59});          // pop r9, r8, rdx, rcx
    Emit(p, {0x85, 0xC0});                                  // test eax, eax
    Emit(p, {0x75, 0x0C});                                  // jnz fail
    Emit(p, {0x48, 0xB8}); Put64(p, &t->original);          // mov rax, &original
    Emit(p, {0xFF, 0x20});                                  // jmp [rax]
    Emit(p, {0x31, 0xC0});                                  // fail: xor eax, eax
    Emit(p, {0xC3});                                        // ret
}
#else
static void Put32(BYTE *&p, const void *v)
{
    DWORD d = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(v));
    std::memcpy(p, &d, 4);
    p += 4;
}

static void BuildCode(ImportThunk *t, int argBytes)
{
    BYTE *p = t->code;
    Emit(p, {0xB8}); Put32(p, t);                           // mov eax, t
    Emit(p, {0x50});                                        // push eax
    Emit(p, {0xFF, 0x15}); Put32(p, &t->decide);            // call [decide]
    Emit(p, {0x83, 0xC4, 0x04});                            // add esp, 4
    Emit(p, {0x85, 0xC0});                                  // test eax, eax
    Emit(p, {0x75, 0x06});                                  // jnz fail
    Emit(p, {0xFF, 0x25}); Put32(p, &t->original);          // jmp [original]
    Emit(p, {0x31, 0xC0});                                  // fail: xor eax, eax
    Emit(p, {0xC2, static_cast<BYTE>(argBytes & 0xFF),      // ret argBytes
             static_cast<BYTE>(argBytes >> 8)});
}
#endif
// clang-format on

struct KnownFunction {
    const char *name;
    int argBytes;
};

// What the control imports that can fail, and a few releases to count
// calls of (never arm those); extend as needed.
constexpr KnownFunction kKnown[] = {
    {"GlobalAlloc", 8},
    {"GlobalReAlloc", 12},
    {"GlobalLock", 4},
    {"GlobalHandle", 4},
    {"GlobalUnlock", 4},
    {"GlobalFree", 4},
    {"DeleteObject", 4},
    {"DeleteDC", 4},
    {"ReleaseDC", 8},
    {"LocalAlloc", 8},
    {"HeapAlloc", 12},
    {"FindResourceA", 12},
    {"FindResourceW", 12},
    {"FindResourceExA", 16},
    {"LoadResource", 8},
    {"LockResource", 4},
    {"SizeofResource", 8},
    {"LoadBitmapA", 8},
    {"LoadBitmapW", 8},
    {"LoadImageA", 24},
    {"LoadStringA", 16},
    {"LoadCursorA", 8},
    {"CreateCompatibleDC", 4},
    {"CreateCompatibleBitmap", 12},
    {"CreateBitmap", 20},
    {"CreateDIBitmap", 24},
    {"CreateDIBSection", 24},
    {"CreatePalette", 4},
    {"SelectPalette", 12},
    {"CreateSolidBrush", 4},
    {"CreatePen", 12},
    {"SelectObject", 8},
    {"StretchDIBits", 52},
    {"BitBlt", 36},
    {"GetDC", 4},
    {"CreateMenu", 0},
    {"CreatePopupMenu", 0},
    {"AppendMenuA", 16},
    {"InsertMenuA", 20},
    {"SetTimer", 16},
};

int KnownArgBytes(const char *function)
{
    for (const KnownFunction &k : kKnown)
        if (std::strcmp(k.name, function) == 0)
            return k.argBytes;
    return -1;
}

// The import address table entry of module!function in dll, or null.
static void **FindEntry(HMODULE dll, const char *module, const char *function)
{
    auto *base = reinterpret_cast<BYTE *>(dll);
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return nullptr;
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress)
        return nullptr;
    HMODULE target = GetModuleHandleA(module);
    void *address = target ? reinterpret_cast<void *>(GetProcAddress(target, function)) : nullptr;
    for (auto *d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); d->Name; d++) {
        if (lstrcmpiA(reinterpret_cast<const char *>(base + d->Name), module) != 0)
            continue;
        auto *iat = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk);
        auto *names =
            d->OriginalFirstThunk ? reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->OriginalFirstThunk) : nullptr;
        for (int i = 0; iat[i].u1.Function; i++) {
            if (names && !IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) {
                auto *byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names[i].u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char *>(byName->Name), function) == 0)
                    return reinterpret_cast<void **>(&iat[i].u1.Function);
            } else if (!names && address && reinterpret_cast<void *>(iat[i].u1.Function) == address) {
                return reinterpret_cast<void **>(&iat[i].u1.Function);
            }
        }
    }
    return nullptr;
}

static void WriteEntry(void **entry, void *value)
{
    DWORD old = 0;
    VirtualProtect(entry, sizeof(void *), PAGE_READWRITE, &old);
    *entry = value;
    VirtualProtect(entry, sizeof(void *), old, &old);
}

ImportFailure::ImportFailure(const char *importedModule, const char *function, int argBytes, const char *dll)
{
    if (argBytes < 0)
        argBytes = KnownArgBytes(function);
    HMODULE module = GetModuleHandleA(dll);
    if (argBytes < 0 || !module)
        return;
    void **entry = FindEntry(module, importedModule, function);
    if (!entry)
        return;
    auto *t = static_cast<ImportThunk *>(
        VirtualAlloc(nullptr, sizeof(ImportThunk), MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (!t)
        return;
    t->decide = Decide;
    t->original = *entry;
    t->countdown = -1;
    BuildCode(t, argBytes);
    FlushInstructionCache(GetCurrentProcess(), t->code, sizeof t->code);
    WriteEntry(entry, t->code);
    thunk_ = t;
    entry_ = entry;
}

ImportFailure::~ImportFailure()
{
    if (!thunk_)
        return;
    WriteEntry(entry_, thunk_->original);
    VirtualFree(thunk_, 0, MEM_RELEASE);
}

ImportReplacement::ImportReplacement(const char *importedModule, const char *function, void *replacement,
                                     const char *dll)
{
    HMODULE module = GetModuleHandleA(dll);
    void **entry = module ? FindEntry(module, importedModule, function) : nullptr;
    if (!entry)
        return;
    original_ = *entry;
    WriteEntry(entry, replacement);
    entry_ = entry;
}

ImportReplacement::~ImportReplacement()
{
    if (entry_)
        WriteEntry(entry_, original_);
}

static int s_displayBits = 32;

static int WINAPI CapsOfDepth(HDC hdc, int index)
{
    if (index == BITSPIXEL)
        return s_displayBits;
    if (index == PLANES)
        return 1;
    return GetDeviceCaps(hdc, index);
}

DisplayDepth::DisplayDepth(int bits) : caps_("GDI32.dll", "GetDeviceCaps", reinterpret_cast<void *>(&CapsOfDepth))
{
    s_displayBits = bits;
}

DisplayDepth::~DisplayDepth()
{
    s_displayBits = 32;
}

void ImportFailure::FailNth(int n)
{
    if (!thunk_)
        return;
    thunk_->failing = false;
    thunk_->sticky = false;
    thunk_->countdown = n > 0 ? n - 1 : -1;
}

void ImportFailure::FailFrom(int n)
{
    FailNth(n);
    if (thunk_)
        thunk_->sticky = true;
}

void ImportFailure::Disarm()
{
    FailNth(0);
}

int ImportFailure::calls() const
{
    return thunk_ ? thunk_->calls : 0;
}
int ImportFailure::failures() const
{
    return thunk_ ? thunk_->failures : 0;
}
bool ImportFailure::armed() const
{
    return thunk_ && (thunk_->failing || thunk_->countdown >= 0);
}

}  // namespace kbtest

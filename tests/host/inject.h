// Injected failures for the reliability tests: one entry of the control's
// import address table is pointed at a thunk that passes calls through to
// the real function until it is told to fail one, or all of them.
//
//   ImportFailure alloc("KERNEL32.dll", "GlobalAlloc");
//   ASSERT_TRUE(alloc.ok());
//   alloc.FailNth(2);        // the second call from now returns 0
//   ...                      // drive the key bar
//   EXPECT_EQ(alloc.failures(), 1);
//
// A failed call returns 0 (NULL, FALSE) without calling the function and
// sets the last error to ERROR_NOT_ENOUGH_MEMORY. The destructor puts the
// original entry back. Works for any __stdcall (or __cdecl) import whose
// failure is a zero result; the size of its arguments comes from a table of
// the functions the control uses, or from the caller.
#pragma once

#include <windows.h>

namespace kbtest {

struct ImportThunk;

class ImportFailure {
public:
    // dll: the module whose imports are patched (default: tovexgx.dll).
    // argBytes: the bytes of arguments the function pops; -1 looks it up.
    ImportFailure(const char *importedModule, const char *function, int argBytes = -1, const char *dll = "tovexgx.dll");
    ~ImportFailure();
    ImportFailure(const ImportFailure &) = delete;
    ImportFailure &operator=(const ImportFailure &) = delete;

    bool ok() const { return thunk_ != nullptr; }  // the entry was found and patched

    void FailNth(int n);   // only the nth call from now fails (1 = the next one)
    void FailFrom(int n);  // the nth call from now and every later one fail
    void FailAll() { FailFrom(1); }
    void Disarm();  // every call goes through again

    int calls() const;     // calls seen since the patch, failed ones included
    int failures() const;  // calls that were made to fail
    bool armed() const;    // a failure is still to come

private:
    ImportThunk *thunk_ = nullptr;
    void **entry_ = nullptr;
};

// One import of the control pointed at a function of the caller's own for
// the replacement's life (a display of another depth, say); the destructor
// puts the original entry back.
class ImportReplacement {
public:
    ImportReplacement(const char *importedModule, const char *function, void *replacement,
                      const char *dll = "tovexgx.dll");
    ~ImportReplacement();
    ImportReplacement(const ImportReplacement &) = delete;
    ImportReplacement &operator=(const ImportReplacement &) = delete;
    bool ok() const { return entry_ != nullptr; }

private:
    void **entry_ = nullptr;
    void *original_ = nullptr;
};

// The control told another display depth where it asks GetDeviceCaps
// (BITSPIXEL, PLANES), for as long as this lives: a true-colour display
// stands in for 16 or 8 bits.
class DisplayDepth {
public:
    explicit DisplayDepth(int bits);
    ~DisplayDepth();
    DisplayDepth(const DisplayDepth &) = delete;
    DisplayDepth &operator=(const DisplayDepth &) = delete;
    bool ok() const { return caps_.ok(); }

private:
    ImportReplacement caps_;
};

// The argument bytes of a function the control imports, or -1 if unknown.
int KnownArgBytes(const char *function);

}  // namespace kbtest

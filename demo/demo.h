// The demo host: several key bars in one window, a preview that animates a
// shape per key bar from the key values, and a log of every notification.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "keybar.hpp"
#include "demo_res.h"

// A key's value: where the bar's shape stands in the preview (0..1 across
// and down) and its colour. Interpolated linearly in the value callback.
struct Shape {
    double x, y;
    double r, g, b;
};

struct ShapeOps {
    static Shape *Create();
    static void Destroy(Shape *s);
    static void Interpolate(Shape &out, const Shape &a, const Shape &b, double t);
    static int live;  // values alive now, made through Create
};
using ShapeKeys = keybar::Values<Shape, ShapeOps>;

constexpr int kBarCount = 7;
constexpr DWORD kLastFrame = 100;

struct Bar {
    int id;
    const char *name;   // short name for the log
    const char *title;  // first line of its label
    const char *note;   // second line
    DWORD style;
    int height;     // client height in pixels (0: from the dialog template)
    COLORREF tint;  // the bar's colour in the preview and the label
    HWND hwnd = nullptr;
    HWND label = nullptr;
    KEYLIST *list = nullptr;    // the list handed over last (the key bar owns it)
    bool everDetached = false;  // after a detach the key bar releases no list at its destruction
    Shape shown = {};           // the value last reported for the current frame
    bool hasShown = false;
    DWORD frame = 0;
    LONG key = -1;
};

extern Bar g_bars[kBarCount];
extern HWND g_main;

Bar *FindBar(int id);
Bar *FindBarByWindow(HWND hwnd);

// Demo state that the script checks.
struct DemoCounters {
    int notifications;
    int pastes;  // Paste notifications that wrote a value
    int copies;
    bool playing;
    bool clipValid;
    Shape clip;
    int clipBarId;
    LONG clipKey;
};
extern DemoCounters g_count;

void Log(const char *fmt, ...);
bool SaveLog(const std::string &path);
void TogglePlay();
void ShowAll(int active = -1);  // reads every key bar's value; makes one the active key bar

// script.cpp
struct ScriptOptions {
    bool run = false;
    std::string shot;      // PNG of the demo window at the end
    std::string menuShot;  // PNG with a context menu open
    std::string logFile;   // the log as text, written at the end
};
void StartScript(const ScriptOptions &opt);
bool RunOnMain(const std::function<bool()> &f);  // from the script's thread
LRESULT HandleRunOnMain(LPARAM lParam);
int ScriptFailures();
bool CaptureWindowPng(HWND hwnd, const std::string &path, HWND extra = nullptr);

constexpr UINT WM_APP_RUN = WM_APP + 1;
constexpr UINT WM_APP_SCRIPTDONE = WM_APP + 2;

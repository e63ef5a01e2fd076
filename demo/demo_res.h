// Resource ids of the demo, shared by demo.rc and the C++ sources.
#pragma once

#define IDD_PANEL           200
#define IDC_DIALOGBAR       107
// KBS_ONEROW | KBS_NOMOVEBUTTONS | KBS_KEYBOARD as a number, so that demo.rc needs no keybar.h.
#define DIALOGBAR_KBS       0x002C

#define IDC_PLAY            301
#define IDC_REWIND          302
#define IDC_NEWLISTS        303
#define IDC_LOG             304
#define IDC_PREVIEW         305
#define IDC_CLIP            306
#define IDC_STATUS          307
#define IDC_CLEARLOG        308

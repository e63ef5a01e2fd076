/* Ids shared by dialog.rc and dialog.c. */
#define IDD_KEYBARS 1
#define IDC_NORMAL 101 /* default layout, normal class */
#define IDC_SMALL 102  /* one row, small class */
#define IDC_EDGE 103   /* 28 dialog units: its class depends on the font */

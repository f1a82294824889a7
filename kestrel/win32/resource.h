// Resource ids of Kestrel.exe. The control ids are those of kestrel/templates.h; the tests
// compare the compiled templates with its tables.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_KESTREL_DIALOG 102
#define IDD_BENCH 103
#define IDS_BENCHBOX 104
#define IDD_CALIBRATION 105
#define IDR_MAINFRAME 128

// The About entry of the system menu (a system command: its low four bits are free).
#define IDM_ABOUTBOX 0x0010
// The bench window's entry below it, also sent by its keyboard shortcut (Ctrl+B).
#define IDM_BENCH 0x0020

#define IDC_STOP 4
#define IDC_POWER 1000
#define IDC_PORT 1002
#define IDC_COMPENSATION 1003
#define IDC_FREQUENCY 1005

// The bench window's controls, shared with its wxWidgets twin.
#include "bench_controls.h"

// The messages of a rejected entry, under the ids the dialog framework gives them.
#define IDS_PARSE_INT 61712
#define IDS_PARSE_REAL 61713
#define IDS_PARSE_INT_RANGE 61714
#define IDS_PARSE_REAL_RANGE 61715

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

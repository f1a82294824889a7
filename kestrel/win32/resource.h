// Resource ids of Kestrel.exe. The control ids are those of kestrel/templates.h; the tests
// compare the compiled templates with its tables.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_KESTREL_DIALOG 102
#define IDD_BENCH 103
#define IDS_BENCHBOX 104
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

// The bench window's controls.
#define IDC_BENCH_VALUE 1101
#define IDC_BENCH_LAST_VERDICT 1102
#define IDC_BENCH_WINDOW_VERDICT 1103
#define IDC_BENCH_REFERENCE 1104
#define IDC_BENCH_SPAN 1110
#define IDC_BENCH_RESET_PEAK 1111
#define IDC_BENCH_SET_REFERENCE 1112
#define IDC_BENCH_CLEAR_REFERENCE 1113
#define IDC_BENCH_UPPER 1114
#define IDC_BENCH_LOWER 1115
#define IDC_BENCH_LIMITS_NOTE 1116
#define IDC_BENCH_TREND 1120
#define IDC_BENCH_STATS 1121
#define IDC_BENCH_SCAN_FREQUENCY 1130
#define IDC_BENCH_SETTLE 1131
#define IDC_BENCH_COUNT 1132
#define IDC_BENCH_REFERENCE_PORT 1133
#define IDC_BENCH_SCAN_START 1134
#define IDC_BENCH_SCAN_STOP 1135
#define IDC_BENCH_SCAN_GRID 1136
#define IDC_BENCH_SCAN_LEGEND 1137
#define IDC_BENCH_TRACE 1140
#define IDC_BENCH_TRACE_PORT 1141
#define IDC_BENCH_TRACE_FREQUENCY 1142
#define IDC_BENCH_TRACE_TAKE 1143
#define IDC_BENCH_TRACE_CLEAR 1144
#define IDC_BENCH_TRACE_SUMMARY 1145
#define IDC_BENCH_TRACE_STOP 1146
#define IDC_BENCH_SAVE_CAPTURE 1150
#define IDC_BENCH_SAVE_SCAN 1151
#define IDC_BENCH_SAVE_CHART 1152
#define IDC_BENCH_STATUS 1160

// The messages of a rejected entry, under the ids the dialog framework gives them.
#define IDS_PARSE_INT 61712
#define IDS_PARSE_REAL 61713
#define IDS_PARSE_INT_RANGE 61714
#define IDS_PARSE_REAL_RANGE 61715

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

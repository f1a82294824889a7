// The bench window's controls as both windows know them: their ids, what each one's tooltip
// says, and the saves their buttons start. The ids are plain macros because the resource
// compiler reads them too (win32/resource.h includes this file for the window's template).
#pragma once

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
#define IDC_BENCH_PATH_LOSS 1170
#define IDC_BENCH_TABLE 1171
#define IDC_BENCH_TABLE_CHOOSE 1172
#define IDC_BENCH_TABLE_CLEAR 1173
#define IDC_BENCH_CALIBRATE 1174
// The calibration panel.
#define IDC_CAL_SOURCE 1180
#define IDC_CAL_FREQUENCIES 1181
#define IDC_CAL_PORTS 1182
#define IDC_CAL_COUNT 1183
#define IDC_CAL_ALL_CONNECTED 1184
#define IDC_CAL_START 1185
#define IDC_CAL_CONTINUE 1186
#define IDC_CAL_CANCEL 1187
#define IDC_CAL_SAVE 1188
#define IDC_CAL_USE 1189
#define IDC_CAL_PROMPT 1190
#define IDC_CAL_PROGRESS 1191
#define IDC_CAL_NOTE 1192

#ifndef RC_INVOKED

#include <string>

#include "bench_model.h"

namespace kestrel {

// English tooltips: the window's texts are Chinese like the dialog's.
struct ControlTip {
  int control;
  const char* text;
};
extern const ControlTip kBenchTips[32];

// The buttons' labels but the saves' (their kinds' titles below): the Linux window builds its
// buttons from these, the Win32 template (kestrel.rc) spells the same.
struct ControlLabel {
  int control;
  const char* text;
};
extern const ControlLabel kBenchButtonLabels[11];
// The calibration panel's buttons, the same way (its Win32 template spells them too).
extern const ControlLabel kCalibrationButtonLabels[5];
// The label of a button of either table; "" for any other control.
const char* ButtonLabel(int control);

// The three saves, in the order of their buttons.
enum class SaveTarget { kCapture, kScan, kChart };
struct SaveKind {
  SaveTarget target;
  int control;             // its button
  const char* title;       // the save box's title, the button's text: "保存数据 CSV"
  const char* filterName;  // "CSV (*.csv)"
  const char* pattern;     // "*.csv"
  const char* extension;   // "csv"
  const char* fileName;    // proposed: "capture.csv"
  const char* what;        // named in the note once saved: "capture"
};
extern const SaveKind kSaveKinds[3];
// The save a button starts; null for any other control.
const SaveKind* SaveKindOf(int control);

// Writes a CSV save (the capture's readings or the scan's rows) to path; the chart's picture is
// the toolkit's to paint.
bool SaveCsv(BenchModel& model, SaveTarget target, const std::string& path, std::string* error);
// The status bar's note for a save that failed: "保存失败 — " and why.
std::string SaveFailedNote(const std::string& error);
// Why kind cannot be saved now ("" when it can): a scan's CSV needs a scan taken.
std::string SaveRefusedNote(const BenchModel& model, const SaveKind& kind);
// The status bar's note once kind was saved to path: "已保存 — capture saved: " and the path.
std::string SavedNote(const SaveKind& kind, const std::string& path);
// The path loss table's file box: its title and filter.
extern const char kTableBoxTitle[];
extern const char kTableFilterName[];     // "CSV (*.csv)"
extern const char kTableFilterPattern[];  // "*.csv"
extern const char kTableExtension[];      // "csv"
extern const char kTableProposedName[];   // "path_loss.csv"
// The calibration panel's title.
extern const char kCalibrationCaption[];
// The note when the reference is asked for before any reading.
extern const char kNoReferenceNote[];

}  // namespace kestrel

#endif  // RC_INVOKED

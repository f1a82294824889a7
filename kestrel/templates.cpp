/*
 * Defines the dialog templates as fixed arrays of DialogItem, each giving kind, id, text,
 * position, size in dialog units and style flags. Each item count comes from its array's size, so
 * adding or removing an item needs no other change. The menu and window texts at the end are
 * shared by the front ends.
 */
#include "templates.h"

namespace kestrel {

namespace {

// On screen the boxes stand port, frequency, compensation, power from top to bottom; the tab
// order goes port, compensation, frequency. The power box is disabled, so Tab skips it.
const DialogItem kMainItems[] = {
    {ItemKind::kButton, kIdStart, "开始捕捉", 6, 6, 36, 14, kTabStop | kDefaultButton},
    {ItemKind::kButton, kIdExit, "退出", 114, 6, 24, 14, kTabStop},
    {ItemKind::kButton, kIdStop, "停止捕捉", 48, 6, 39, 14, kTabStop | kDefaultButton},
    {ItemKind::kEdit, kIdPower, "", 36, 84, 42, 12, kTabStop | kDisabled},
    {ItemKind::kStatic, kIdNone, "功率", 6, 84, 24, 8, kCentred},
    {ItemKind::kEdit, kIdPort, "", 39, 28, 39, 12, kTabStop},
    {ItemKind::kStatic, kIdNone, "射频端口", 6, 30, 30, 8, kCentred},
    {ItemKind::kEdit, kIdCompensation, "", 39, 62, 39, 12, kTabStop},
    {ItemKind::kStatic, kIdNone, "中心频率", 6, 46, 30, 8, kCentred},
    {ItemKind::kEdit, kIdFrequency, "", 39, 45, 39, 12, kTabStop},
    {ItemKind::kStatic, kIdNone, "功率补偿", 6, 63, 30, 8, kCentred},
};

// An icon at the left, two static lines and an OK button; the first line carries kNoPrefix, so an
// '&' in it would show as written.
const DialogItem kAboutItems[] = {
    {ItemKind::kIcon, kIdNone, "", 14, 14, 21, 20, 0},
    {ItemKind::kStatic, kIdNone, "Kestrel，1.0 版", 42, 14, 114, 8, kNoPrefix},
    {ItemKind::kStatic, kIdNone, "Pmcore 功率查看器", 42, 26, 114, 8, 0},
    {ItemKind::kButton, kIdOk, "确定", 113, 41, 50, 14, kTabStop | kDefaultButton},
};

}  // namespace

// A 16-point bold font with a client area of 144 by 102 dialog units.
const DialogTemplate kMainDialog = {
    "Kestrel V1.00 2020/12/19", 16, true, 144, 102, kMainItems, sizeof kMainItems / sizeof kMainItems[0],
};

// A 9-point font that is not bold, with 170 by 62 units.
const DialogTemplate kAboutDialog = {
    "关于 Kestrel", 9, false, 170, 62, kAboutItems, sizeof kAboutItems / sizeof kAboutItems[0],
};

const char kAboutMenuText[] = "关于 Kestrel(&A)...";
// The text after the tab is the shortcut shown beside the entry.
const char kBenchMenuText[] = "测量窗口(&B)...\tCtrl+B";
const char kBenchCaption[] = "Kestrel 测量窗口";

}  // namespace kestrel

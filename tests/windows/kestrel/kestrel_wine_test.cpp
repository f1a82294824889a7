// Kestrel.exe under Wine: its compiled resources, and the running program driven from outside
// the way an operator would, against the stand-in hidapi's virtual unit.
//
//   kestrel_wine_test SCENARIO      run from C:\pmcore\bin by tests/windows/wine-run
//
// Scenarios: resources, capture, exit-during-capture, rejected-entries, no-library, and the bench
// window's bench-chart, bench-menu, bench-during-capture, bench-trace, bench-status, bench-save-during-capture,
// bench-calibrate (and
// bench-rate, a figure, and bench-screenshots, for the README). Each prints one line per check
// and "N passed, M failed"; the exit status is 1 when a check failed.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_controls.h"
#include "bench_expected.h"
#include "numbers.h"
#include "templates.h"
#include "wintext.h"

namespace {

int g_passed = 0;
int g_failed = 0;

void Check(bool ok, const std::string& what) {
  (ok ? g_passed : g_failed)++;
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
}

using kestrel::Narrow;
using kestrel::Widen;

// Polls until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
}

// ---- Kestrel.exe's resources ----------------------------------------------------------------

// Reads the parts of a DLGTEMPLATEEX resource.
class TemplateReader {
 public:
  explicit TemplateReader(const BYTE* data) : p_(data) {}
  WORD Word() {
    WORD v;
    std::memcpy(&v, p_, 2);
    p_ += 2;
    return v;
  }
  DWORD Dword() {
    DWORD v;
    std::memcpy(&v, p_, 4);
    p_ += 4;
    return v;
  }
  short Short() { return static_cast<short>(Word()); }
  // A text, or "#n" for an ordinal.
  std::string Text() {
    if (Word() == 0xFFFF) return "#" + std::to_string(Word());
    p_ -= 2;
    std::wstring text;
    for (WORD c; (c = Word()) != 0;) text += static_cast<wchar_t>(c);
    return Narrow(text);
  }
  void AlignDword(const BYTE* base) {
    while ((p_ - base) % 4 != 0) ++p_;
  }
  void Skip(size_t n) { p_ += n; }

 private:
  const BYTE* p_;
};

struct ControlTemplate {
  std::string className, text;
  int id, x, y, cx, cy;
  DWORD style;
};

struct DialogTemplateEx {
  DWORD style = 0, exStyle = 0;
  int cx = 0, cy = 0;
  std::string caption, face;
  int pointSize = 0, weight = 0, italic = 0, charset = 0;
  std::vector<ControlTemplate> controls;
};

bool LoadTemplate(HMODULE module, int id, DialogTemplateEx* out) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));  // RT_DIALOG
  if (found == nullptr) return false;
  const BYTE* base = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  TemplateReader r(base);
  if (r.Word() != 1 || r.Word() != 0xFFFF) return false;  // DLGTEMPLATEEX
  r.Dword();                                              // help id
  out->exStyle = r.Dword();
  out->style = r.Dword();
  const int count = r.Word();
  r.Short();
  r.Short();
  out->cx = r.Short();
  out->cy = r.Short();
  r.Text();  // menu
  r.Text();  // class
  out->caption = r.Text();
  out->pointSize = r.Word();
  out->weight = r.Word();
  const WORD italicCharset = r.Word();
  out->italic = italicCharset & 0xFF;
  out->charset = italicCharset >> 8;
  out->face = r.Text();
  for (int i = 0; i < count; ++i) {
    r.AlignDword(base);
    ControlTemplate c;
    r.Dword();  // help id
    r.Dword();  // extended style
    c.style = r.Dword();
    c.x = r.Short();
    c.y = r.Short();
    c.cx = r.Short();
    c.cy = r.Short();
    c.id = static_cast<int>(r.Dword());
    c.className = r.Text();
    c.text = r.Text();
    r.Skip(r.Word());
    out->controls.push_back(c);
  }
  return true;
}

std::string Hex(DWORD v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(v));
  return text;
}

// The window class of a template control: the predefined atoms or the class name.
std::string ClassOf(kestrel::ItemKind kind) {
  switch (kind) {
    case kestrel::ItemKind::kButton:
      return "#128";
    case kestrel::ItemKind::kEdit:
      return "#129";
    case kestrel::ItemKind::kStatic:
      return "#130";
    case kestrel::ItemKind::kIcon:
      return "static";
  }
  return "";
}

// Compares a compiled template with the shared table and the styles the dialog is made with.
void CheckTemplate(HMODULE module, int resourceId, const kestrel::DialogTemplate& table, DWORD style, DWORD exStyle,
                   int pointSize, int weight, const std::vector<DWORD>& controlStyles) {
  const std::string name = "template " + std::to_string(resourceId);
  DialogTemplateEx dialog;
  if (!LoadTemplate(module, resourceId, &dialog)) {
    Check(false, name + " is an extended dialog template");
    return;
  }
  Check(dialog.style == style && dialog.exStyle == exStyle,
        name + " style " + Hex(dialog.style) + " ext " + Hex(dialog.exStyle));
  Check(dialog.caption == table.caption && dialog.cx == table.cx && dialog.cy == table.cy,
        name + " caption '" + dialog.caption + "', " + std::to_string(dialog.cx) + " x " + std::to_string(dialog.cy));
  Check(dialog.face == "MS Shell Dlg" && dialog.pointSize == pointSize && dialog.weight == weight &&
            dialog.italic == 0 && dialog.charset == DEFAULT_CHARSET,
        name + " font " + dialog.face + " " + std::to_string(dialog.pointSize) + " pt, weight " +
            std::to_string(dialog.weight));
  Check(dialog.controls.size() == table.itemCount, name + " has " + std::to_string(table.itemCount) + " controls");
  for (size_t i = 0; i < dialog.controls.size() && i < table.itemCount; ++i) {
    const ControlTemplate& c = dialog.controls[i];
    const kestrel::DialogItem& item = table.items[i];
    std::string className = c.className;
    for (char& ch : className) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string text = item.kind == kestrel::ItemKind::kIcon ? "#128" : item.text;
    Check(className == ClassOf(item.kind) && c.id == item.id && c.text == text && c.x == item.x && c.y == item.y &&
              c.cx == item.cx && c.cy == item.cy && c.style == controlStyles[i],
          name + " control " + std::to_string(i + 1) + " '" + c.text + "' id " + std::to_string(c.id) + " at " +
              std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.cx) + " x " +
              std::to_string(c.cy) + " style " + Hex(c.style));
  }
}

std::string ResourceString(HMODULE module, int id) {
  // String tables hold blocks of 16 counted UTF-16 strings.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id / 16 + 1), MAKEINTRESOURCEW(6));  // RT_STRING
  if (found == nullptr) return "<none>";
  const WORD* p = static_cast<const WORD*>(LockResource(LoadResource(module, found)));
  for (int i = 0; i < id % 16; ++i) p += 1 + *p;
  return Narrow(std::wstring(reinterpret_cast<const wchar_t*>(p + 1), *p));
}

std::string ResourceBytes(HMODULE module, int id, int type) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
  if (found == nullptr) return "";
  return std::string(static_cast<const char*>(LockResource(LoadResource(module, found))),
                     SizeofResource(module, found));
}

std::string VersionString(const std::vector<BYTE>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return "<none>";
  return Narrow(static_cast<const wchar_t*>(value));
}

void Resources() {
  HMODULE exe = LoadLibraryExW(L"Kestrel.exe", nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  Check(exe != nullptr, "Kestrel.exe loads as a resource file");
  if (exe == nullptr) return;

  CheckTemplate(exe, 102, kestrel::kMainDialog, 0x90CC0048, WS_EX_APPWINDOW, 16, FW_BOLD,
                {0x50010001, 0x50010000, 0x50010001, 0x58810080, 0x50020001, 0x50810080, 0x50020001, 0x50810080,
                 0x50020001, 0x50810080, 0x50020001});
  CheckTemplate(exe, 100, kestrel::kAboutDialog, 0x80C800C8, 0, 9, FW_NORMAL,
                {0x50000003, 0x50020080, 0x50020000, 0x50030001});

  // The About entry and the four messages of a rejected entry, the same texts the dialog uses.
  Check(ResourceString(exe, 101) == kestrel::kAboutMenuText, "string 101 '" + ResourceString(exe, 101) + "'");
  // The bench window: its entry's text and its caption, as the Linux front end has them.
  Check(ResourceString(exe, 104) == kestrel::kBenchMenuText, "string 104 '" + ResourceString(exe, 104) + "'");
  DialogTemplateEx bench;
  const bool loaded = LoadTemplate(exe, 103, &bench);
  Check(loaded && bench.caption == kestrel::kBenchCaption &&
            (bench.style & (WS_THICKFRAME | WS_VISIBLE)) == WS_THICKFRAME && bench.face == "MS Shell Dlg",
        "template 103: '" + bench.caption + "', resizable, hidden until placed, " + bench.face);
  // Its buttons' labels, as the Linux window builds them.
  auto labelled = [&bench](int control, const char* text) {
    for (const ControlTemplate& c : bench.controls) {
      if (c.id == control) return c.text == text;
    }
    return false;
  };
  for (const kestrel::ControlLabel& label : kestrel::kBenchButtonLabels) {
    Check(labelled(label.control, label.text), "template 103's button " + std::to_string(label.control));
  }
  for (const kestrel::SaveKind& kind : kestrel::kSaveKinds) {
    Check(labelled(kind.control, kind.title), "template 103's save button " + std::to_string(kind.control));
  }
  // The calibration panel: its caption and buttons, as the Linux panel has them.
  DialogTemplateEx panel;
  Check(LoadTemplate(exe, 105, &panel) && panel.caption == kestrel::kCalibrationCaption,
        "template 105: '" + panel.caption + "'");
  for (const kestrel::ControlLabel& label : kestrel::kCalibrationButtonLabels) {
    const bool found = std::any_of(panel.controls.begin(), panel.controls.end(), [&label](const ControlTemplate& c) {
      return c.id == label.control && c.text == label.text;
    });
    Check(found, "template 105's button " + std::to_string(label.control));
  }
  auto fill = [](std::string pattern, const char* low, const char* high) {
    pattern.replace(pattern.find("%1"), 2, low);
    pattern.replace(pattern.find("%2"), 2, high);
    return pattern;
  };
  Check(ResourceString(exe, 61712) == kestrel::kIntegerMessage && ResourceString(exe, 61713) == kestrel::kRealMessage,
        "strings 61712, 61713: the integer and number messages");
  Check(fill(ResourceString(exe, 61714), "1", "16") == kestrel::IntegerRangeMessage(1, 16) &&
            fill(ResourceString(exe, 61715), "-100", "100") == kestrel::RealRangeMessage(-100, 100),
        "strings 61714, 61715: the range messages");

  // Icon 128: 48, 32, 24, 16 pixels at 4 and 8 bits, 256, 48, 32, 24, 16 at 32 bits.
  const std::string group = ResourceBytes(exe, 128, 14);  // RT_GROUP_ICON
  std::string images;
  if (group.size() >= 6) {
    const int count = static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8;
    for (int i = 0; i < count && group.size() >= size_t(6 + 14 * (i + 1)); ++i) {
      const unsigned char* e = reinterpret_cast<const unsigned char*>(group.data()) + 6 + 14 * i;
      images += (images.empty() ? "" : " ") + std::to_string(e[0] == 0 ? 256 : e[0]) + "/" + std::to_string(e[6]);
    }
  }
  Check(images == "48/4 32/4 24/4 16/4 48/8 32/8 24/8 16/8 256/32 48/32 32/32 24/32 16/32", "icon 128: " + images);

  // Version 1.0.0.1 with the debug flag, strings for Chinese (PRC) in UTF-16.
  std::vector<BYTE> info(GetFileVersionInfoSizeW(L"Kestrel.exe", nullptr));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  const bool read = !info.empty() &&
                    GetFileVersionInfoW(L"Kestrel.exe", 0, static_cast<DWORD>(info.size()), info.data()) &&
                    VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr;
  Check(read && fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 1 &&
            fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 1 &&
            (fixed->dwFileFlags & VS_FF_DEBUG) != 0 && fixed->dwFileType == VFT_APP,
        "version 1.0.0.1, debug flag, application");
  if (read) {
    Check(VersionString(info, L"FileDescription") == "Kestrel" &&
              VersionString(info, L"InternalName") == "Kestrel.exe" &&
              VersionString(info, L"OriginalFilename") == "Kestrel.exe" &&
              VersionString(info, L"FileVersion") == "1.0.0.1" && VersionString(info, L"ProductVersion") == "1.0.0.1",
          "version strings (080404b0): description, names, versions");
  }

  const std::string manifest = ResourceBytes(exe, 1, 24);  // RT_MANIFEST
  Check(manifest.find("Microsoft.Windows.Common-Controls") != std::string::npos &&
            manifest.find("version=\"6.0.0.0\"") != std::string::npos &&
            manifest.find("level=\"asInvoker\"") != std::string::npos &&
            manifest.find(">true</dpiAware>") != std::string::npos,
        "manifest: common controls 6.0, asInvoker, DPI-aware");
  FreeLibrary(exe);
}

// ---- The running program --------------------------------------------------------------------

const wchar_t kMainCaption[] = L"Kestrel V1.00 2020/12/19";
const wchar_t kDialogClass[] = L"#32770";

std::string TextOf(HWND window) {
  wchar_t text[256] = L"";
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 3000, &copied)) {
    return "<no answer>";
  }
  return Narrow(text);
}

// The texts of a box's static controls, joined by '|'.
std::string StaticTexts(HWND box) {
  std::string texts;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[32] = L"";
    GetClassNameW(child, className, 32);
    if (lstrcmpiW(className, L"Static") != 0 || (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) continue;
    const std::string text = TextOf(child);
    if (!text.empty()) texts += (texts.empty() ? "" : "|") + text;
  }
  return texts;
}

// A top-level dialog of the process with this caption; visible ones only when asked.
HWND FindDialog(DWORD processId, const wchar_t* caption, bool visible) {
  for (HWND w = FindWindowExW(nullptr, nullptr, kDialogClass, caption); w != nullptr;
       w = FindWindowExW(nullptr, w, kDialogClass, caption)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == processId && (!visible || IsWindowVisible(w))) return w;
  }
  return nullptr;
}

HWND WaitForDialog(DWORD processId, const wchar_t* caption, bool visible = true, DWORD timeoutMs = 20000) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindDialog(processId, caption, visible)) != nullptr; }, timeoutMs);
  return found;
}

void Click(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Closes a box with its OK button and waits until it has gone.
bool CloseBox(HWND box) {
  Click(box, IDOK);
  return WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); });
}

// Writes the window's place on the screen as a 24-bit BMP file.
bool SaveScreenshot(HWND window, const wchar_t* path) {
  RECT rect;
  if (!GetWindowRect(window, &rect)) return false;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const bool copied = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != 0;
  SelectObject(memory, old);
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  const DWORD stride = ((width * 3 + 3) / 4) * 4;
  std::vector<BYTE> pixels(stride * height);
  const bool read = copied && GetDIBits(memory, bitmap, 0, height, pixels.data(),
                                        reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS) == height;
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!read) return false;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = _wfopen(path, L"wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                       std::fwrite(&header, sizeof header, 1, out) == 1 &&
                       std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
  return std::fclose(out) == 0 && written;
}

// One Kestrel.exe process, started from a folder with the stand-in's unit behind Pmcore.
class KestrelProcess {
 public:
  // exe: the program to run; folder: its working folder; arguments: its command line's after its name.
  KestrelProcess(const std::wstring& exe, const std::wstring& folder, const std::string& unitOptions,
                 const std::wstring& arguments = L"") {
    SetEnvironmentVariableW(L"PMCORE_HIDAPI", L"C:\\pmcore\\standin\\hidapi.dll");
    SetEnvironmentVariableW(L"PMSIM_OPTIONS", Widen(unitOptions).c_str());
    SetEnvironmentVariableW(L"PMCORE_UNIT_LOG_DIR", L"C:\\pmcore\\out");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring commandLine = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    started_ = CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                              &startup, &info_) != 0;
    Check(started_, "Kestrel.exe starts: " + Narrow(exe));
  }
  ~KestrelProcess() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  KestrelProcess(const KestrelProcess&) = delete;
  KestrelProcess& operator=(const KestrelProcess&) = delete;

  bool started() const { return started_; }
  DWORD id() const { return info_.dwProcessId; }

  // Waits for the main dialog on screen and checks its first state.
  HWND MainDialog() {
    HWND dialog = started_ ? WaitForDialog(id(), kMainCaption) : nullptr;
    Check(dialog != nullptr, "the main dialog opens");
    return dialog;
  }

  // True when the process ends within the time, with exit status 0.
  bool Ends(DWORD timeoutMs = 10000) {
    DWORD code = 1;
    return WaitForSingleObject(info_.hProcess, timeoutMs) == WAIT_OBJECT_0 &&
           GetExitCodeProcess(info_.hProcess, &code) && code == 0;
  }

 private:
  PROCESS_INFORMATION info_ = {};
  bool started_ = false;
};

void SetRegistryValue(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type, const std::wstring& data) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) != ERROR_SUCCESS) return;
  RegSetValueExW(opened, name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
}

// What a Windows desktop has and this test's fresh Wine prefix has not, set before Kestrel
// starts (each test has a prefix of its own): window frames with captions drawn by Windows
// itself (there is no window manager on the virtual display), and the dialog font linked to a
// Chinese font, as Windows links its shell font to one on every system locale.
void PrepareDesktop() {
  SetRegistryValue(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Decorated", REG_SZ, L"N");
  const std::wstring chinese = std::wstring(L"wqy-microhei.ttc,WenQuanYi Micro Hei") + L'\0';
  for (const wchar_t* face : {L"Tahoma", L"MS Shell Dlg", L"MS Shell Dlg 2", L"Microsoft Sans Serif"}) {
    SetRegistryValue(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink", face,
                     REG_MULTI_SZ, chinese);
  }
}

const wchar_t kKestrel[] = L"C:\\pmcore\\bin\\Kestrel.exe";
const wchar_t kBinFolder[] = L"C:\\pmcore\\bin";

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }

std::string Box(HWND dialog, int id) { return TextOf(GetDlgItem(dialog, id)); }

void SetBox(HWND dialog, int id, const char* text) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()),
                      SMTO_ABORTIFHUNG, 3000, &result);
}

// The first state: -99, 1, 2442, 0, both buttons enabled, the power box disabled.
void CheckFreshDialog(HWND dialog) {
  Check(Box(dialog, kestrel::kIdPower) == "-99" && Box(dialog, kestrel::kIdPort) == "1" &&
            Box(dialog, kestrel::kIdFrequency) == "2442" && Box(dialog, kestrel::kIdCompensation) == "0",
        "fresh dialog shows -99, 1, 2442, 0");
  Check(Enabled(dialog, kestrel::kIdStart) && Enabled(dialog, kestrel::kIdStop) && !Enabled(dialog, kestrel::kIdPower),
        "start and stop enabled, power box disabled");
  for (size_t i = 0; i < kestrel::kMainDialog.itemCount; ++i) {
    const kestrel::DialogItem& item = kestrel::kMainDialog.items[i];
    if (item.kind == kestrel::ItemKind::kButton && Box(dialog, item.id) != item.text) {
      Check(false, std::string("button ") + std::to_string(item.id) + " reads '" + Box(dialog, item.id) + "'");
    }
  }
}

// The stand-in's unit: readings of exactly -20 dBm, and the default record's 2.4 GHz band
// offset of 0.5 dB, which Pmcore adds at 2442 MHz.
const char kUnit[] = "--power -20";

void Capture() {
  KestrelProcess kestrel(kKestrel, kBinFolder, kUnit);
  HWND dialog = kestrel.MainDialog();
  if (dialog == nullptr) return;
  CheckFreshDialog(dialog);

  // The system menu's About entry.
  PostMessageW(dialog, WM_SYSCOMMAND, kestrel::kIdAbout, 0);
  HWND about = WaitForDialog(kestrel.id(), L"关于 Kestrel");
  Check(about != nullptr && StaticTexts(about) == "Kestrel，1.0 版|Pmcore 功率查看器",
        "command 16 opens the About box: " + (about ? StaticTexts(about) : std::string("none")));
  if (about != nullptr) Check(CloseBox(about), "its OK button closes the About box");

  SetBox(dialog, kestrel::kIdCompensation, "1.25");
  Click(dialog, kestrel::kIdStart);
  Check(WaitUntil([&] { return Box(dialog, kestrel::kIdPower) == "-18.25"; }),
        "capturing shows the reading plus band offset plus compensation: " + Box(dialog, kestrel::kIdPower));
  Check(!Enabled(dialog, kestrel::kIdStart) && Enabled(dialog, kestrel::kIdStop),
        "capturing: start disabled, stop enabled");
  Check(Box(dialog, kestrel::kIdCompensation) == "1.25", "the compensation box is rewritten as read");
  Check(SaveScreenshot(dialog, L"C:\\pmcore\\out\\kestrel-windows.bmp"),
        "screenshot in C:\\pmcore\\out\\kestrel-windows.bmp");

  Click(dialog, kestrel::kIdStop);
  Check(WaitUntil([&] { return Enabled(dialog, kestrel::kIdStart) && !Enabled(dialog, kestrel::kIdStop); }),
        "stop: start enabled, stop disabled");
  Check(Box(dialog, kestrel::kIdPower) == "-18.25", "the last reading stays after stop");

  // The fields are read again at each start. The library refuses 1000 MHz: every pass shows -99.
  // At 2100 MHz there is no band offset.
  struct Entries {
    const char* frequency;
    const char* compensation;
    const char* power;
  };
  for (const Entries& e : {Entries{"1000", "0", "-99"}, Entries{"2100", "0", "-20"}, Entries{"2442", "-1.5", "-21"}}) {
    SetBox(dialog, kestrel::kIdFrequency, e.frequency);
    SetBox(dialog, kestrel::kIdCompensation, e.compensation);
    Click(dialog, kestrel::kIdStart);
    Check(WaitUntil([&] { return !Enabled(dialog, kestrel::kIdStart) && Box(dialog, kestrel::kIdPower) == e.power; }),
          std::string("capture at ") + e.frequency + " MHz, compensation " + e.compensation + ": " +
              Box(dialog, kestrel::kIdPower));
    Click(dialog, kestrel::kIdStop);
    Check(WaitUntil([&] { return Enabled(dialog, kestrel::kIdStart) && !Enabled(dialog, kestrel::kIdStop); }),
          "stopped again");
  }

  Click(dialog, kestrel::kIdExit);
  Check(kestrel.Ends(), "exit ends the program with status 0");
}

void ExitDuringCapture() {
  KestrelProcess kestrel(kKestrel, kBinFolder, kUnit);
  HWND dialog = kestrel.MainDialog();
  if (dialog == nullptr) return;
  Click(dialog, kestrel::kIdStart);
  Check(WaitUntil([&] { return Box(dialog, kestrel::kIdPower) == "-19.5"; }),
        "capturing: " + Box(dialog, kestrel::kIdPower));
  Click(dialog, kestrel::kIdExit);
  Check(kestrel.Ends(), "exit during a capture ends the program with status 0");
}

// A rejected entry is reported in a box owned by the dialog and titled with the program's name;
// the capture starts all the same with what the fields hold. The cases run in order in one
// process: a field that a rejected entry did not reach keeps what the case before left in it.
void RejectedEntries() {
  struct Case {
    int id;
    const char* text;
    std::string message;
    const char* shownAfterPass;  // the box's text after the first pass
    const char* power;           // the power box after the first pass
  };
  const Case cases[] = {
      {kestrel::kIdPort, "0", kestrel::IntegerRangeMessage(1, 16), "0", nullptr},
      {kestrel::kIdFrequency, "abc", kestrel::kIntegerMessage, "2442", "-19.5"},
      {kestrel::kIdFrequency, "6001", kestrel::IntegerRangeMessage(300, 6000), "6001", "-99"},  // refused by Pmcore
      {kestrel::kIdCompensation, "", kestrel::kRealMessage, "0", "-19.5"},
      {kestrel::kIdCompensation, "100.5", kestrel::RealRangeMessage(-100, 100), "100.5", "81"},
  };
  KestrelProcess kestrel(kKestrel, kBinFolder, kUnit);
  HWND dialog = kestrel.MainDialog();
  if (dialog == nullptr) return;
  for (const Case& c : cases) {
    const std::string name = std::string("'") + c.text + "' in box " + std::to_string(c.id);
    SetBox(dialog, c.id, c.text);
    Click(dialog, kestrel::kIdStart);
    HWND box = WaitForDialog(kestrel.id(), L"Kestrel");
    Check(box != nullptr && StaticTexts(box) == c.message && GetWindow(box, GW_OWNER) == dialog,
          name + ": box owned by the dialog, titled Kestrel: " + (box ? StaticTexts(box) : std::string("none")));
    if (box == nullptr) continue;
    CloseBox(box);
    Check(WaitUntil([&] { return Box(dialog, c.id) == c.shownAfterPass && !Enabled(dialog, kestrel::kIdStart); }),
          name + ": the capture starts; the box shows '" + Box(dialog, c.id) + "'");
    if (c.power != nullptr) {
      Check(WaitUntil([&] { return Box(dialog, kestrel::kIdPower) == c.power; }),
            name + ": power " + Box(dialog, kestrel::kIdPower));
    }
    Click(dialog, kestrel::kIdStop);
    WaitUntil([&] { return Enabled(dialog, kestrel::kIdStart); });
    // Back to valid entries for the next case.
    SetBox(dialog, kestrel::kIdPort, "1");
    SetBox(dialog, kestrel::kIdFrequency, "2442");
    SetBox(dialog, kestrel::kIdCompensation, "0");
  }
  Click(dialog, kestrel::kIdExit);
  Check(kestrel.Ends(), "exit ends the program");
}

// Two units behind the stand-in: /serial (or --serial) names the one Kestrel.exe reads; without
// it the library refuses both and every pass shows -99.
void SerialChoice() {
  const char* units = "--power -20 --units 1 --serial SIMCHOSEN002 --power -7";
  const struct {
    const wchar_t* arguments;
    const char* power;  // 2442 MHz: the record's 2.4 GHz offset, 0.5 dB, added
  } cases[] = {{L"/serial SIMCHOSEN002", "-6.5"}, {L"--serial SIM000000001", "-19.5"}, {L"", "-99"}};
  for (const auto& c : cases) {
    KestrelProcess kestrel(kKestrel, kBinFolder, units, c.arguments);
    HWND dialog = kestrel.MainDialog();
    if (dialog == nullptr) return;
    Click(dialog, kestrel::kIdStart);
    const bool shown =
        WaitUntil([&] { return !Enabled(dialog, kestrel::kIdStart) && Box(dialog, kestrel::kIdPower) == c.power; });
    Check(shown, "Kestrel.exe" + Narrow(c.arguments) + " reads " + c.power + ": " + Box(dialog, kestrel::kIdPower));
    Click(dialog, kestrel::kIdStop);
    WaitUntil([&] { return Enabled(dialog, kestrel::kIdStart); });
    Click(dialog, kestrel::kIdExit);
    Check(kestrel.Ends(), "exit ends the program");
  }
}

// A copy of Kestrel.exe in a folder without Pmcore.dll.
void NoLibrary() {
  const std::wstring folder = L"C:\\pmcore\\nolib";
  const std::wstring exe = folder + L"\\Kestrel.exe";
  CreateDirectoryW(folder.c_str(), nullptr);
  Check(CopyFileW(kKestrel, exe.c_str(), FALSE) != 0, "Kestrel.exe copied to a folder without Pmcore.dll");
  KestrelProcess kestrel(exe, folder, kUnit);
  if (!kestrel.started()) return;
  HWND box = WaitForDialog(kestrel.id(), L"Load Dll Fail");
  Check(box != nullptr && StaticTexts(box) == "Load Pmcore.dll Fail",
        "box 'Load Dll Fail': " + (box ? StaticTexts(box) : std::string("none")));
  Check(FindDialog(kestrel.id(), kMainCaption, true) == nullptr, "the main dialog is not shown yet");
  if (box == nullptr) return;
  Check(CloseBox(box), "its OK button closes the box");
  HWND dialog = kestrel.MainDialog();
  if (dialog == nullptr) return;
  CheckFreshDialog(dialog);
  Check(FindDialog(kestrel.id(), L"Load Dll Fail", true) == nullptr, "only one box at start");

  // Start without the library refuses with the same box and changes nothing.
  Click(dialog, kestrel::kIdStart);
  box = WaitForDialog(kestrel.id(), L"Load Dll Fail");
  Check(box != nullptr && StaticTexts(box) == "Load Pmcore.dll Fail", "start refuses: Load Pmcore.dll Fail");
  if (box != nullptr) CloseBox(box);
  Check(Enabled(dialog, kestrel::kIdStart) && Box(dialog, kestrel::kIdPower) == "-99", "no capture ran");

  Click(dialog, kestrel::kIdExit);
  Check(kestrel.Ends(), "exit ends the program");
}

// ---- The bench window -----------------------------------------------------------------------

// Waits for the condition, then checks it, described as things stand once the wait is over.
void CheckWhen(const std::function<bool()>& condition, const std::function<std::string()>& describe,
               DWORD timeoutMs = 10000) {
  const bool ok = WaitUntil(condition, timeoutMs);
  Check(ok, describe());
}

const std::wstring kBenchTitle = Widen(kestrel::kBenchCaption);
// The bench window's controls (kestrel/win32/resource.h).
constexpr int kBenchValue = 1101, kBenchLastVerdict = 1102, kBenchWindowVerdict = 1103;
constexpr int kBenchSetReference = 1112, kBenchClearReference = 1113, kBenchUpper = 1114;
constexpr int kBenchTrend = 1120, kBenchTrace = 1140;
constexpr int kBenchStats = 1121, kBenchScanFrequency = 1130, kBenchSettle = 1131, kBenchCount = 1132;
constexpr int kBenchReferencePort = 1133, kBenchScanStart = 1134, kBenchScanStop = 1135, kBenchScanGrid = 1136;
constexpr int kBenchTracePort = 1141, kBenchTraceFrequency = 1142, kBenchTraceTake = 1143;
constexpr int kBenchTraceSummary = 1145, kBenchTraceStop = 1146, kBenchSaveCapture = 1150, kBenchSaveScan = 1151;
constexpr int kBenchSaveChart = 1152, kBenchStatus = 1160;
// The scan grid's columns.
constexpr int kGridPort = 0, kGridMean = 1, kGridMin = 2, kGridMax = 3, kGridCount = 5, kGridRelative = 6;
constexpr int kUnitPorts = 16;  // the stand-in's record: VQ7016

// Each port at a level of its own, 1 dB apart (port 1 at -11 dBm, port 16 at -26 dBm); at 2100
// MHz the record adds no band offset, so the window must show exactly these levels.
double PortLevel(int port) { return -10.0 - port; }
std::string PortUnit() {
  std::string options;
  for (int port = 1; port <= kUnitPorts; ++port) {
    options += (options.empty() ? "" : " ") + std::string("--port-power ") + std::to_string(port) + ":" +
               std::to_string(static_cast<int>(PortLevel(port)));
  }
  return options;
}

std::string TwoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// A relative level as the bench window shows it: with its sign.
std::string Relative(double value) { return (value >= 0 ? "+" : "") + TwoDecimals(value); }

// A list view's cell in another process: the item and its text buffer are placed in that
// process, where the list view writes them.
std::string ListCell(HWND list, DWORD processId, int row, int column) {
  constexpr size_t kChars = 128;
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
  if (process == nullptr) return "<no process>";
  BYTE* remote = static_cast<BYTE*>(
      VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + kChars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
  std::string text = "<no answer>";
  if (remote != nullptr) {
    LVITEMW item = {};
    item.iSubItem = column;
    item.cchTextMax = kChars;
    item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
    DWORD_PTR copied = 0;
    wchar_t buffer[kChars] = L"";
    if (WriteProcessMemory(process, remote, &item, sizeof item, nullptr) &&
        SendMessageTimeoutW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 3000,
                            &copied) &&
        ReadProcessMemory(process, item.pszText, buffer, sizeof buffer - sizeof(wchar_t), nullptr)) {
      text = Narrow(buffer);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return text;
}

int ListRows(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// The value beside a name in the statistics list ("平均" -> "-11.00 dBm"); "" when not listed.
std::string Statistic(HWND bench, DWORD processId, const char* name) {
  HWND list = GetDlgItem(bench, kBenchStats);
  for (int row = 0; row < ListRows(list); ++row) {
    if (ListCell(list, processId, row, 0) == name) return ListCell(list, processId, row, 1);
  }
  return "";
}

HWND WaitForBench(DWORD processId, DWORD timeoutMs = 10000) {
  return WaitForDialog(processId, kBenchTitle.c_str(), true, timeoutMs);
}

// Keys as the keyboard gives them, to the window brought in front (null: to whatever has the
// keyboard, such as an open menu): each one pressed in order, then released in reverse
// ({VK_CONTROL, 'B'} is Ctrl+B).
void PressKeys(HWND window, const std::vector<WORD>& codes) {
  if (window != nullptr) {
    SetForegroundWindow(window);
    WaitUntil([&] { return GetForegroundWindow() == window; }, 2000);
  }
  std::vector<INPUT> keys(2 * codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    INPUT& down = keys[i];
    INPUT& up = keys[keys.size() - 1 - i];
    down.type = up.type = INPUT_KEYBOARD;
    down.ki.wVk = up.ki.wVk = codes[i];
    up.ki.dwFlags = KEYEVENTF_KEYUP;
  }
  SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof keys[0]);
}

// The control with the keyboard focus in a window's thread.
HWND FocusOf(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

// The save dialog a button of the bench window opens, once it is on screen; null when none came.
// Dialogs the window owned before the click (the calibration panel) are not it.
HWND OpenSaveDialog(HWND bench, DWORD processId, int button) {
  const auto owned = [&] {
    std::vector<HWND> dialogs;
    for (HWND w = FindWindowExW(nullptr, nullptr, kDialogClass, nullptr); w != nullptr;
         w = FindWindowExW(nullptr, w, kDialogClass, nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      if (owner == processId && GetWindow(w, GW_OWNER) == bench && IsWindowVisible(w)) dialogs.push_back(w);
    }
    return dialogs;
  };
  const std::vector<HWND> before = owned();
  Click(bench, button);
  HWND dialog = nullptr;
  WaitUntil([&] {
    for (HWND w : owned()) {
      if (std::find(before.begin(), before.end(), w) == before.end()) dialog = w;
    }
    return dialog != nullptr;
  });
  return dialog;
}

// The save (or open) dialog given a path and its OK button; true once it has closed. The file name
// box is the common dialog's edt1 or the edit inside cmb13.
bool AnswerSaveDialog(HWND dialog, const wchar_t* path) {
  if (dialog == nullptr) return false;
  HWND name = GetDlgItem(dialog, 0x480);  // edt1
  // cmb13: an extended combo box, its combo box, and that one's edit box.
  for (HWND box = GetDlgItem(dialog, 0x47C); name == nullptr && box != nullptr; box = GetWindow(box, GW_CHILD)) {
    wchar_t className[32] = L"";
    GetClassNameW(box, className, 32);
    if (lstrcmpiW(className, L"Edit") == 0) name = box;
  }
  if (name == nullptr) return false;
  DWORD_PTR result = 0;
  SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path), SMTO_ABORTIFHUNG, 3000, &result);
  Click(dialog, IDOK);
  return WaitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
}

bool SaveThroughDialog(HWND bench, DWORD processId, int button, const wchar_t* path) {
  return AnswerSaveDialog(OpenSaveDialog(bench, processId, button), path);
}

// The lines of a file the program writes after its save dialog has closed: read once its size
// has held still for a moment.
std::vector<std::string> FileLines(const wchar_t* path) {
  std::vector<std::string> lines;
  LONGLONG size = -1;
  WaitUntil([&] {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    const LONGLONG now = (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const bool still = now == size && now > 0;
    size = now;
    if (!still) Sleep(100);
    return still;
  });
  FILE* file = _wfopen(path, L"rb");
  if (file == nullptr) return lines;
  std::string line;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  std::fclose(file);
  return lines;
}

// Saves the capture and the scan as CSV and the trend as PNG, each through its save dialog, and
// reads the files back: the capture with its relative and limit columns, the scan's row a port.
void SaveAndCheckFiles(HWND bench, DWORD processId) {
  const wchar_t capturePath[] = L"C:\\pmcore\\out\\capture.csv";
  Check(SaveThroughDialog(bench, processId, kBenchSaveCapture, capturePath), "the capture's save dialog");
  const std::vector<std::string> capture = FileLines(capturePath);
  Check(capture.size() > 5 && capture[0].rfind("# serial: ", 0) == 0 && capture[1] == "# model: T0, 16 ports" &&
            capture[3] == "time,port,freq_mhz,dbm,rel_db,limit",
        "capture.csv: header " + (capture.size() > 3 ? capture[1] + " / " + capture[3] : std::string("missing")));
  size_t high = 0, relativePass = 0, plain = 0;
  for (size_t i = 4; i < capture.size(); ++i) {
    const std::string& row = capture[i];
    if (row.find(",1,2100,-11.00,,high") != std::string::npos) ++high;
    if (row.find(",1,2100,-11.00,0.00,pass") != std::string::npos) ++relativePass;
    if (row.find(",1,2100,-11.00,,") != std::string::npos && row.back() == ',') ++plain;
  }
  const size_t readings = capture.size() > 4 ? capture.size() - 4 : 0;
  Check(high > 0 && relativePass > 0 && plain > 0 && high + relativePass + plain <= readings,
        "capture.csv: " + std::to_string(readings) + " readings, " + std::to_string(plain) + " plain, " +
            std::to_string(high) + " above the limit, " + std::to_string(relativePass) + " relative and passing");

  const wchar_t scanPath[] = L"C:\\pmcore\\out\\scan.csv";
  Check(SaveThroughDialog(bench, processId, kBenchSaveScan, scanPath), "the scan's save dialog");
  const std::vector<std::string> scan = FileLines(scanPath);
  bool rowsRight = scan.size() == 4 + kUnitPorts &&
                   scan[3] == "port,freq_mhz,mean_dbm,min_dbm,max_dbm,sigma_db,count,failures,rel_db";
  for (int port = 1; rowsRight && port <= kUnitPorts; ++port) {
    const std::string level = TwoDecimals(PortLevel(port));
    rowsRight = scan[3 + port] == std::to_string(port) + ",2100," + level + "," + level + "," + level + ",0.00,3,0," +
                                      TwoDecimals(PortLevel(port) - PortLevel(1));
  }
  Check(rowsRight, "scan.csv: a row a port with its level: " + (scan.size() > 5 ? scan[5] : std::string("missing")));

  const wchar_t chartPath[] = L"C:\\pmcore\\out\\trend.png";
  Check(SaveThroughDialog(bench, processId, kBenchSaveChart, chartPath), "the chart's save dialog");
  const std::vector<std::string> png = FileLines(chartPath);
  Check(!png.empty() && png[0] == "\x89PNG", "trend.png is a PNG file");
}

// Scans all ports at 2100 MHz, 3 readings each, relative to port 1, and checks each port's cell
// against the level the unit gave on it.
void ScanAndCheckGrid(HWND bench, DWORD processId, int settleMs) {
  SetBox(bench, kBenchScanFrequency, "2100");
  SetBox(bench, kBenchSettle, std::to_string(settleMs).c_str());
  SetBox(bench, kBenchCount, "3");
  SetBox(bench, kBenchReferencePort, "1");
  Click(bench, kBenchScanStart);
  HWND grid = GetDlgItem(bench, kBenchScanGrid);
  CheckWhen(
      [&] { return Enabled(bench, kBenchScanStart) && ListCell(grid, processId, kUnitPorts - 1, kGridCount) == "3/3"; },
      [&]() -> std::string { return "the scan ends with 3 of 3 readings on port 16"; }, 30000);
  Check(ListRows(grid) == kUnitPorts, "the grid has a row for each of the unit's " + std::to_string(kUnitPorts) +
                                          " ports: " + std::to_string(ListRows(grid)));
  for (int row = 0; row < ListRows(grid); ++row) {
    const int port = row + 1;
    const std::string level = TwoDecimals(PortLevel(port));
    const std::string cells =
        ListCell(grid, processId, row, kGridPort) + " | " + ListCell(grid, processId, row, kGridMean) + " | " +
        ListCell(grid, processId, row, kGridMin) + " | " + ListCell(grid, processId, row, kGridMax) + " | " +
        ListCell(grid, processId, row, kGridRelative);
    Check(cells == std::to_string(port) + " | " + level + " | " + level + " | " + level + " | " +
                       Relative(PortLevel(port) - PortLevel(1)),
          "port " + std::to_string(port) + ": " + cells);
  }
}

// Kestrel.exe /chart: the bench window at start, the capture's values in it, the limits and the
// reference, then a scan that fills each port's cell with that port's level.
void BenchChart() {
  KestrelProcess kestrel(kKestrel, kBinFolder, PortUnit(), L"/chart");
  HWND dialog = kestrel.MainDialog();
  if (dialog == nullptr) return;
  HWND bench = WaitForBench(kestrel.id());
  Check(bench != nullptr, "/chart opens the bench window");
  if (bench == nullptr) return;
  CheckFreshDialog(dialog);
  Check(TextOf(GetDlgItem(bench, kBenchStatus)).find("OK") != std::string::npos,
        "status bar: " + TextOf(GetDlgItem(bench, kBenchStatus)));

  SetBox(dialog, kestrel::kIdFrequency, "2100");
  Click(dialog, kestrel::kIdStart);
  CheckWhen([&] { return Box(dialog, kestrel::kIdPower) == "-11"; },
            [&]() -> std::string { return "the dialog captures: " + Box(dialog, kestrel::kIdPower); });
  CheckWhen([&] { return Box(bench, kBenchValue) == "-11.00 dBm"; },
            [&]() -> std::string { return "the bench window shows the reading: " + Box(bench, kBenchValue); });
  CheckWhen([&] { return Statistic(bench, kestrel.id(), "平均") == "-11.00 dBm"; },
            [&]() -> std::string { return "mean over the window: " + Statistic(bench, kestrel.id(), "平均"); });
  Check(
      Statistic(bench, kestrel.id(), "最小") == "-11.00 dBm" && Statistic(bench, kestrel.id(), "最大") == "-11.00 dBm",
      "minimum and maximum: " + Statistic(bench, kestrel.id(), "最小") + ", " + Statistic(bench, kestrel.id(), "最大"));
  Check(std::atoi(Statistic(bench, kestrel.id(), "读数").c_str()) > 1 && Statistic(bench, kestrel.id(), "失败") == "0",
        "readings counted: " + Statistic(bench, kestrel.id(), "读数") + ", failed " +
            Statistic(bench, kestrel.id(), "失败"));

  SetBox(bench, kBenchUpper, "-15");
  CheckWhen(
      [&] {
        return Box(bench, kBenchLastVerdict) == bench_expected::kLastAbove &&
               Box(bench, kBenchWindowVerdict) == bench_expected::kWindowAbove;
      },
      [&]() -> std::string {
        return "an upper limit of -15 dBm: " + Box(bench, kBenchLastVerdict) + ", " + Box(bench, kBenchWindowVerdict);
      });
  SetBox(bench, kBenchUpper, "");
  Click(bench, kBenchSetReference);
  CheckWhen([&] { return Box(bench, kBenchValue) == bench_expected::kAtTheReference; },
            [&]() -> std::string { return "relative to the mean: " + Box(bench, kBenchValue); });
  // The limits stay in dBm while relative: -11 dBm passes an upper limit of -10.5 dBm.
  SetBox(bench, kBenchUpper, "-10.5");
  CheckWhen([&] { return Box(bench, kBenchLastVerdict) == bench_expected::kLastPass; },
            [&]() -> std::string { return "a limit in dBm while relative: " + Box(bench, kBenchLastVerdict); });
  SetBox(bench, kBenchUpper, "");
  Click(bench, kBenchClearReference);
  CheckWhen([&] { return Box(bench, kBenchValue) == "-11.00 dBm"; },
            [&]() -> std::string { return "reference cleared: " + Box(bench, kBenchValue); });
  Click(dialog, kestrel::kIdStop);
  WaitUntil([&] { return Enabled(dialog, kestrel::kIdStart); });

  ScanAndCheckGrid(bench, kestrel.id(), 0);
  SaveAndCheckFiles(bench, kestrel.id());
  Check(Box(dialog, kestrel::kIdPower) == "-11" && Box(dialog, kestrel::kIdPort) == "1",
        "the dialog is as the capture left it");
  // The whole window on the virtual screen, wherever it was placed beside the dialog.
  SetWindowPos(bench, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
  Sleep(500);
  Check(SaveScreenshot(bench, L"C:\\pmcore\\out\\kestrel-bench-windows.bmp"),
        "screenshot in C:\\pmcore\\out\\kestrel-bench-windows.bmp");
  Click(dialog, kestrel::kIdExit);
  Check(kestrel.Ends(), "exit ends the program with status 0");
}

// The system menu's entry and Ctrl+B open the bench window; a scan runs beside a capture, and
// start, stop and exit keep working during it.
void BenchMenu() {
  KestrelProcess kestrel(kKestrel, kBinFolder, PortUnit());
  HWND dialog = kestrel.MainDialog();
  if (dialog == nullptr) return;
  Check(WaitForBench(kestrel.id(), 1000) == nullptr, "no bench window without /chart");
  // The system menu from the keyboard (Alt+Space), then the entry's mnemonic B.
  PressKeys(dialog, {VK_MENU, VK_SPACE});
  Sleep(500);
  PressKeys(nullptr, {'B'});
  HWND bench = WaitForBench(kestrel.id());
  Check(bench != nullptr && Box(dialog, kestrel::kIdPort) == "1",
        "the system menu's entry (Alt+Space, B) opens the bench window; no key reached the dialog's boxes");
  if (bench == nullptr) return;
  PostMessageW(bench, WM_CLOSE, 0, 0);
  Check(WaitUntil([&] { return !IsWindowVisible(bench); }), "its close box hides it");
  PressKeys(dialog, {VK_CONTROL, 'B'});
  Check(WaitForBench(kestrel.id()) == bench, "Ctrl+B in the dialog shows it again");
  // The dialog manager's keys in the bench window, which neither of the program's loops gives it.
  HWND before = nullptr;
  WaitUntil([&] { return IsChild(bench, before = FocusOf(bench)) != 0; });
  PressKeys(bench, {VK_TAB});
  const bool moved = WaitUntil([&] { return FocusOf(bench) != before && IsChild(bench, FocusOf(bench)); });
  Check(moved, "Tab moves the focus to the bench window's next control: " + std::to_string(GetDlgCtrlID(before)) +
                   " to " + std::to_string(GetDlgCtrlID(FocusOf(bench))));
  PressKeys(bench, {VK_ESCAPE});
  Check(WaitUntil([&] { return !IsWindowVisible(bench); }), "Esc hides it");
  PressKeys(dialog, {VK_CONTROL, 'B'});
  Check(WaitForBench(kestrel.id()) == bench, "Ctrl+B again");

  // A slow scan (200 ms settling a port), started and stopped from the keyboard: the focus goes
  // from the button that turns off to the one that turns on.
  SetBox(bench, kBenchScanFrequency, "2100");
  SetBox(bench, kBenchSettle, "200");
  SetBox(bench, kBenchCount, "2");
  HWND scanStart = GetDlgItem(bench, kBenchScanStart), scanStop = GetDlgItem(bench, kBenchScanStop);
  SendMessageW(bench, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(scanStart), TRUE);
  PressKeys(bench, {VK_SPACE});
  Check(WaitUntil([&] { return Enabled(bench, kBenchScanStop) && FocusOf(bench) == scanStop; }),
        "Space on 开始扫描 starts the scan; the focus moves to 停止扫描");
  PressKeys(bench, {VK_SPACE});
  Check(WaitUntil([&] { return Enabled(bench, kBenchScanStart) && FocusOf(bench) == scanStart; }),
        "Space on 停止扫描 stops it; the focus is back on 开始扫描");
  // Again, and a capture started during it keeps stepping it.
  Click(bench, kBenchScanStart);
  Check(WaitUntil([&] { return Enabled(bench, kBenchScanStop); }), "the scan runs");
  SetBox(dialog, kestrel::kIdFrequency, "2100");
  Click(dialog, kestrel::kIdStart);
  HWND grid = GetDlgItem(bench, kBenchScanGrid);
  CheckWhen([&] { return !Enabled(dialog, kestrel::kIdStart) && Box(dialog, kestrel::kIdPower) == "-11"; },
            [&]() -> std::string {
              return "start during the scan: the capture runs: " + Box(dialog, kestrel::kIdPower);
            });
  CheckWhen([&] { return ListCell(grid, kestrel.id(), 3, kGridMean) == TwoDecimals(PortLevel(4)); },
            [&]() -> std::string {
              return "the scan goes on during the capture: port 4 " + ListCell(grid, kestrel.id(), 3, kGridMean);
            });
  Click(dialog, kestrel::kIdStop);
  CheckWhen([&] { return Enabled(dialog, kestrel::kIdStart); },
            [&]() -> std::string { return "stop during the scan stops the capture"; });
  Check(Enabled(bench, kBenchScanStop), "the scan still runs");
  Click(dialog, kestrel::kIdExit);
  Check(kestrel.Ends(), "exit during the scan ends the program with status 0");
}

// A capture started from the dialog before the bench window exists, the window opened during it
// (system menu) and a scan started from it: the window's calls wait for the capture's safe points, so
// the scan fills each port's cell with that port's level and every reading of the capture is of
// the capture's own port. The unit answers each reading only when asked again and again, so
// that the clicks land inside the capture's readings.
void BenchDuringCapture() {
  constexpr int kEmptyAnswers = 10;  // each reading polls 10 times, with a MySleep(1) each time
  KestrelProcess kestrel(kKestrel, kBinFolder, PortUnit() + " --answer-after " + std::to_string(kEmptyAnswers));
  HWND dialog = kestrel.MainDialog();
  if (dialog == nullptr) return;
  SetBox(dialog, kestrel::kIdFrequency, "2100");
  Click(dialog, kestrel::kIdStart);
  CheckWhen([&] { return Box(dialog, kestrel::kIdPower) == "-11"; },
            [&]() -> std::string { return "the dialog captures: " + Box(dialog, kestrel::kIdPower); });
  // The system menu from the keyboard (Alt+Space), then the entry's mnemonic B. (The start
  // button, disabled once clicked, has taken the keyboard focus with it: keys reach the dialog
  // as system keys then.)
  PressKeys(dialog, {VK_MENU, VK_SPACE});
  WaitUntil([] { return FindWindowW(L"#32768", nullptr) != nullptr; }, 2000);
  PressKeys(nullptr, {'B'});
  HWND bench = WaitForBench(kestrel.id());
  Check(bench != nullptr, "the system menu's entry opens the bench window during the capture");
  if (bench == nullptr) return;
  ScanAndCheckGrid(bench, kestrel.id(), 0);
  Check(!Enabled(dialog, kestrel::kIdStart), "the capture still runs after the scan");
  Click(dialog, kestrel::kIdStop);
  CheckWhen([&] { return Enabled(dialog, kestrel::kIdStart); },
            [&]() -> std::string { return "stop ends the capture"; });

  const wchar_t capturePath[] = L"C:\\pmcore\\out\\capture.csv";
  Check(SaveThroughDialog(bench, kestrel.id(), kBenchSaveCapture, capturePath), "the capture's save dialog");
  const std::vector<std::string> capture = FileLines(capturePath);
  size_t ownPort = 0;
  std::string other;
  for (size_t i = 4; i < capture.size(); ++i) {
    if (capture[i].find(",1,2100,-11.00") != std::string::npos) {
      ++ownPort;
    } else if (other.empty()) {
      other = capture[i];
    }
  }
  const size_t readings = capture.size() > 4 ? capture.size() - 4 : 0;
  Check(readings > 0 && ownPort == readings, "capture.csv: " + std::to_string(ownPort) + " of " +
                                                 std::to_string(readings) + " readings of port 1's level; " +
                                                 (other.empty() ? std::string("no other") : "first other: " + other));
  Click(dialog, kestrel::kIdExit);
  Check(kestrel.Ends(), "exit ends the program with status 0");
}

// The library's state in words in the status bar, and failed readings counted by their text.
void BenchStatus() {
  struct Case {
    const char* unit;
    const char* status;  // the status bar's text during a capture
  };
  const Case cases[] = {
      {"--units 0", "状态: 未连接设备 (no unit attached)"},
      {"--units 2", "状态: 连接了多台设备 (more than one unit attached)"},
      {"--power 60", "状态: 超出量程 (over range)"},
  };
  for (const Case& c : cases) {
    KestrelProcess kestrel(kKestrel, kBinFolder, c.unit, L"/chart");
    HWND dialog = kestrel.MainDialog();
    HWND bench = dialog != nullptr ? WaitForBench(kestrel.id()) : nullptr;
    if (bench == nullptr) continue;
    Click(dialog, kestrel::kIdStart);
    HWND status = GetDlgItem(bench, kBenchStatus);
    CheckWhen([&] { return TextOf(status) == c.status; },
              [&]() -> std::string { return std::string(c.unit) + ": " + TextOf(status); });
    CheckWhen(
        [&] {
          const std::string failed = Statistic(bench, kestrel.id(), "失败");
          return std::atoi(failed.c_str()) > 0 && Statistic(bench, kestrel.id(), "读数") == failed;
        },
        [&]() -> std::string {
          return std::string(c.unit) + ": every reading failed: " + Statistic(bench, kestrel.id(), "失败");
        });
    if (std::string(c.unit) == "--power 60") {
      Check(std::atoi(Statistic(bench, kestrel.id(), bench_expected::kOverRangeRow).c_str()) > 0 &&
                Box(bench, kBenchValue) == bench_expected::kOverRangeValue,
            "failed readings by what they mean: over range " +
                Statistic(bench, kestrel.id(), bench_expected::kOverRangeRow));
    }
    Click(dialog, kestrel::kIdExit);
    Check(kestrel.Ends(), std::string(c.unit) + ": exit ends the program");
  }

  // Without Pmcore.dll: the dialog's box first, then the window says so and offers no scan.
  const std::wstring folder = L"C:\\pmcore\\nolib";
  CreateDirectoryW(folder.c_str(), nullptr);
  CopyFileW(kKestrel, (folder + L"\\Kestrel.exe").c_str(), FALSE);
  KestrelProcess kestrel(folder + L"\\Kestrel.exe", folder, "", L"/chart");
  HWND box = WaitForDialog(kestrel.id(), L"Load Dll Fail");
  if (box != nullptr) CloseBox(box);
  HWND bench = box != nullptr ? WaitForBench(kestrel.id()) : nullptr;
  Check(bench != nullptr, "without the library, /chart opens the bench window once the box is closed");
  if (bench == nullptr) return;
  HWND status = GetDlgItem(bench, kBenchStatus);
  CheckWhen(
      [&] { return TextOf(status) == "状态: 未加载功率计库 (library not loaded)" && !Enabled(bench, kBenchScanStart); },
      [&]() -> std::string {
        return "no library: " + TextOf(status) + ", scan offered: " + (Enabled(bench, kBenchScanStart) ? "yes" : "no");
      });
  Click(kestrel.MainDialog(), kestrel::kIdExit);
  Check(kestrel.Ends(), "no library: exit ends the program");
}

// A figure, not a test: the capture's reading rate against a 1 ms unit (BENCH_RATE_UNIT names
// other unit options) while the bench window is shown (drawing five times a second) and while it
// is hidden (only its model observes), each over a few seconds, from the window's count of
// readings. Under Wine the rate is set by Wine's sleeps and timers more than by the program, so
// the figure says whether drawing slows the capture, not what a Windows machine reaches.
std::string RateUnit() {
  const char* unit = std::getenv("BENCH_RATE_UNIT");
  return unit != nullptr ? unit : "--delay 1 --power -20";
}

void BenchRate() {
  constexpr DWORD kPhaseMs = 5000;
  KestrelProcess kestrel(kKestrel, kBinFolder, RateUnit(), L"/chart");
  HWND dialog = kestrel.MainDialog();
  HWND bench = dialog != nullptr ? WaitForBench(kestrel.id()) : nullptr;
  if (bench == nullptr) return;
  auto count = [&] { return std::atof(Statistic(bench, kestrel.id(), "读数").c_str()); };
  Click(dialog, kestrel::kIdStart);
  Sleep(1000);
  double before = count();
  DWORD start = GetTickCount();
  Sleep(kPhaseMs);
  const double shown = (count() - before) * 1000.0 / (GetTickCount() - start);
  before = count();
  start = GetTickCount();
  PostMessageW(bench, WM_CLOSE, 0, 0);
  Sleep(kPhaseMs);
  PostMessageW(dialog, WM_SYSCOMMAND, kestrel::kIdBench, 0);
  Sleep(500);  // two refreshes
  const double hidden = (count() - before) * 1000.0 / (GetTickCount() - start);
  std::printf("readings a second: %.0f with the bench window shown, %.0f hidden (%.1f %%)\n", shown, hidden,
              hidden > 0 ? 100.0 * shown / hidden : 0.0);
  Check(shown > 0 && hidden > 0, "readings counted in both phases");
  Click(dialog, kestrel::kIdExit);
  kestrel.Ends();
}

// The pictures of the README (kestrel/screenshot-bench-windows), not a test of its own: a capture
// with noise against a limit, then a scan, in one window; traces in another.
void BenchScreenshots() {
  {
    KestrelProcess kestrel(kKestrel, kBinFolder, PortUnit() + " --noise 0.4", L"/chart");
    HWND dialog = kestrel.MainDialog();
    HWND bench = dialog != nullptr ? WaitForBench(kestrel.id()) : nullptr;
    if (bench == nullptr) return;
    SetWindowPos(bench, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
    SetBox(dialog, kestrel::kIdFrequency, "2100");
    SetBox(bench, kBenchUpper, "-10.75");
    Click(dialog, kestrel::kIdStart);
    Sleep(6000);
    Click(dialog, kestrel::kIdStop);
    SetBox(bench, kBenchScanFrequency, "2100");
    SetBox(bench, kBenchSettle, "0");
    SetBox(bench, kBenchCount, "5");
    Click(bench, kBenchScanStart);
    HWND grid = GetDlgItem(bench, kBenchScanGrid);
    CheckWhen([&] { return ListCell(grid, kestrel.id(), kUnitPorts - 1, kGridCount) == "5/5"; },
              [&]() -> std::string { return "the scan ends"; }, 30000);
    Sleep(500);
    Check(SaveScreenshot(bench, L"C:\\pmcore\\out\\kestrel-bench-windows.bmp"), "the trend and the scan");
    Click(dialog, kestrel::kIdExit);
    kestrel.Ends();
  }
  KestrelProcess kestrel(kKestrel, kBinFolder, "--form trace --power -20 --noise 1.5", L"/chart");
  HWND dialog = kestrel.MainDialog();
  HWND bench = dialog != nullptr ? WaitForBench(kestrel.id()) : nullptr;
  if (bench == nullptr) return;
  SetWindowPos(bench, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
  SetBox(bench, kBenchTraceFrequency, "2100");
  Click(bench, kBenchTraceTake);
  Sleep(1500);
  Click(bench, kBenchTraceStop);
  Check(WaitUntil([&] { return Enabled(bench, kBenchTraceTake); }), "traces taken");
  Sleep(500);
  Check(SaveScreenshot(bench, L"C:\\pmcore\\out\\kestrel-bench-trace-windows.bmp"), "the traces");
  Click(dialog, kestrel::kIdExit);
  kestrel.Ends();
}

// A control's place in its window's client area.
RECT ChildRect(HWND window, int id) {
  RECT rect = {};
  GetWindowRect(GetDlgItem(window, id), &rect);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The main dialog (into *dialog) and the bench window its start option opens; null without one.
HWND ChartBench(KestrelProcess& kestrel, const char* option, HWND* dialog) {
  *dialog = kestrel.MainDialog();
  HWND bench = *dialog != nullptr ? WaitForBench(kestrel.id()) : nullptr;
  Check(bench != nullptr, std::string(option) + " opens the bench window");
  return bench;
}

// Traces: each one plotted, with max-hold and average over those taken.
void BenchTrace() {
  KestrelProcess kestrel(kKestrel, kBinFolder, "--form trace --power -20", L"--chart");
  HWND dialog = nullptr;
  HWND bench = ChartBench(kestrel, "--chart", &dialog);
  if (bench == nullptr) return;
  SetBox(bench, kBenchTracePort, "2");
  SetBox(bench, kBenchTraceFrequency, "2100");
  Click(bench, kBenchTraceTake);
  // "端口 2，2100 MHz，迹线 N 条，..."
  auto traces = [&] {
    const std::string summary = Box(bench, kBenchTraceSummary);
    const size_t at = summary.find(bench_expected::kTraceCount);
    return at == std::string::npos ? 0 : std::atoi(summary.c_str() + at + std::strlen(bench_expected::kTraceCount));
  };
  CheckWhen([&] { return traces() >= 3; },
            [&]() -> std::string { return "traces taken one after another: " + Box(bench, kBenchTraceSummary); });
  Click(bench, kBenchTraceStop);
  Check(WaitUntil([&] { return Enabled(bench, kBenchTraceTake); }), "stopped");
  Check(Box(bench, kBenchTraceSummary).find("端口 2，2100 MHz") == 0 &&
            Box(bench, kBenchTraceSummary).find(std::string(bench_expected::kTracePeak) + "-20.00 dBm") !=
                std::string::npos,
        "port, frequency and the level the unit gave: " + Box(bench, kBenchTraceSummary));

  // Resized: the trend takes all the extra width and half the extra height, the grid and the
  // trace share the rest, the buttons below stay at the bottom.
  constexpr int kWider = 120, kTaller = 100;
  const RECT trend = ChildRect(bench, kBenchTrend), trace = ChildRect(bench, kBenchTrace),
             save = ChildRect(bench, kBenchSaveCapture);
  RECT frame;
  GetWindowRect(bench, &frame);
  // At the screen's corner, so that the larger window still fits the virtual screen.
  SetWindowPos(bench, nullptr, 0, 0, frame.right - frame.left + kWider, frame.bottom - frame.top + kTaller,
               SWP_NOZORDER);
  auto width = [](const RECT& r) { return r.right - r.left; };
  auto height = [](const RECT& r) { return r.bottom - r.top; };
  CheckWhen(
      [&] {
        const RECT t = ChildRect(bench, kBenchTrend), c = ChildRect(bench, kBenchTrace);
        return width(t) == width(trend) + kWider && height(t) == height(trend) + kTaller / 2 &&
               width(c) == width(trace) + kWider / 2 && c.top == trace.top + kTaller / 2 &&
               ChildRect(bench, kBenchSaveCapture).top == save.top + kTaller;
      },
      [&]() -> std::string {
        const RECT t = ChildRect(bench, kBenchTrend), c = ChildRect(bench, kBenchTrace);
        return "resized by " + std::to_string(kWider) + " x " + std::to_string(kTaller) + ": trend " +
               std::to_string(width(t)) + " x " + std::to_string(height(t)) + " (was " + std::to_string(width(trend)) +
               " x " + std::to_string(height(trend)) + "), trace " + std::to_string(width(c)) + " wide at " +
               std::to_string(c.top) + " (was " + std::to_string(width(trace)) + " at " + std::to_string(trace.top) +
               ")";
      });
  Click(dialog, kestrel::kIdExit);
  Check(kestrel.Ends(), "exit ends the program with status 0");
}

// Milliseconds into the day of a CSV time stamp (2025-01-31T12:00:00.250Z); -1 when it is none.
// A -10 dBm source at the ends of two paths that lose 3 and 5.5 dB (ports 1 and 2 read -13 and
// -15.5 dBm; at 2100 MHz the record adds no band offset): a calibration from the panel, the source
// moved between the ports, and its table used bring both ports back to -10.00 dBm; a table for
// another unit, chosen in the open box, fails the readings with the library's text.
void BenchCalibrate() {
  KestrelProcess kestrel(kKestrel, kBinFolder, "--port-power 1:-13 --port-power 2:-15.5", L"/chart");
  HWND dialog = nullptr;
  HWND bench = ChartBench(kestrel, "/chart", &dialog);
  if (bench == nullptr) return;
  Click(bench, IDC_BENCH_CALIBRATE);
  HWND panel = WaitForDialog(kestrel.id(), Widen(kestrel::kCalibrationCaption).c_str());
  Check(panel != nullptr, "Calibrate… opens the calibration panel");
  if (panel == nullptr) return;
  SetBox(panel, IDC_CAL_SOURCE, "-10");
  SetBox(panel, IDC_CAL_FREQUENCIES, "2100");
  SetBox(panel, IDC_CAL_PORTS, "1,2");
  SetBox(panel, IDC_CAL_COUNT, "3");
  Click(panel, IDC_CAL_START);
  for (const char* port : {"1", "2"}) {
    const std::string prompt = std::string("Connect the source to port ") + port + ", then press Continue";
    CheckWhen([&] { return Box(panel, IDC_CAL_PROMPT) == prompt && Enabled(panel, IDC_CAL_CONTINUE); },
              [&]() -> std::string { return "the panel asks: " + Box(panel, IDC_CAL_PROMPT); });
    Click(panel, IDC_CAL_CONTINUE);
  }
  CheckWhen([&] { return Enabled(panel, IDC_CAL_USE); },
            [&]() -> std::string { return "calibrated: " + Box(panel, IDC_CAL_PROGRESS); });
  const wchar_t kTable[] = L"C:\\pmcore\\out\\cal.csv";
  Check(AnswerSaveDialog(OpenSaveDialog(panel, kestrel.id(), IDC_CAL_USE), kTable), "Use this table saves it");
  const std::string table = "路损表: " + Narrow(kTable);
  CheckWhen([&] { return Box(bench, IDC_BENCH_TABLE) == table; },
            [&]() -> std::string { return "the table in use: " + Box(bench, IDC_BENCH_TABLE); });

  SetBox(dialog, kestrel::kIdFrequency, "2100");
  struct PortCase {
    const char* port;
    const char* loss;
  };
  for (const PortCase& c : {PortCase{"1", "+3.00 dB path loss"}, PortCase{"2", "+5.50 dB path loss"}}) {
    SetBox(dialog, kestrel::kIdPort, c.port);
    Click(dialog, kestrel::kIdStart);
    CheckWhen([&] { return Box(bench, kBenchValue) == "-10.00 dBm" && Box(bench, IDC_BENCH_PATH_LOSS) == c.loss; },
              [&]() -> std::string {
                return std::string("port ") + c.port + " corrected: " + Box(bench, kBenchValue) + ", " +
                       Box(bench, IDC_BENCH_PATH_LOSS);
              });
    Click(dialog, kestrel::kIdStop);
    WaitUntil([&] { return Enabled(dialog, kestrel::kIdStart); });
  }

  const wchar_t kOther[] = L"C:\\pmcore\\out\\other.csv";
  FILE* other = _wfopen(kOther, L"w");
  if (other != nullptr) {
    std::fputs("# serial: SIM000000099\nport,freq_mhz,loss_db\n1,2100,3.00\n", other);
    std::fclose(other);
  }
  HWND open = OpenSaveDialog(bench, kestrel.id(), IDC_BENCH_TABLE_CHOOSE);
  Check(open != nullptr, "Path loss table… opens the open dialog");
  Check(AnswerSaveDialog(open, kOther), "it chooses another unit's table");
  Click(dialog, kestrel::kIdStart);
  const std::string refused = "path loss table " + Narrow(kOther) + " is for unit SIM000000099, not ";
  CheckWhen([&] { return Box(bench, kBenchValue).find(refused) != std::string::npos; },
            [&]() -> std::string { return "another unit's table: " + Box(bench, kBenchValue); });
  Click(dialog, kestrel::kIdStop);
  WaitUntil([&] { return Enabled(dialog, kestrel::kIdStart); });
  Click(dialog, kestrel::kIdExit);
  Check(kestrel.Ends(), "exit ends the program with status 0");
}

long long DayMs(const std::string& stamp) {
  int hours = 0, minutes = 0, seconds = 0, millis = 0;
  if (std::sscanf(stamp.c_str(), "%*d-%*d-%*dT%d:%d:%d.%dZ", &hours, &minutes, &seconds, &millis) != 4) return -1;
  return ((hours * 60LL + minutes) * 60 + seconds) * 1000 + millis;
}

// The capture goes on while the bench window's save dialog is open (the dialog has a thread of its
// own), and the file names the unit and starts when the capture began.
void BenchSaveDuringCapture() {
  KestrelProcess kestrel(kKestrel, kBinFolder, "--power -20", L"/chart");
  HWND dialog = nullptr;
  HWND bench = ChartBench(kestrel, "/chart", &dialog);
  if (bench == nullptr) return;
  Click(dialog, kestrel::kIdStart);
  auto readings = [&] { return std::atoi(Statistic(bench, kestrel.id(), "读数").c_str()); };
  CheckWhen([&] { return readings() > 0; }, [&]() -> std::string { return "the window sees the capture"; });
  HWND box = OpenSaveDialog(bench, kestrel.id(), kBenchSaveCapture);
  Check(box != nullptr, "the capture's save dialog opens");
  const int atOpen = readings();
  CheckWhen([&] { return IsWindowVisible(box) && readings() >= atOpen + 50; },
            [&]() -> std::string {
              return "readings while the save dialog is open: " + std::to_string(readings() - atOpen);
            });
  const wchar_t capturePath[] = L"C:\\pmcore\\out\\capture.csv";
  Check(AnswerSaveDialog(box, capturePath), "the save dialog takes the path");
  const std::vector<std::string> csv = FileLines(capturePath);
  Check(csv.size() > 60 && csv[0] == "# serial: SIM000000001",
        "capture.csv names the unit: " + (csv.empty() ? std::string("(empty)") : csv[0]));
  if (csv.size() <= 60) return;
  const long long start = DayMs(csv[2].substr(std::strlen("# start: ")));
  long long previous = DayMs(csv[4].substr(0, 24)), widestGap = 0;
  Check(start >= 0 && start < previous,
        "the start is the capture's, before the window opened: " + csv[2] + " / first row " + csv[4]);
  for (size_t i = 5; i < csv.size(); ++i) {
    const long long t = DayMs(csv[i].substr(0, 24));
    widestGap = std::max(widestGap, t - previous);
    previous = t;
  }
  // Loose: a loaded machine stalls a reading now and then; a modal dialog stalls them until it closes.
  Check(widestGap < 3000, "no gap in the readings while the dialog was open: " + std::to_string(widestGap) + " ms");
  Click(dialog, kestrel::kIdExit);
  Check(kestrel.Ends(), "exit ends the program with status 0");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::string scenario = argc > 1 ? Narrow(argv[1]) : "";
  if (scenario != "resources") PrepareDesktop();
  if (scenario == "resources") {
    Resources();
  } else if (scenario == "capture") {
    Capture();
  } else if (scenario == "exit-during-capture") {
    ExitDuringCapture();
  } else if (scenario == "rejected-entries") {
    RejectedEntries();
  } else if (scenario == "no-library") {
    NoLibrary();
  } else if (scenario == "bench-chart") {
    BenchChart();
  } else if (scenario == "bench-menu") {
    BenchMenu();
  } else if (scenario == "bench-during-capture") {
    BenchDuringCapture();
  } else if (scenario == "bench-trace") {
    BenchTrace();
  } else if (scenario == "bench-status") {
    BenchStatus();
  } else if (scenario == "bench-save-during-capture") {
    BenchSaveDuringCapture();
  } else if (scenario == "bench-rate") {
    BenchRate();
  } else if (scenario == "bench-screenshots") {
    BenchScreenshots();
  } else if (scenario == "bench-calibrate") {
    BenchCalibrate();
  } else if (scenario == "serial-choice") {
    SerialChoice();
  } else {
    std::printf(
        "usage: kestrel_wine_test resources|capture|exit-during-capture|rejected-entries|no-library|bench-chart|"
        "bench-menu|bench-during-capture|bench-trace|bench-status|bench-save-during-capture|bench-rate|bench-"
        "screenshots|serial-choice\n");
    return 2;
  }
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 && g_passed > 0 ? 0 : 1;
}

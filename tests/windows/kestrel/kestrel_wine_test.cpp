// Kestrel.exe under Wine: its compiled resources, and the running program driven from outside
// the way an operator would, against the stand-in hidapi's virtual unit.
//
//   kestrel_wine_test SCENARIO      run from C:\pmcore\bin by tests/windows/wine-run
//
// Scenarios: resources, capture, exit-during-capture, rejected-entries, no-library. Each prints
// one line per check and "N passed, M failed"; the exit status is 1 when a check failed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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
  // exe: the program to run; folder: its working folder; arguments: after the program's name.
  KestrelProcess(const std::wstring& exe, const std::wstring& folder, const char* unitOptions,
                 const std::wstring& arguments = L"") {
    SetEnvironmentVariableW(L"PMCORE_HIDAPI", L"C:\\pmcore\\standin\\hidapi.dll");
    SetEnvironmentVariableW(L"PMSIM_OPTIONS", Widen(unitOptions).c_str());
    SetEnvironmentVariableW(L"PMCORE_UNIT_LOG_DIR", L"C:\\pmcore\\out");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring commandLine = L"\"" + exe + L"\"" + arguments;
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
  } cases[] = {{L" /serial SIMCHOSEN002", "-6.5"}, {L" --serial SIM000000001", "-19.5"}, {L"", "-99"}};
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
  } else if (scenario == "serial-choice") {
    SerialChoice();
  } else {
    std::printf(
        "usage: kestrel_wine_test resources|capture|exit-during-capture|rejected-entries|no-library|"
        "serial-choice\n");
    return 2;
  }
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 && g_passed > 0 ? 0 : 1;
}

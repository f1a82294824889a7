#include "bench.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kHidrawMajor = 240;
constexpr int kBusUsb = 3;
constexpr int16_t kVendorId = static_cast<int16_t>(0xBCCE);
constexpr int16_t kProductId = static_cast<int16_t>(0xB6E0);
constexpr char kManufacturer[] = "Pmsim";
constexpr char kProduct[] = "Virtual Controller Unit";
constexpr char kPreloadLibrary[] = "libumockdev-preload.so.0";

// Vendor page 0xFF00 with one 64-byte input and one 64-byte output report, no report ids.
// One HID item a line, each with its own comment column: kept as laid out.
// clang-format off
constexpr uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // usage page 0xFF00
    0x09, 0x01,        // usage 1
    0xA1, 0x01,        // collection (application)
    0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02,  // input, 64 bytes
    0x09, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02,  // output, 64 bytes
    0xC0,              // end collection
};
// clang-format on

// While a delivered answer waits in the node for the client's read, the server
// looks again after this pause, doubling it up to the maximum.
constexpr auto kFirstConsumeCheck = std::chrono::microseconds(100);
constexpr auto kMaxConsumeCheck = std::chrono::milliseconds(2);

std::runtime_error failure(const std::string& what, GError* error = nullptr) {
  std::string text = "pmsim bench: " + what;
  if (error != nullptr) {
    text += ": ";
    text += error->message;
    g_error_free(error);
  }
  return std::runtime_error(text);
}

std::string hexText(const uint8_t* data, size_t len) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < len; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 0x0F];
  }
  return text;
}

// Where one unit sits in the testbed (sysfs paths without the leading "/sys").
struct UnitPaths {
  explicit UnitPaths(int index) {
    const std::string port = std::to_string(index + 1);
    char hidName[32];
    std::snprintf(hidName, sizeof hidName, "0003:BCCE:B6E0.%04X", static_cast<unsigned>(index + 1));
    nodeName = "hidraw" + std::to_string(index);
    node = "/dev/" + nodeName;
    usbDevice = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + port;
    usbInterface = usbDevice + "/1-" + port + ":1.0";
    hidDevice = usbInterface + "/" + hidName;
    hidraw = hidDevice + "/hidraw/" + nodeName;
    phys = "usb-0000:00:14.0-" + port + "/input0";
    devnum = index + 2;  // 1 is the root hub
  }
  std::string nodeName, node, usbDevice, usbInterface, hidDevice, hidraw, phys;
  int devnum;
};

// The unit's devices in umockdev's record format: the hidraw node (backed by a
// PTY, since it has no contents), its hid device, the usb interface and the usb device.
std::string describeUnit(int index, const UnitPaths& paths, const UnitConfig& config) {
  const std::string serial = config.serial.value_or("");
  if (serial.find_first_of("\n\\") != std::string::npos)
    throw std::invalid_argument("pmsim bench: serial number with a newline or backslash");
  const std::string minor = std::to_string(index);
  std::string text;
  text += "P: " + paths.hidraw + "\n";
  text += "N: " + paths.nodeName + "\n";
  text += "E: DEVNAME=" + paths.node + "\n";
  text += "E: MAJOR=" + std::to_string(kHidrawMajor) + "\nE: MINOR=" + minor + "\n";
  text += "E: SUBSYSTEM=hidraw\n";
  text += "A: dev=" + std::to_string(kHidrawMajor) + ":" + minor + "\\n\n";
  text += "L: device=../../../" + paths.hidDevice.substr(paths.hidDevice.rfind('/') + 1) + "\n\n";

  text += "P: " + paths.hidDevice + "\n";
  text += "E: DRIVER=hid-generic\n";
  text += "E: HID_ID=0003:0000BCCE:0000B6E0\n";
  text += std::string("E: HID_NAME=") + kManufacturer + " " + kProduct + "\n";
  text += "E: HID_PHYS=" + paths.phys + "\n";
  text += "E: HID_UNIQ=" + serial + "\n";
  text += "E: MODALIAS=hid:b0003g0001v0000BCCEp0000B6E0\n";
  text += "E: SUBSYSTEM=hid\n";
  text += "H: report_descriptor=" + hexText(kReportDescriptor, sizeof kReportDescriptor) + "\n\n";

  text += "P: " + paths.usbInterface + "\n";
  text += "E: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\nE: INTERFACE=3/0/0\n";
  text += "A: bInterfaceNumber=00\\n\n\n";

  char devnum[8];
  std::snprintf(devnum, sizeof devnum, "%03d", paths.devnum);
  text += "P: " + paths.usbDevice + "\n";
  text += "E: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nE: BUSNUM=001\n";
  text += std::string("E: DEVNUM=") + devnum + "\n";
  text += "A: idVendor=bcce\\n\nA: idProduct=b6e0\\n\nA: bcdDevice=0100\\n\n";
  text += std::string("A: manufacturer=") + kManufacturer + "\\n\n";
  text += std::string("A: product=") + kProduct + "\\n\n";
  if (config.serial) text += "A: serial=" + serial + "\\n\n";
  return text;
}

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

void writeAll(int fd, const uint8_t* data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the node is gone; the answer is lost as on a real link
    data += n;
    len -= static_cast<size_t>(n);
  }
}

class VirtualUnit;

// What the signal handlers of a unit's ioctl handler hold. The handler object can
// outlive the unit (clients keep it referenced), so the handlers reach the unit
// only through this link, which the unit cuts before it goes away.
struct HandlerLink {
  std::mutex mutex;
  VirtualUnit* unit = nullptr;
};
using LinkRef = std::shared_ptr<HandlerLink>;

// One plugged unit: its testbed entries, the ioctl handler that receives the
// client's writes and ioctls, and the thread that hands answers to the node.
//
// The node is a PTY, a byte stream: two answers that wait in it together would
// be read as one merged chunk, where hidraw gives one report per read. So the
// answers wait in queue_ and the next one goes into the node only once the
// client has read the previous one.
class VirtualUnit {
 public:
  VirtualUnit(UMockdevTestbed* testbed, const std::string& root, int index, const UnitConfig& config);
  ~VirtualUnit() { shutDown(); }
  VirtualUnit(const VirtualUnit&) = delete;
  VirtualUnit& operator=(const VirtualUnit&) = delete;

  UnitModel& model() { return model_; }
  const std::string& node() const { return paths_.node; }
  bool plugged() const { return plugged_; }

  void unplug(UMockdevTestbed* testbed);
  // Cuts the handlers off, stops the server and closes this unit's end of the node.
  void shutDown();
  // Closes the node's master side once the testbed is gone (umockdev keeps it open).
  void releaseMaster();

  void handleWrite(UMockdevIoctlClient* client);
  void handleIoctl(UMockdevIoctlClient* client);
  void clientConnected();

 private:
  void connectHandler(const char* signal, GCallback callback);
  void fixDeviceNumber(UMockdevTestbed* testbed, const std::string& root);
  void deliver();
  bool nodeHoldsAnswer() const;
  void dropAnswers();

  struct Pending {
    Report report;
    Clock::time_point due;
  };

  UnitPaths paths_;
  std::string serial_;  // as plugged in
  UnitModel model_;
  LinkRef link_ = std::make_shared<HandlerLink>();
  UMockdevIoctlBase* handler_ = nullptr;
  int master_ = -1;         // owned by the testbed until releaseMaster()
  int masterPty_ = -1;      // the PTY number behind master_
  UniqueFd slave_;          // our own opening of the node: the client's receive queue
  std::string devnumLink_;  // /sys/dev/char/<major:minor> of the PTY
  std::atomic<bool> plugged_{true};

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Pending> queue_;
  bool stop_ = false;
  std::thread server_;
};

template <typename Action>
gboolean withUnit(gpointer data, Action action) {
  HandlerLink& link = **static_cast<LinkRef*>(data);
  std::lock_guard<std::mutex> lock(link.mutex);
  action(link.unit);
  return TRUE;
}

gboolean onHandleWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
  return withUnit(data, [client](VirtualUnit* unit) {
    if (unit != nullptr) unit->handleWrite(client);
    else umockdev_ioctl_client_complete(client, -1, ENODEV);
  });
}

gboolean onHandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
  return withUnit(data, [client](VirtualUnit* unit) {
    if (unit != nullptr) unit->handleIoctl(client);
    else umockdev_ioctl_client_complete(client, -1, ENODEV);
  });
}

void onClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer data) {
  withUnit(data, [](VirtualUnit* unit) {
    if (unit != nullptr) unit->clientConnected();
  });
}

VirtualUnit::VirtualUnit(UMockdevTestbed* testbed, const std::string& root, int index, const UnitConfig& config)
    : paths_(index), serial_(config.serial.value_or("")), model_(config) {
  GError* error = nullptr;
  // The node's ioctl socket is served before the node appears: a program that finds the unit
  // the moment it is plugged in (a library looking for it again after an unplug) opens it at once,
  // and umockdev's preload ends a program whose open finds no socket to connect to. Until the
  // unit is ready, what the socket is asked is answered as by a unit gone (ENODEV).
  handler_ = umockdev_ioctl_base_new();
  connectHandler("handle-write", G_CALLBACK(onHandleWrite));
  connectHandler("handle-ioctl", G_CALLBACK(onHandleIoctl));
  connectHandler("client-connected", G_CALLBACK(onClientConnected));
  if (!umockdev_testbed_attach_ioctl(testbed, paths_.node.c_str(), handler_, &error)) {
    shutDown();
    throw failure("cannot serve " + paths_.node, error);
  }
  if (!umockdev_testbed_add_from_string(testbed, describeUnit(index, paths_, config).c_str(), &error)) {
    shutDown();
    throw failure("cannot add " + paths_.node, error);
  }

  master_ = umockdev_testbed_get_dev_fd(testbed, paths_.node.c_str());
  if (master_ < 0) throw failure(paths_.node + " is not backed by a PTY");
  fcntl(master_, F_SETFD, FD_CLOEXEC);  // children must not keep the node alive after an unplug
  ioctl(master_, TIOCGPTN, &masterPty_);
  fixDeviceNumber(testbed, root);
  {
    std::lock_guard<std::mutex> lock(link_->mutex);
    link_->unit = this;
  }
  server_ = std::thread([this] { deliver(); });
}

void VirtualUnit::connectHandler(const char* signal, GCallback callback) {
  g_signal_connect_data(
      handler_, signal, callback, new LinkRef(link_),
      [](gpointer data, GClosure*) { delete static_cast<LinkRef*>(data); }, GConnectFlags(0));
}

// hidapi finds the sysfs device of an open handle by the device number of the
// opened file, which is the PTY's: point that number at the hidraw device.
// The server also opens the node itself, to see whether the client has read
// the last answer and to empty it for a new opening.
void VirtualUnit::fixDeviceNumber(UMockdevTestbed* testbed, const std::string& root) {
  char pty[256];
  const ssize_t n = readlink((root + paths_.node).c_str(), pty, sizeof pty - 1);
  if (n <= 0) throw failure("cannot resolve " + paths_.node);
  pty[n] = '\0';
  slave_.reset(open(pty, O_RDWR | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (slave_.get() < 0 || fstat(slave_.get(), &st) != 0) throw failure(std::string("cannot open ") + pty);

  // Raw: no byte of an answer may be taken as a control character (umockdev's
  // own settings for the PTY differ between its releases).
  termios mode{};
  tcgetattr(slave_.get(), &mode);
  cfmakeraw(&mode);
  tcsetattr(slave_.get(), TCSANOW, &mode);

  const std::string major = std::to_string(major(st.st_rdev));
  const std::string minor = std::to_string(minor(st.st_rdev));
  const std::string sysHidraw = "/sys" + paths_.hidraw;
  umockdev_testbed_set_attribute(
      testbed, sysHidraw.c_str(), "uevent",
      ("MAJOR=" + major + "\nMINOR=" + minor + "\nDEVNAME=" + paths_.nodeName + "\n").c_str());
  umockdev_testbed_set_attribute(testbed, sysHidraw.c_str(), "dev", (major + ":" + minor + "\n").c_str());
  umockdev_testbed_set_attribute_link(testbed, "/sys/dev/char", (major + ":" + minor).c_str(),
                                      ("../.." + paths_.hidraw).c_str());
  devnumLink_ = root + "/sys/dev/char/" + major + ":" + minor;
}

void VirtualUnit::handleWrite(UMockdevIoctlClient* client) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  const size_t len = arg->data_len > 0 ? static_cast<size_t>(arg->data_len) : 0;
  if (!plugged_) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return;
  }
  if (len < 2) {  // hidraw refuses writes shorter than a report number and one byte
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  // Report number 0 is not sent: the unit has no numbered reports.
  const size_t skip = arg->data[0] == 0 ? 1 : 0;
  if (const auto reply = model_.answer(arg->data + skip, len - skip)) {
    const auto delay = std::chrono::milliseconds(std::max(0, model_.config().answerDelayMs));
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({*reply, Clock::now() + delay});
    wake_.notify_one();
  }
  umockdev_ioctl_client_complete(client, static_cast<glong>(len), 0);
}

void VirtualUnit::handleIoctl(UMockdevIoctlClient* client) {
  if (!plugged_) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return;
  }
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);

  // Fills the caller's structure of the given size through fill(bytes) and completes with result.
  auto answer = [&](size_t size, auto fill) {
    GError* error = nullptr;
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
    if (data == nullptr) {
      if (error != nullptr) g_error_free(error);
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    const long result = fill(data->data);
    g_object_unref(data);
    umockdev_ioctl_client_complete(client, result, 0);
  };
  auto answerText = [&](const std::string& text) {
    const size_t size = std::min(text.size() + 1, static_cast<size_t>(_IOC_SIZE(request)));
    answer(size, [&](uint8_t* out) {
      std::memcpy(out, text.c_str(), size);
      return static_cast<long>(size);
    });
  };

  if (request == HIDIOCGRDESCSIZE) {
    answer(sizeof(int), [](uint8_t* out) {
      const int size = sizeof kReportDescriptor;
      std::memcpy(out, &size, sizeof size);
      return 0L;
    });
  } else if (request == HIDIOCGRDESC) {
    answer(sizeof(hidraw_report_descriptor), [](uint8_t* out) {
      auto* descriptor = reinterpret_cast<hidraw_report_descriptor*>(out);
      descriptor->size = std::min<__u32>(descriptor->size, sizeof kReportDescriptor);
      std::memcpy(descriptor->value, kReportDescriptor, descriptor->size);
      return 0L;
    });
  } else if (request == HIDIOCGRAWINFO) {
    answer(sizeof(hidraw_devinfo), [](uint8_t* out) {
      const hidraw_devinfo info{kBusUsb, kVendorId, kProductId};
      std::memcpy(out, &info, sizeof info);
      return 0L;
    });
  } else if (request == HIDIOCGRAWNAME(_IOC_SIZE(request))) {
    answerText(std::string(kManufacturer) + " " + kProduct);
  } else if (request == HIDIOCGRAWPHYS(_IOC_SIZE(request))) {
    answerText(paths_.phys);
  } else if (request == HIDIOCGRAWUNIQ(_IOC_SIZE(request))) {
    answerText(serial_);
  } else {
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
  }
}

// Each opening of hidraw has its own report queue: a client never reads what the
// unit sent before it opened the node.
void VirtualUnit::clientConnected() {
  std::lock_guard<std::mutex> lock(mutex_);
  dropAnswers();
}

void VirtualUnit::dropAnswers() {
  queue_.clear();
  if (slave_.get() >= 0) tcflush(slave_.get(), TCIFLUSH);
}

// True while the last answer given to the node is not read yet. FIONREAD alone
// is not enough: what the master side wrote reaches the receive queue a little
// later, through the tty flip buffer. poll() on the slave first pushes that
// buffer through, so its answer is exact.
bool VirtualUnit::nodeHoldsAnswer() const {
  pollfd node{slave_.get(), POLLIN, 0};
  return poll(&node, 1, 0) > 0 && (node.revents & POLLIN) != 0;
}

void VirtualUnit::deliver() {
  std::unique_lock<std::mutex> lock(mutex_);
  auto consumeCheck = std::chrono::duration_cast<Clock::duration>(kFirstConsumeCheck);
  while (!stop_) {
    if (queue_.empty()) {
      wake_.wait(lock);
    } else if (Clock::now() < queue_.front().due) {
      wake_.wait_until(lock, queue_.front().due);
    } else if (nodeHoldsAnswer()) {
      wake_.wait_for(lock, consumeCheck);
      consumeCheck = std::min<Clock::duration>(consumeCheck * 2, kMaxConsumeCheck);
    } else {
      writeAll(master_, queue_.front().report.data(), queue_.front().report.size());
      queue_.pop_front();
      consumeCheck = kFirstConsumeCheck;
    }
  }
}

void VirtualUnit::unplug(UMockdevTestbed* testbed) {
  if (!plugged_.exchange(false)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropAnswers();
    stop_ = true;
    wake_.notify_one();
  }
  if (server_.joinable()) server_.join();

  // The node's ioctl socket stays until the bench goes (a node is never used again: every unit
  // gets the next index), answering ENODEV: a program that opened the node just before it went
  // would otherwise find the socket closed, which umockdev's preload answers by ending it.
  for (const std::string* device : {&paths_.hidraw, &paths_.hidDevice, &paths_.usbInterface, &paths_.usbDevice})
    umockdev_testbed_remove_device(testbed, ("/sys" + *device).c_str());
  unlink(devnumLink_.c_str());
  // umockdev keeps a map from PTY to device number; the kernel hands this PTY number out again,
  // so a later unit would collide with the stale entry.
  if (masterPty_ >= 0) {
    gchar* root = umockdev_testbed_get_root_dir(testbed);
    unlink((std::string(root) + "/dev/.ptymap/_dev_pts_" + std::to_string(masterPty_)).c_str());
    g_free(root);
  }

  // Hang up: the master side goes away (clients see POLLHUP), while its file
  // descriptor number, which the testbed still holds, stays in use.
  const UniqueFd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null.get() >= 0 && dup3(null.get(), master_, O_CLOEXEC) >= 0) masterPty_ = -1;
  std::lock_guard<std::mutex> lock(mutex_);
  slave_.reset();
}

void VirtualUnit::shutDown() {
  {
    std::lock_guard<std::mutex> lock(link_->mutex);
    link_->unit = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_one();
  }
  if (server_.joinable()) server_.join();
  slave_.reset();
  if (handler_ != nullptr) g_object_unref(handler_);
  handler_ = nullptr;
}

void VirtualUnit::releaseMaster() {
  if (master_ < 0) return;
  // Close it only if the descriptor is still the one umockdev gave us: the PTY,
  // or /dev/null after an unplug.
  int pty = -1;
  struct stat st {};
  const bool isPty = masterPty_ >= 0 && ioctl(master_, TIOCGPTN, &pty) == 0 && pty == masterPty_;
  const bool isNull = masterPty_ < 0 && fstat(master_, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
  if (isPty || isNull) close(master_);
  master_ = -1;
}

std::atomic<pid_t> runningChild{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "forwardSignal needs a lock-free pid");

// The environment of this process with the given variables set over it.
std::vector<std::string> mergedEnvironment(const Bench::Environment& overrides) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : overrides) variables[name] = value;
  std::vector<std::string> merged;
  for (const auto& [name, value] : variables) merged.push_back(name + "=" + value);
  return merged;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

int exitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

}  // namespace

struct Bench::Impl {
  UMockdevTestbed* testbed = nullptr;
  std::string root;
  mutable std::mutex unitsMutex;
  std::vector<std::unique_ptr<VirtualUnit>> units;

  VirtualUnit& at(int index) const {
    std::lock_guard<std::mutex> lock(unitsMutex);
    if (index < 0 || static_cast<size_t>(index) >= units.size())
      throw std::out_of_range("pmsim bench: no unit " + std::to_string(index));
    return *units[static_cast<size_t>(index)];
  }

  ~Impl() {
    for (auto& unit : units) unit->shutDown();
    if (testbed != nullptr) g_object_unref(testbed);
    for (auto& unit : units) unit->releaseMaster();
  }
};

Bench::Bench() : impl_(std::make_unique<Impl>()) {
  impl_->testbed = umockdev_testbed_new();
  if (impl_->testbed == nullptr) throw failure("cannot create the testbed");
  gchar* root = umockdev_testbed_get_root_dir(impl_->testbed);
  impl_->root = root;
  g_free(root);
}

Bench::~Bench() = default;

int Bench::addUnit(const UnitConfig& config) {
  std::lock_guard<std::mutex> lock(impl_->unitsMutex);
  const int index = static_cast<int>(impl_->units.size());
  impl_->units.push_back(std::make_unique<VirtualUnit>(impl_->testbed, impl_->root, index, config));
  return index;
}

void Bench::removeUnit(int index) { impl_->at(index).unplug(impl_->testbed); }

bool Bench::plugged(int index) const { return impl_->at(index).plugged(); }

UnitModel& Bench::unit(int index) { return impl_->at(index).model(); }

const UnitModel& Bench::unit(int index) const { return impl_->at(index).model(); }

size_t Bench::unitCount() const {
  std::lock_guard<std::mutex> lock(impl_->unitsMutex);
  return impl_->units.size();
}

std::string Bench::devicePath(int index) const { return impl_->at(index).node(); }

Bench::Environment Bench::childEnvironment() const {
  std::string preload = kPreloadLibrary;
  const char* existing = std::getenv("LD_PRELOAD");
  if (existing != nullptr && *existing != '\0') preload += std::string(":") + existing;
  return {{"UMOCKDEV_DIR", impl_->root}, {"LD_PRELOAD", preload}};
}

int Bench::run(const std::vector<std::string>& argv, std::string* output, const Environment& extraEnv,
               int timeoutSeconds) {
  if (argv.empty()) throw std::invalid_argument("pmsim bench: nothing to run");
  Environment overrides = childEnvironment();
  overrides.insert(overrides.end(), extraEnv.begin(), extraEnv.end());
  std::vector<std::string> envTexts = mergedEnvironment(overrides);
  std::vector<std::string> argTexts = argv;
  std::vector<char*> envp = pointers(envTexts);
  std::vector<char*> args = pointers(argTexts);

  int pipeFds[2] = {-1, -1};
  if (output != nullptr && pipe2(pipeFds, O_CLOEXEC) != 0) throw failure("cannot create a pipe");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  }
  // The child starts with default signal handling and nothing blocked, whatever
  // the caller ignores or blocks while it waits.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int spawnError = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  int readFd = pipeFds[0];
  if (pipeFds[1] >= 0) close(pipeFds[1]);
  if (spawnError != 0) {
    const std::string message = "pmsim: cannot run " + argv[0] + ": " + std::strerror(spawnError) + "\n";
    if (output != nullptr) *output += message;
    else std::fputs(message.c_str(), stderr);
    if (readFd >= 0) close(readFd);
    return 127;
  }
  runningChild = pid;

  const auto deadline =
      timeoutSeconds > 0 ? Clock::now() + std::chrono::seconds(timeoutSeconds) : Clock::time_point::max();
  auto collect = [&](int waitMs) {
    pollfd stream{readFd, POLLIN, 0};
    if (poll(&stream, 1, waitMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(readFd, buffer, sizeof buffer);
    if (n > 0) {
      output->append(buffer, static_cast<size_t>(n));
      return true;
    }
    if (n == 0 || errno != EINTR) {  // every writer has closed its end
      close(readFd);
      readFd = -1;
    }
    return false;
  };

  int status = 0;
  bool killed = false;
  for (;;) {
    if (readFd >= 0) collect(10);
    else poll(nullptr, 0, 10);
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      status = W_EXITCODE(127, 0);
      break;
    }
    if (!killed && Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  runningChild = 0;
  // Take what the child left in the pipe; do not wait for processes it started.
  while (readFd >= 0 && collect(0)) {
  }
  if (readFd >= 0) close(readFd);
  return exitStatus(status);
}

void Bench::forwardSignal(int signal) noexcept {
  const pid_t pid = runningChild;
  if (pid > 0) kill(pid, signal);
}

}  // namespace sim

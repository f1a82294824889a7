/* Test client for the virtual units: plain hidapi (hidraw backend), used the
 * way a program under test uses it.
 *
 *   hid_probe enumerate            one line per 0xBCCE:0xB6E0 device
 *   hid_probe open WHERE STEP...   WHERE: a device path, or serial:TEXT
 *
 * Steps, one output line each:
 *   set:HEX  readflash  writeflash:LINE  get:DIGITS  raw:TEXT
 *             write one command report (65 bytes, report number 0)
 *   read[:N]  take one answer: up to N (default 1000) reads with a 1 ms time-out
 *   sleep:MS  reopen  serial
 *   ioctls    what the hidraw ioctls tell about the node (a path only)
 */
#include <fcntl.h>
#include <hidapi.h>
#include <linux/hidraw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

/* Both enumerate and serial:TEXT opening match devices only by this pair of ids; a path opens
   whatever node it names. */
enum { VENDOR_ID = 0xBCCE, PRODUCT_ID = 0xB6E0 };

/* The one open handle that every step uses; reopen replaces it, and main closes it after the last
   step. */
static hid_device* device;

/* True when text begins with prefix; an empty prefix matches any text. */
static int starts(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

static int open_device(const char* where) {
  /* serial:TEXT asks hidapi for a device with these ids and that serial number; any other WHERE is
     taken as a device path. */
  if (starts(where, "serial:")) {
    wchar_t serial[128];
    mbstowcs(serial, where + 7, 128);
    /* mbstowcs leaves no terminator when the converted text fills all 128 wide characters, so the
       last one is forced to zero, cutting longer serials to 127 characters. */
    serial[127] = L'\0';
    device = hid_open(VENDOR_ID, PRODUCT_ID, serial);
  } else {
    device = hid_open_path(where);
  }
  printf(device ? "open ok\n" : "open failed\n");
  return device != NULL;
}

static void write_command(const unsigned char* command, size_t len) {
  /* Byte 0 stays zero as the report number, and the command fills bytes 1 to 64, cut at 64 and
     zero padded, so a full write prints write 65. */
  unsigned char report[65] = {0};
  memcpy(report + 1, command, len > 64 ? 64 : len);
  printf("write %d\n", hid_write(device, report, sizeof report));
}

static void read_answer(int polls) {
  unsigned char report[65];
  int got = 0;
  /* A return of 0 means the 1 ms time-out passed, so polling goes on; data or a negative error
     ends it. With polls 0 nothing is read and read 0 is printed. */
  for (int k = 0; k < polls && got == 0; ++k) got = hid_read_timeout(device, report, sizeof report, 1);
  printf("read %d", got);
  if (got > 0) {
    printf(" ");
    /* Example: a 64-byte report prints read 64, a space, then 128 hex digits. */
    for (int k = 0; k < got; ++k) printf("%02X", report[k]);
  }
  printf("\n");
}

static void pause_ms(long ms) {
  /* Example: 1500 ms becomes 1 s and 500000000 ns. */
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

static void print_ioctls(const char* path) {
  int fd = open(path, O_RDWR);
  struct hidraw_devinfo info = {0};
  struct hidraw_report_descriptor descriptor = {0};
  char name[256] = "", phys[256] = "", uniq[256] = "";
  int size = 0;
  /* The chain stops at the first failing call, so ok is 0 on any failure; the three text ioctls
     return a positive length on success, hence the > 0 tests. */
  int ok = fd >= 0 && ioctl(fd, HIDIOCGRAWINFO, &info) == 0 && ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 &&
           ioctl(fd, HIDIOCGRAWNAME(sizeof name), name) > 0 && ioctl(fd, HIDIOCGRAWPHYS(sizeof phys), phys) > 0 &&
           ioctl(fd, HIDIOCGRAWUNIQ(sizeof uniq), uniq) > 0;
  /* HIDIOCGRDESC reads as many bytes as descriptor.size asks for, so the size from
     HIDIOCGRDESCSIZE is copied in first. */
  descriptor.size = size;
  ok = ok && ioctl(fd, HIDIOCGRDESC, &descriptor) == 0;
  if (fd >= 0) close(fd);
  if (!ok) {
    printf("ioctls failed\n");
    return;
  }
  printf("info bus=%u %04hx:%04hx\n", info.bustype, (unsigned short)info.vendor, (unsigned short)info.product);
  printf("name=\"%s\" phys=\"%s\" uniq=\"%s\"\n", name, phys, uniq);
  printf("descriptor %d ", size);
  for (unsigned k = 0; k < descriptor.size; ++k) printf("%02X", descriptor.value[k]);
  printf("\n");
}

static int enumerate(void) {
  struct hid_device_info* list = hid_enumerate(VENDOR_ID, PRODUCT_ID);
  for (struct hid_device_info* info = list; info; info = info->next) {
    /* A device without a serial prints (null) rather than handing a null pointer to %ls. */
    if (info->serial_number) printf("device %s serial=\"%ls\"\n", info->path, info->serial_number);
    else printf("device %s serial=(null)\n", info->path);
  }
  hid_free_enumeration(list);
  return 0;
}

/* Runs one step and returns 0 to go on, 1 when reopen fails or 2 for an unknown step; main stops
   at the first nonzero result. */
static int step(const char* where, const char* text) {
  unsigned char command[64] = {0};
  if (starts(text, "set:")) {
    /* Only the low 16 bits are sent, low byte first: set:904 gives the letters set, then 04, 09,
       and a zero sixth byte. */
    unsigned long code = strtoul(text + 4, NULL, 16);
    memcpy(command, "set", 3);
    command[3] = code & 0xFF;
    command[4] = (code >> 8) & 0xFF;
    write_command(command, 6);
  } else if (strcmp(text, "readflash") == 0) {
    /* The length 11 counts the terminating zero after the 10 characters. */
    write_command((const unsigned char*)"read flash", 11);
  } else if (starts(text, "writeflash:")) {
    /* Text past 63 characters is cut by snprintf; the whole 64-byte buffer is sent, zero padded. */
    snprintf((char*)command, sizeof command, "write flash:%s", text + 11);
    write_command(command, sizeof command);
  } else if (starts(text, "get:")) {
    /* Example: get:2450 sends get2450. */
    snprintf((char*)command, sizeof command, "get%s", text + 4);
    write_command(command, sizeof command);
  } else if (starts(text, "raw:")) {
    /* Sent without a terminator; write_command caps it at 64 bytes. */
    write_command((const unsigned char*)text + 4, strlen(text + 4));
  } else if (strcmp(text, "read") == 0 || starts(text, "read:")) {
    /* text[4] is ':' only for read:N; plain read has its terminator there. read: followed by no
       number gives 0 polls. */
    read_answer(text[4] == ':' ? atoi(text + 5) : 1000);
  } else if (starts(text, "sleep:")) {
    pause_ms(atol(text + 6));
  } else if (strcmp(text, "reopen") == 0) {
    hid_close(device);
    if (!open_device(where)) return 1;
  } else if (strcmp(text, "ioctls") == 0) {
    /* With a serial:TEXT WHERE there is no path, so the open inside fails and ioctls failed is
       printed. */
    print_ioctls(where);
  } else if (strcmp(text, "serial") == 0) {
    wchar_t serial[128] = L"";
    int result = hid_get_serial_number_string(device, serial, 128);
    /* hidapi returns 0 on success; on failure the code is printed with an empty serial. */
    printf("serial %d \"%ls\"\n", result, result == 0 ? serial : L"");
  } else {
    fprintf(stderr, "hid_probe: unknown step %s\n", text);
    return 2;
  }
  return 0;
}

int main(int argc, char** argv) {
  /* Line buffering flushes each line as it is printed, so when stdout is a pipe the lines keep
     their order against stderr. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (argc >= 2 && strcmp(argv[1], "enumerate") == 0) return enumerate();
  if (argc < 3 || strcmp(argv[1], "open") != 0) {
    fprintf(stderr, "usage: hid_probe enumerate | hid_probe open WHERE STEP...\n");
    return 2;
  }
  if (!open_device(argv[2])) return 1;
  int status = 0;
  /* Every step gets the original WHERE, so reopen and ioctls use the same target as the first
     open. */
  for (int k = 3; k < argc && status == 0; ++k) status = step(argv[2], argv[k]);
  hid_close(device);
  hid_exit();
  return status;
}

// The whole library through a hidapi stand-in: arbitrary devices and unit answers, and the
// exports called with arbitrary arguments inside their pointer contracts. Every buffer is
// exactly as large as promised, so a write past it is caught.
#include <cstring>
#include <memory>
#include <string>

#include "diagnostics.h"
#include "fuzz_support.h"
#include "settings.h"
#include "state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes bytes(data, size);
  fuzz::Begin(&bytes, bytes.Byte() % 4);
  const pmcore::Settings& settings = pmcore::GetSettings();
  for (int step = 0; step < 12 && !bytes.Empty(); ++step) {
    switch (bytes.Byte() % 12) {
      case 0: {
        const uint8_t how = bytes.Byte();
        // The two low bits of how pick the mode: the factory-write value from the settings, the
        // diagnostic value, zero, or any four-byte int. For example, how = 6 gives 6 % 4 == 2, so
        // the mode is 0.
        const int mode = how % 4 == 0   ? settings.factoryWriteModeValue
                         : how % 4 == 1 ? settings.diagnosticModeValue
                         : how % 4 == 2 ? 0
                                        : bytes.Int();
        // The length comes from the next byte, so the text is up to 255 bytes, and shorter when
        // the input ends first.
        const std::string text = bytes.Text(bytes.Byte());
        // Now and then a unit chosen by serial number, as the setting unitSerial gives it at load.
        pmcore::lib.unitSerial = how & 0x40 ? bytes.Text(bytes.Byte() % 16) : std::string();
        // Bit 0x80 of how passes a null pointer instead of the text. For example, how = 0xC1 sends
        // null and also sets unitSerial, because 0x40 is set.
        PmApi_Init(how & 0x80 ? nullptr : text.c_str(), mode);
        break;
      }
      case 1:
        PmApi_Close();
        break;
      case 2: {
        int count = 0;
        PmApi_Get_List(&count);
        break;
      }
      case 3: {
        // This is a heap block of exactly 13 bytes, so any write beyond what the export may fill
        // leaves the allocation.
        auto buffer = std::make_unique<char[]>(13);
        char* out = buffer.get();
        PmApi_Get_Device(&out);
        break;
      }
      case 4: {
        auto fields = std::make_unique<char[]>(5 * 16);
        // Five 16-byte fields sit back to back in one block, and the sixth pointer is null.
        char* p[6] = {&fields[0], &fields[16], &fields[32], &fields[48], &fields[64], nullptr};
        int ports = 0;
        PmApi_GetModel(&ports, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
        // The record field reuses the first 16-byte slot.
        PmApi_GetRecordField(bytes.Interesting(), bytes.Interesting(), &fields[0]);
        break;
      }
      case 5: {
        auto detail4 = std::make_unique<char[]>(16);
        auto detail3 = std::make_unique<char[]>(16);
        int counter = 0;
        PmApi_ReadSta(bytes.Interesting(), &counter, detail4.get(), detail3.get());
        break;
      }
      case 6: {
        int counter = 0;
        PmApi_RTS(bytes.Interesting(), &counter);
        break;
      }
      case 7: {
        const std::string code = bytes.Byte() % 2 ? settings.counterAccessCode : bytes.Text(12);
        PmApi_WTS(bytes.Interesting(), code.c_str(), static_cast<unsigned>(bytes.Int()));
        break;
      }
      case 8:
        PmApi_SetPort(bytes.Interesting(), bytes.Interesting(), bytes.Int());
        break;
      case 9: {
        double value = 0;
        PmApi_GetPower(bytes.Interesting(), bytes.Interesting(), bytes.Interesting(), &value);
        break;
      }
      case 10: {
        const int port = bytes.Interesting();
        // Port 99 gets room for a single value; any other port gets 60.
        auto values = std::make_unique<double[]>(port == 99 ? 1 : 60);
        PmApi_GetPower3(bytes.Interesting(), port, bytes.Interesting(), values.get());
        break;
      }
      default: {
        if (bytes.Byte() % 2) PmApi_ClearLastError();
        auto text = std::make_unique<char[]>(256);
        char* out = text.get();
        PmApi_GetLastError2(&out);
        // The returned text must be shorter than 256 characters, the size of the buffer handed to
        // PmApi_GetLastError2 just above.
        if (std::strlen(PmApi_GetLastError()) > 255) __builtin_trap();
        break;
      }
    }
  }
  return 0;
}

// What the library says about the attached units and the one it opened, as plain values, for
// every tool that shows it (pmctl's commands, pmctl serve's identity).
#pragma once

#include <string>
#include <vector>

#include "pmapi_loader.h"

namespace pmclient {

// The record fields of unit 0 as PmApi_GetModel gives them.
struct Model {
  int ports = 0;
  std::string type, detail3, detail4, date, detail8;
};

// The serial numbers of the attached units (PmApi_Get_List, PmApi_Get_Device).
std::vector<std::string> Serials(const pmapi::Api& api);
Model GetModel(const pmapi::Api& api);
// Field `field` (0 to 9) of the record as the library last read it; "" when it gives none.
std::string RecordField(const pmapi::Api& api, int field);
// The serial number of the unit the library opened: `chosenSerial` when one was chosen, else the
// one attached. "" when the library does not say (a choice made in Pmcore.ini alone).
std::string OpenedSerial(const pmapi::Api& api, const std::string& chosenSerial);

}  // namespace pmclient

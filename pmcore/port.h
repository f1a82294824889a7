// A caller's access to the unit: initialisation on demand and port selection, which belong
// together, since Init after a lost unit selects the port the caller had chosen again.
#pragma once

namespace pmcore {

// Initialises the library when it is not: Init's result, or 1 when it already is. After a unit
// was lost, the port its caller last chose is selected again behind Init's reset to port 0.
// Fails (-1, last-error text untouched) in the call that found the unit gone.
int InitOnDemand();

// Switches unit cuSeq to port, initialising first when needed.
bool SelectPort(int cuSeq, int port);
// A caller's port switch: the start of a call, then SelectPort.
bool SelectPortForCall(int cuSeq, int port);

}  // namespace pmcore

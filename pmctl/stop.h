// Ctrl-C during a run of readings or a scan: the first SIGINT or SIGTERM asks the run to end
// after the call in progress (the rows written so far stay written); a second one ends pmctl at
// once.
#pragma once

namespace pmctl {

// Installs the handlers. SIGPIPE is ignored as well: a reader that goes away shows as a failed
// write, which ends the run with its file closed.
void CatchStop();
// True once a stop was asked for.
bool StopRequested();
// Waits ms milliseconds, in slices so that a stop is seen soon; false when one was asked for.
bool PauseUnlessStopped(int ms);

}  // namespace pmctl

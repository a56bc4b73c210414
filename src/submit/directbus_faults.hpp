// directbus_faults.hpp - failure injection for the steps of the SubmitJRLog call.
//
// The steps that a working bus never fails (creating the call, appending, opening and closing
// containers) can be made to fail here, so that tests see their log lines, results and the
// release of what was taken before. A step with an injected error skips its sd-bus call and
// behaves as if that call had returned the error. Only white-box tests use this.
#pragma once

namespace ztjrl::directbus
{

enum class BusStep {
    NewMethodCall,
    AppendFixed,
    OpenArray,
    OpenEntry,
    AppendKey,
    AppendValue,
    CloseEntry,
    CloseArray,
    Count
};

// Makes step fail with negErrno (a negative errno value) until cleared; 0 clears it.
void injectBusFault(BusStep step, int negErrno);
void clearBusFaults();
// The injected error of step, or 0.
int injectedBusFault(BusStep step);

} // namespace ztjrl::directbus

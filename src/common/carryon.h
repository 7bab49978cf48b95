// The carry-on rule: a routine that runs its block step by step skips a step
// that raises an ErrorReport and goes on with the next one. carryOn runs one
// such step; only error reports are swallowed, anything else still travels.
#pragma once

#include "common/errorreport.h"

#include <utility>

// Returns true when the step ran to its end, false when it raised a report.
template <typename Step>
bool carryOn(Step &&step)
{
    try {
        std::forward<Step>(step)();
        return true;
    } catch (const ErrorReport &) {
        return false;
    }
}

// A stack overflow to order, for the tests of the fault trap on any
// thread: recurse(0) runs until the stack is gone, recurse(d) with
// stopDepth set returns once it is that deep.
#pragma once

namespace overflow {

inline volatile int stopDepth = -1;

// Not a tail call and not foldable: every level keeps its own frame alive.
__attribute__((noinline)) inline int recurse(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == stopDepth)
        return 0;
    return recurse(depth + 1) + frame[0];
}

} // namespace overflow

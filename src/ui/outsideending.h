// Endings that come from outside the program: SIGTERM, SIGINT and SIGHUP (a
// desktop that logs out, a terminal that closes, Ctrl+C), and the loss of
// the display, after which the toolkit ends the process through exit().
// Either way the running track's file is closed honestly first: a WAV
// header fitted to the audio it holds, an MP3 stream finished.
//
// A signal is only noted by its handler and acted on in the event loop, in
// the next event pump of a rip at the latest, never in the middle of a
// write: the window's own ending runs there (onSignal), then the running
// file is closed, and the program ends by that same signal, as it would
// have without us. SIGKILL and power loss run nothing at the end; what a
// WAV file claims then is bounded by its header updates while it is
// written.
#pragma once

#include <functional>

// Installs the handlers once; later calls only replace onSignal (which may
// be empty). The event loop must exist already.
void watchOutsideEndings(std::function<void(int signal)> onSignal);

// The fault trap: while installed, a processor fault (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL; a stack overflow too, on an alternate signal stack) is
// raised as error report 10000 / "MyExceptionFilter" / its name, thrown from
// the faulting code, so it reaches the nearest handler of error reports.
// The project builds with -fnon-call-exceptions so that this unwinds.
#pragma once

void installFaultTrap(); // the main window's start-up
void removeFaultTrap();  // the main window's close: default handling again

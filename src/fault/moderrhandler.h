// The fault trap (modErrHandler): while installed, a processor fault
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL; a stack overflow too, on an alternate
// signal stack) is raised as error report 10000 / "MyExceptionFilter" / its
// name, thrown from the faulting code, so it reaches the nearest handler of
// error reports. The project builds with -fnon-call-exceptions so that this
// unwinds. The trap serves the thread that installs it (the main thread),
// and every thread that holds a FaultTrapThread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

void installFaultTrap(); // the main window's start-up; installing twice is harmless
void removeFaultTrap();  // the main window's close: default handling again

// Held by a thread of the program's own for its whole life where it runs
// code that may fault (the encoder): the thread gets an alternate signal
// stack of its own and its stack's bounds are known, so that the trap can
// throw from a fault there, a stack overflow included, as on the main
// thread. Without it a stack overflow on such a thread ends the program.
// A fault that no code of the thread catches still ends the program.
class FaultTrapThread {
public:
    FaultTrapThread();
    ~FaultTrapThread();
    FaultTrapThread(const FaultTrapThread &) = delete;
    FaultTrapThread &operator=(const FaultTrapThread &) = delete;

private:
    void *m_block = nullptr; // the mapping that holds the stack and its guard page
};

inline constexpr int exceptionMaximumParameters = 15;

// A fault as the handler describes it, in the shape of the system exception
// record our filter is written against. Only the code and the link are read.
struct ExceptionRecord {
    uint32_t exceptionCode;
    uint32_t exceptionFlags;
    ExceptionRecord *nestedRecord; // nullptr ends the chain
    void *exceptionAddress;        // the faulting instruction
    uint32_t numberParameters;
    uintptr_t exceptionInformation[exceptionMaximumParameters];
};
static_assert(offsetof(ExceptionRecord, exceptionCode) == 0);
static_assert(offsetof(ExceptionRecord, exceptionFlags) == 4);
static_assert(offsetof(ExceptionRecord, nestedRecord) == 8);
static_assert(offsetof(ExceptionRecord, exceptionAddress) == 8 + sizeof(void *));
static_assert(offsetof(ExceptionRecord, numberParameters) == 8 + 2 * sizeof(void *));
static_assert(offsetof(ExceptionRecord, exceptionInformation) == 8 + 3 * sizeof(void *));
static_assert(sizeof(ExceptionRecord) == 8 + 3 * sizeof(void *) + 15 * sizeof(uintptr_t));

// What the filter is handed: the record, then the processor context (the
// signal's ucontext_t; the filter does not use it).
struct ExceptionInformation {
    ExceptionRecord *exceptionRecord;
    void *contextRecord;
};
static_assert(offsetof(ExceptionInformation, contextRecord) == sizeof(void *));
static_assert(sizeof(ExceptionInformation) == 2 * sizeof(void *));

inline constexpr int32_t exceptionContinueSearch = 0;

// Names the code of the last record of the chain and throws error report
// 10000 / "MyExceptionFilter" / that name. Returns exceptionContinueSearch
// (the default handling) only when given no record at all.
int32_t MyExceptionFilter(const ExceptionInformation *information);

// The code's name from the fixed table, otherwise "Unknown (&HXXXXXXXX)".
std::string ExceptionName(uint32_t code);

// The Windows-style code for a signal and its si_code; overflowsStack tells
// a SIGSEGV in the guard area below the stack.
uint32_t exceptionCodeForSignal(int signo, int siCode, bool overflowsStack);

// glibc declares memcpy and memset noexcept, so a report thrown from a fault
// inside them is fatal (std::terminate) once it reaches a caller that has a
// try block or cleanups. Calls through these may throw, so the report
// travels on like any other; use them where a bad pointer may reach libc.
void *trappableMemcpy(void *destination, const void *source, std::size_t count);
void *trappableMemset(void *destination, int value, std::size_t count);

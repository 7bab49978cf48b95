#include "fault/moderrhandler.h"

#include "common/errorreport.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <ucontext.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::array trappedSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The handler runs the whole throw machinery (allocation, unwinder, first
// lookups of the unwind tables) on this stack, which is far more than a
// plain handler needs.
constexpr std::size_t alternateStackSize = 256 * 1024;

// The kernel keeps a gap below a growing stack (256 pages by default), and a
// single large frame may jump a little beyond it; a fault that far below
// the stack still means the stack ran out.
constexpr uintptr_t stackGuardWindow = 2 * 1024 * 1024;

// Written when a thread is set up (the main thread at install time), read
// by the handler on the same thread: plain words, no locking. Initial-exec,
// so that the handler reaches them without a call that could allocate.
__attribute__((tls_model("initial-exec"))) thread_local uintptr_t stackLow = 0;
__attribute__((tls_model("initial-exec"))) thread_local uintptr_t stackHigh = 0;
void *alternateStack = nullptr; // the main thread's, kept for good

struct NamedCode {
    uint32_t code;
    const char *name;
};

constexpr NamedCode exceptionNames[] = {
    {0x80000001u, "Guard Page Violation"},
    {0x80000002u, "Podatki zunaj dosega"},
    {0x80000003u, "Prekinjeno"},
    {0x80000004u, "Posamezni korak"},
    {0xC0000005u, "Dostop Zavrnjen"},
    {0xC0000006u, "In Page Error"},
    {0xC0000008u, "Invalid Handle"},
    {0xC000001Du, "Illegal Instruction"},
    {0xC0000025u, "Non Continuable Exception"},
    {0xC0000026u, "Invalid Disposition"},
    {0xC000008Cu, "Meja polja prekoračena"},
    {0xC000008Du, "Float Denormal Operand"},
    {0xC000008Eu, "Divide By Zero"},
    {0xC000008Fu, "Floating Point Inexact Result"},
    {0xC0000090u, "Napačna operacija"},
    {0xC0000091u, "Float Overflow"},
    {0xC0000092u, "Float Stack Check"},
    {0xC0000093u, "Float Underflow"},
    {0xC0000094u, "Integer Divide By Zero"},
    {0xC0000095u, "Integer Overflow"},
    {0xC0000096u, "Privileged Instruction"},
    {0xC00000FDu, "Stack Overflow"},
    {0xC000013Au, "Control-C Exit"},
};

constexpr uint32_t accessViolation = 0xC0000005u;
constexpr uint32_t stackOverflow = 0xC00000FDu;

bool liesInStackGuard(uintptr_t address)
{
    if (stackHigh == 0)
        return false;
    // Inside the stack's reserve too: the kernel grows the stack there on
    // demand, so a fault means it could not grow any further.
    const uintptr_t lowest = stackLow > stackGuardWindow ? stackLow - stackGuardWindow : 0;
    return address >= lowest && address < stackHigh;
}

void *faultingInstruction(const siginfo_t *info, const void *context)
{
    const auto *uc = static_cast<const ucontext_t *>(context);
    (void)info;
#if defined(__x86_64__)
    return reinterpret_cast<void *>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<void *>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void *>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return info->si_addr;  // the fault address stands in for it
#endif
}

void faultHandler(int signo, siginfo_t *info, void *context)
{
    if (info->si_code <= 0) {
        // Sent by kill() or raise(), not raised by an instruction: there is
        // no faulting code to throw into, so the signal does what it would
        // have done without the trap.
        signal(signo, SIG_DFL);
        raise(signo);
        return;
    }

    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    const bool overflow = signo == SIGSEGV && liesInStackGuard(address);

    ExceptionRecord record{};
    record.exceptionCode = exceptionCodeForSignal(signo, info->si_code, overflow);
    record.exceptionAddress = faultingInstruction(info, context);
    if (signo == SIGSEGV || signo == SIGBUS) {
        // As the system gives them: the kind of access, then the address.
        record.numberParameters = 2;
#if defined(__x86_64__) || defined(__i386__)
        const auto *uc = static_cast<const ucontext_t *>(context);
        record.exceptionInformation[0] = (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
#endif
        record.exceptionInformation[1] = address;
    }

    const ExceptionInformation information{&record, context};
    MyExceptionFilter(&information); // throws into the faulting code

    // Only reached if the filter declines: the default action kills us when
    // the faulting instruction runs again.
    signal(signo, SIG_DFL);
}

void recordStackBounds()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void *base = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0) {
        stackLow = reinterpret_cast<uintptr_t>(base);
        stackHigh = stackLow + size;
    }
    pthread_attr_destroy(&attr);
}

std::size_t pageSize()
{
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A stack for the handler with one page below it that stays inaccessible,
// so that a handler that runs out of room faults instead of writing over
// whatever lies there; nullptr when there is no memory for it.
void *mapAlternateStack()
{
    void *block = mmap(nullptr, alternateStackSize + pageSize(), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    mprotect(block, pageSize(), PROT_NONE);
    return block;
}

bool useAlternateStack(void *block)
{
    stack_t stack{};
    stack.ss_sp = static_cast<char *>(block) + pageSize();
    stack.ss_size = alternateStackSize;
    return sigaltstack(&stack, nullptr) == 0;
}

bool setUpAlternateStack()
{
    if (!alternateStack)
        alternateStack = mapAlternateStack();
    return alternateStack && useAlternateStack(alternateStack);
}

} // namespace

void installFaultTrap()
{
    recordStackBounds();
    const bool onAlternateStack = setUpAlternateStack();
    if (!onAlternateStack)
        std::fputs("Tavrel: no alternate signal stack, a stack overflow will end the program\n", stderr);

    struct sigaction action {};
    action.sa_sigaction = faultHandler;
    // The handler leaves by a throw, never by sigreturn, so the signal must
    // not be blocked while it runs or it would stay blocked for good.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | (onAlternateStack ? SA_ONSTACK : 0);
    sigemptyset(&action.sa_mask);
    for (int signo : trappedSignals)
        sigaction(signo, &action, nullptr);
}

FaultTrapThread::FaultTrapThread()
{
    recordStackBounds();
    m_block = mapAlternateStack();
    if (m_block && !useAlternateStack(m_block)) {
        munmap(m_block, alternateStackSize + pageSize());
        m_block = nullptr;
    }
}

FaultTrapThread::~FaultTrapThread()
{
    stackLow = stackHigh = 0;
    if (!m_block)
        return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(m_block, alternateStackSize + pageSize());
}

void removeFaultTrap()
{
    // The alternate stack stays registered: it is harmless without our
    // handlers and ready for the next installation.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signo : trappedSignals)
        sigaction(signo, &action, nullptr);
}

int32_t MyExceptionFilter(const ExceptionInformation *information)
{
    if (!information || !information->exceptionRecord)
        return exceptionContinueSearch;

    ExceptionRecord record;
    std::memcpy(&record, information->exceptionRecord, sizeof record);
    while (record.nestedRecord)
        std::memcpy(&record, record.nestedRecord, sizeof record);

    throw ErrorReport(ErrorNumber::ProcessorFault, "MyExceptionFilter",
                      ExceptionName(record.exceptionCode));
}

std::string ExceptionName(uint32_t code)
{
    for (const NamedCode &entry : exceptionNames) {
        if (entry.code == code)
            return entry.name;
    }
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(code));
    return std::string("Unknown (&H") + digits + ")";
}

uint32_t exceptionCodeForSignal(int signo, int siCode, bool overflowsStack)
{
    switch (signo) {
    case SIGSEGV:
        return overflowsStack ? stackOverflow : accessViolation;
    case SIGFPE:
        switch (siCode) {
        case FPE_INTDIV: return 0xC0000094u;
        case FPE_INTOVF: return 0xC0000095u;
        case FPE_FLTDIV: return 0xC000008Eu;
        case FPE_FLTOVF: return 0xC0000091u;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTRES: return 0xC000008Fu;
        case FPE_FLTINV: return 0xC0000090u;
        case FPE_FLTSUB: return 0xC000008Cu;
        default: return 0xC0000090u; // an unnamed floating-point trap
        }
    case SIGILL:
        return (siCode == ILL_PRVOPC || siCode == ILL_PRVREG) ? 0xC0000096u : 0xC000001Du;
    case SIGBUS:
        return siCode == BUS_ADRALN ? 0x80000002u : 0xC0000006u;
    default:
        return accessViolation;
    }
}

// Kept out of the callers' sight so that the calls are taken as throwing.
__attribute__((noipa)) void *trappableMemcpy(void *destination, const void *source, std::size_t count)
{
    return std::memcpy(destination, source, count);
}

__attribute__((noipa)) void *trappableMemset(void *destination, int value, std::size_t count)
{
    return std::memset(destination, value, count);
}

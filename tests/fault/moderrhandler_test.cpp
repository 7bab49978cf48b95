#include "fault/moderrhandler.h"
#include "support/overflow.h"

#include "common/carryon.h"
#include "common/errorreport.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <sys/resource.h>

namespace {

// Volatile, so the compiler can neither see the faults coming nor fold them
// away.
char *volatile nullPointer = nullptr;
volatile int zero = 0;
volatile double zeroDouble = 0.0;

#if defined(__x86_64__) || defined(__i386__)
__attribute__((noipa)) void illegalInstruction()
{
    asm volatile("ud2");
}
#endif

struct Released {
    int *count;
    ~Released() { ++*count; }
};

std::optional<ErrorReport> reportFrom(const std::function<void()> &step)
{
    try {
        step();
    } catch (const ErrorReport &report) {
        return report;
    }
    return std::nullopt;
}

class FaultTrapTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The overflow test recurses until the stack limit; keep it finite.
        rlimit limit{};
        if (getrlimit(RLIMIT_STACK, &limit) == 0
            && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 64u * 1024 * 1024)) {
            limit.rlim_cur = 8u * 1024 * 1024;
            setrlimit(RLIMIT_STACK, &limit);
        }
    }
    void SetUp() override { installFaultTrap(); }
    void TearDown() override { removeFaultTrap(); }
};

struct RealFault {
    const char *what;
    std::function<void()> fault;
    const char *name;
};

TEST_F(FaultTrapTest, RealFaultsArriveAsReportsAgainAndAgain)
{
    char target[16] = {};
    const RealFault faults[] = {
        {"null write", [] { *nullPointer = 1; }, "Dostop Zavrnjen"},
        {"integer division", [] { volatile int q = 7 / zero; (void)q; }, "Integer Divide By Zero"},
        {"stack overflow", [] { overflow::recurse(0); }, "Stack Overflow"},
        {"inside memcpy", [&] { trappableMemcpy(target, nullPointer, sizeof target); }, "Dostop Zavrnjen"},
        {"inside memset", [] { trappableMemset(nullPointer + 64, 0, 4096); }, "Dostop Zavrnjen"},
#if defined(__x86_64__) || defined(__i386__)
        {"illegal instruction", [] { illegalInstruction(); }, "Illegal Instruction"},
#endif
        {"float division", [] {
             feenableexcept(FE_DIVBYZERO);
             volatile double q = 1.0 / zeroDouble;
             (void)q;
         }, "Divide By Zero"},
    };
    // Rounds in a row: a signal left blocked after the first throw would
    // end the process on the second.
    for (int round = 0; round < 3; ++round) {
        for (const RealFault &f : faults) {
            SCOPED_TRACE(std::string(f.what) + ", round " + std::to_string(round));
            const auto report = reportFrom(f.fault);
            fedisableexcept(FE_ALL_EXCEPT);
            ASSERT_TRUE(report.has_value());
            EXPECT_EQ(report->number(), 10000);
            EXPECT_EQ(report->source(), "MyExceptionFilter");
            EXPECT_EQ(report->description(), f.name);
        }
    }
    // The process is whole: ordinary work still runs, floats included.
    EXPECT_EQ(overflow::recurse(-3), -5);
    EXPECT_TRUE(std::isinf(1.0 / zeroDouble));
}

TEST_F(FaultTrapTest, UnwindingReleasesTheFaultingFramesHoldingsAndCarriesOn)
{
    int released = 0;
    int stepsRun = 0;
    EXPECT_FALSE(carryOn([&] {
        Released guard{&released};
        *nullPointer = 1;
        ++stepsRun;
    }));
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(carryOn([&] { ++stepsRun; }));
    EXPECT_EQ(stepsRun, 1);
}

TEST(ExceptionFilter, NamesTheLastRecordOfTheChain)
{
    auto record = [](uint32_t code, ExceptionRecord *nested = nullptr) {
        ExceptionRecord r{};
        r.exceptionCode = code;
        r.nestedRecord = nested;
        return r;
    };
    ExceptionRecord innermost = record(0xC0000094u);
    ExceptionRecord middle = record(0xC00000FDu, &innermost);
    ExceptionRecord outer = record(0xC0000005u, &middle);
    ExceptionRecord alone = record(0xC0000005u);

    const struct {
        ExceptionRecord *first;
        const char *name;
    } cases[] = {
        {&alone, "Dostop Zavrnjen"},
        {&middle, "Integer Divide By Zero"},
        {&outer, "Integer Divide By Zero"},
    };
    for (const auto &c : cases) {
        const ExceptionInformation information{c.first, nullptr};
        try {
            MyExceptionFilter(&information);
            ADD_FAILURE() << "the filter returned for " << c.name;
        } catch (const ErrorReport &report) {
            EXPECT_EQ(report.number(), 10000);
            EXPECT_EQ(report.source(), "MyExceptionFilter");
            EXPECT_EQ(report.description(), c.name);
        }
    }
    // The records are read, never changed.
    EXPECT_EQ(outer.nestedRecord, &middle);
    EXPECT_EQ(outer.exceptionCode, 0xC0000005u);
}

TEST(ExceptionFilter, WithNoRecordLeavesTheFaultToTheDefaultHandling)
{
    const ExceptionInformation empty{nullptr, nullptr};
    EXPECT_EQ(MyExceptionFilter(&empty), 0);
    EXPECT_EQ(MyExceptionFilter(nullptr), 0);
}

TEST(ExceptionName, NamesTableCodesAndSpellsOutTheOthers)
{
    const struct {
        uint32_t code;
        const char *name;
    } cases[] = {
        {0x80000001u, "Guard Page Violation"},
        {0x80000002u, "Podatki zunaj dosega"},
        {0xC0000005u, "Dostop Zavrnjen"},
        {0xC000008Cu, "Meja polja prekoračena"},
        {0xC0000090u, "Napačna operacija"},
        {0xC000008Fu, "Floating Point Inexact Result"},
        {0xC00000FDu, "Stack Overflow"},
        {0xC000013Au, "Control-C Exit"},
        {0x00000000u, "Unknown (&H00000000)"},
        {0xFFFFFFFFu, "Unknown (&HFFFFFFFF)"},
        {0x0000ABCDu, "Unknown (&H0000ABCD)"},
        {0xE06D7363u, "Unknown (&HE06D7363)"},
        // Neighbours of table entries are not theirs.
        {0xC0000007u, "Unknown (&HC0000007)"},
        {0x80000005u, "Unknown (&H80000005)"},
        {0x40000005u, "Unknown (&H40000005)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExceptionName(c.code), c.name) << std::hex << c.code;
}

TEST(ExceptionCodeForSignal, MapsWhatTheKernelReports)
{
    const struct {
        int signo;
        int siCode;
        bool overflowsStack;
        uint32_t code;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, 0xC0000005u},
        {SIGSEGV, SEGV_ACCERR, false, 0xC0000005u},
        {SIGSEGV, SEGV_MAPERR, true, 0xC00000FDu},
        {SIGFPE, FPE_INTDIV, false, 0xC0000094u},
        {SIGFPE, FPE_INTOVF, false, 0xC0000095u},
        {SIGFPE, FPE_FLTDIV, false, 0xC000008Eu},
        {SIGFPE, FPE_FLTOVF, false, 0xC0000091u},
        {SIGFPE, FPE_FLTUND, false, 0xC0000093u},
        {SIGFPE, FPE_FLTRES, false, 0xC000008Fu},
        {SIGFPE, FPE_FLTINV, false, 0xC0000090u},
        {SIGFPE, FPE_FLTSUB, false, 0xC000008Cu},
        {SIGILL, ILL_ILLOPC, false, 0xC000001Du},
        {SIGILL, ILL_PRVOPC, false, 0xC0000096u},
        {SIGILL, ILL_PRVREG, false, 0xC0000096u},
        {SIGBUS, BUS_ADRALN, false, 0x80000002u},
        {SIGBUS, BUS_OBJERR, false, 0xC0000006u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exceptionCodeForSignal(c.signo, c.siCode, c.overflowsStack), c.code)
            << "signal " << c.signo << " code " << c.siCode;
}

using FaultTrapDeathTest = FaultTrapTest;

TEST_F(FaultTrapDeathTest, AfterRemovalAFaultEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            installFaultTrap();
            removeFaultTrap();
            *nullPointer = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(FaultTrapDeathTest, ASignalSentByAnotherProcessIsNotTurnedIntoAReport)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            installFaultTrap();
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

} // namespace

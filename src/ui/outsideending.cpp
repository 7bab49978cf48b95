#include "ui/outsideending.h"

#include "engine/modgeneral.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

int s_pipe[2] = {-1, -1};
std::function<void(int)> s_onSignal;

constexpr int watchedSignals[] = {SIGTERM, SIGINT, SIGHUP};

void noteSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal to act on.
    (void)!::write(s_pipe[1], &byte, 1);
    errno = saved;
}

void endBySignal()
{
    unsigned char byte = 0;
    if (::read(s_pipe[0], &byte, 1) != 1)
        return;
    const int signal = byte;
    if (s_onSignal)
        s_onSignal(signal);
    CloseRunningTrackFile();
    std::fflush(nullptr);
    // Ends as the signal's own action would have, so that whoever sent it
    // sees the program end by it.
    std::signal(signal, SIG_DFL);
    ::raise(signal);
    std::_Exit(128 + signal);
}

// The toolkit calls exit() when the display goes away; static destructors
// would then tear down what the interrupted rip still uses, so the file is
// closed before them.
void closeAtExit()
{
    CloseRunningTrackFile();
}

} // namespace

void watchOutsideEndings(std::function<void(int signal)> onSignal)
{
    s_onSignal = std::move(onSignal);
    if (s_pipe[0] >= 0)
        return;
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { endBySignal(); });
    struct sigaction action{};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : watchedSignals)
        ::sigaction(signal, &action, nullptr);
    std::atexit(closeAtExit);
}

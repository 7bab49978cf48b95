// Runs a piece of a test in a forked child process as an ordinary user, whom
// permissions bind: nobody when the tests run as the super-user, the user
// itself otherwise. The child hands back the text the work returned. When the
// child cannot become that user or does not hand its text back, the running
// test fails saying why and the text is empty.
//
// A build tree below a folder that nobody may not enter (a clone in root's
// home) is shown to the child alone: in a mount namespace of its own, a
// tmpfs over that folder holds the chain of folders down to the build tree,
// with the real build tree bound at its end, so every absolute path under the
// build tree stays the same and no permission of the user's changes.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace detail {

// What failed and why, from errno; what is named without building a string
// first, which could change errno.
inline std::string failed(const char *what, const std::string &which = {})
{
    const int error = errno;
    return std::string(what) + which + ": " + std::strerror(error);
}

// The topmost folder above the build tree that uid and gid may not pass
// through, or "" when they reach the build tree. Asks the kernel, with the
// ids made effective for the while, so that access lists count too.
inline std::string closedAncestor(const std::string &buildDir, uid_t uid, gid_t gid, std::string &why)
{
    if (::setegid(gid) != 0 || ::seteuid(uid) != 0) {
        why = failed("taking nobody's ids to look at the build tree's folders");
        return {};
    }
    std::string closed;
    for (auto at = buildDir.find('/', 1); at != std::string::npos; at = buildDir.find('/', at + 1)) {
        const std::string folder = buildDir.substr(0, at);
        if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0) {
            closed = folder;
            break;
        }
    }
    if (::seteuid(0) != 0 || ::setegid(0) != 0)
        why = failed("taking root's ids back");
    return closed;
}

// In the child, still root: shows the build tree through closed, for this
// process only. Gives "" or why it could not.
inline std::string showBuildTree(const std::string &buildDir, const std::string &closed)
{
    const std::string cannot = "the build tree " + buildDir + " lies below " + closed
                               + ", which nobody may not enter, and cannot be shown to nobody: ";
    if (::unshare(CLONE_NEWNS) != 0)
        return cannot + failed("unshare(CLONE_NEWNS), which needs CAP_SYS_ADMIN");
    // Without this the mounts below would spread to the rest of the system.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return cannot + failed("making / private (is / no mount point, as in a chroot?)");
    // The tmpfs will hide the build tree; this keeps hold of it. Opened in
    // the new namespace, since a bind takes its source from there alone.
    const int tree = ::open(buildDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (tree < 0)
        return cannot + failed("open ", buildDir);
    if (::mount("tmpfs", closed.c_str(), "tmpfs", 0, "mode=0755") != 0)
        return cannot + failed("mounting a tmpfs over ", closed);
    for (auto at = buildDir.find('/', closed.size() + 1); at != std::string::npos; at = buildDir.find('/', at + 1))
        if (const std::string folder = buildDir.substr(0, at); ::mkdir(folder.c_str(), 0755) != 0)
            return cannot + failed("mkdir ", folder);
    if (::mkdir(buildDir.c_str(), 0755) != 0)
        return cannot + failed("mkdir ", buildDir);
    const std::string source = "/proc/self/fd/" + std::to_string(tree);
    if (::mount(source.c_str(), buildDir.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return cannot + failed("binding the build tree into the tmpfs");
    ::close(tree);
    return {};
}

// In the child: drops to the user, first showing it the build tree where it
// cannot reach it. Gives "" or why it could not.
inline std::string becomeUser(uid_t uid, gid_t gid, const std::string &buildDir)
{
    if (::setgroups(0, nullptr) != 0)
        return failed("setgroups");
    std::string why;
    const std::string closed = closedAncestor(buildDir, uid, gid, why);
    if (!why.empty())
        return why;
    if (!closed.empty() && !(why = showBuildTree(buildDir, closed)).empty())
        return why;
    if (::setresgid(gid, gid, gid) != 0)
        return failed("setresgid");
    if (::setresuid(uid, uid, uid) != 0)
        return failed("setresuid");
    return {};
}

inline bool writeAll(int fd, const std::string &text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Exit codes of the child.
enum : int { Acted = 0, CouldNotHandBack = 1, CouldNotBecomeUser = 2 };

inline std::string inChild(const std::function<std::string()> &work, bool dropToOrdinaryUser)
{
    // Looked up before the fork: the child of a program with threads should
    // call as little as it can before it acts.
    std::optional<std::pair<uid_t, gid_t>> nobodyIds;
    std::string buildDir;
    if (dropToOrdinaryUser && ::geteuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody) {
            ADD_FAILURE() << "there is no user nobody to act as";
            return {};
        }
        nobodyIds.emplace(nobody->pw_uid, nobody->pw_gid);
        std::error_code ec;
        buildDir = std::filesystem::canonical(TAVREL_BUILD_DIR, ec).string();
        if (ec) {
            ADD_FAILURE() << "the build tree " << TAVREL_BUILD_DIR << ": " << ec.message();
            return {};
        }
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << failed("pipe");
        return {};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << failed("fork");
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return {};
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (nobodyIds) {
            const std::string why = becomeUser(nobodyIds->first, nobodyIds->second, buildDir);
            if (!why.empty()) {
                writeAll(pipeEnds[1], why);
                ::_exit(CouldNotBecomeUser);
            }
        }
        ::_exit(writeAll(pipeEnds[1], work()) ? Acted : CouldNotHandBack);
    }
    ::close(pipeEnds[1]);
    std::string heard;
    char chunk[512];
    for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        heard.append(chunk, static_cast<size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        ADD_FAILURE() << "the child acting for the test did not end normally, status " << status;
        return {};
    }
    switch (WEXITSTATUS(status)) {
    case Acted:
        return heard;
    case CouldNotBecomeUser:
        ADD_FAILURE() << "the child could not act as nobody: " << heard;
        return {};
    default:
        ADD_FAILURE() << "the child acting for the test ended with " << WEXITSTATUS(status)
                      << " before handing back its result";
        return {};
    }
}

} // namespace detail

// Work runs as nobody when the tests run as root, else as the user itself.
inline std::string asOrdinaryUser(const std::function<std::string()> &work)
{
    return detail::inChild(work, true);
}

// Work runs in a child process as the user the tests run as, root included,
// for a test that compares an ordinary user with root.
inline std::string asSelfInChild(const std::function<std::string()> &work)
{
    return detail::inChild(work, false);
}

} // namespace testsupport

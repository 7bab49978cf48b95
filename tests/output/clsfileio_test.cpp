#include "output/clsfileio.h"

#include "common/errorreport.h"
#include "support/fileiofaults.h"
#include "support/ordinaryuser.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class ClsFileIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = testsupport::scratchFolder(QStringLiteral("clsfileio"), QString::fromLatin1(info->name()));
        ASSERT_TRUE(QDir(m_dir).exists());
    }
    void TearDown() override { fileiofaults::faults() = {}; }

    QString path(const QString &name) const { return m_dir + "/" + name; }

    static QByteArray contents(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    static void put(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QString m_dir;
};

// Another program with the file open: a child process that opens it with
// the given flags, without any lock, and keeps it open until released.
class OtherOpener {
public:
    OtherOpener(const QString &file, int flags)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(QFile::encodeName(file).constData(), flags);
            char c = fd >= 0 ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(release[0], &c, 1);
            _exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char c = 'n';
        m_open = ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
    }
    ~OtherOpener() { release(); }
    bool isOpen() const { return m_open; }
    void release()
    {
        if (m_child <= 0)
            return;
        ::close(m_release);
        ::waitpid(m_child, nullptr, 0);
        m_child = -1;
    }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_open = false;
};

const passwd &nobody()
{
    static const passwd pw = *::getpwnam("nobody");
    return pw;
}

// Runs body in a child process, as nobody when asked, and gives its result
// (or -1 when the child could not hand it back).
int runAs(bool unprivileged, const std::function<int()> &body)
{
    const auto work = [&] { return std::to_string(body()); };
    const std::string said = unprivileged ? testsupport::asOrdinaryUser(work) : testsupport::asSelfInChild(work);
    return said.empty() ? -1 : std::stoi(said);
}

uint32_t le32(const QByteArray &b, int at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

TEST_F(ClsFileIoTest, NeverOpenedObjectAnswersWithoutAFile)
{
    clsFileIo io;
    char buf[4] = {};
    EXPECT_EQ(io.handle(), clsFileIo::InvalidHandle);
    EXPECT_FALSE(io.WriteBytes(buf, 4));
    EXPECT_EQ(io.ReadBytes(buf, 4), 0);
    EXPECT_FALSE(io.CloseFile());
    // These two go to the system with the invalid handle, which refuses them.
    EXPECT_FALSE(io.FlushBuffers());
    EXPECT_FALSE(io.writeWavHeader(0));
    EXPECT_TRUE(io.fileName().isEmpty());
}

TEST_F(ClsFileIoTest, MissingFolderFailsAndLeavesNoFile)
{
    clsFileIo io;
    const QString file = path("no such folder/Track 01.wav");
    EXPECT_FALSE(io.OpenFile(file));
    EXPECT_TRUE(io.fileName().isEmpty());
    EXPECT_EQ(io.handle(), clsFileIo::InvalidHandle);
    EXPECT_FALSE(io.WriteBytes("x", 1));
    EXPECT_FALSE(io.writeWavHeader(0));
    EXPECT_FALSE(io.CloseFile());
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(ClsFileIoTest, WritesReachTheFileInOrderAndCloseOnlyOnce)
{
    const QString file = path(QString::fromUtf8("Čez gore, šum in žar.wav"));
    clsFileIo io;
    ASSERT_TRUE(io.OpenFile(file));
    EXPECT_EQ(io.fileName(), file);
    EXPECT_TRUE(io.WriteBytes("abc", 3));
    EXPECT_TRUE(io.WriteBytes(nullptr, 0)); // a call that writes nothing still succeeds
    EXPECT_TRUE(io.WriteBytes("de", 2));
    EXPECT_FALSE(io.WriteBytes("zz", -1));
    EXPECT_TRUE(io.FlushBuffers());
    const int handle = io.handle();
    EXPECT_TRUE(io.CloseFile());
    EXPECT_EQ(io.handle(), handle);
    EXPECT_EQ(io.fileName(), file);

    // Closed: nothing reaches the handle number again, which the system may
    // already have given to another file.
    EXPECT_FALSE(io.CloseFile());
    EXPECT_FALSE(io.WriteBytes("x", 1));
    EXPECT_FALSE(io.writeWavHeader(0));
    EXPECT_FALSE(io.FlushBuffers());
    EXPECT_EQ(contents(file), QByteArray("abcde"));
}

TEST_F(ClsFileIoTest, ExistingLongerFileIsCutAtOpen)
{
    const QString file = path("old.mp3");
    put(file, QByteArray(5000, 'O'));
    clsFileIo io;
    ASSERT_TRUE(io.OpenFile(file));
    EXPECT_TRUE(io.WriteBytes("new", 3));
    io.CloseFile();
    EXPECT_EQ(contents(file), QByteArray("new"));
}

TEST_F(ClsFileIoTest, ReadBytesGivesTheSystemSuccessValue)
{
    const QString file = path("zeros");
    clsFileIo io;
    ASSERT_TRUE(io.OpenFile(file));
    ASSERT_EQ(::pwrite(io.handle(), QByteArray(8, '\0').constData(), 8, 0), 8);
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // 1, not the count of bytes read.
    EXPECT_EQ(io.ReadBytes(buf, 8), 1);
    EXPECT_EQ(QByteArray(buf, 8), QByteArray(8, '\0'));
    EXPECT_EQ(io.ReadBytes(buf, -1), 0);
    io.CloseFile();
    EXPECT_EQ(io.ReadBytes(buf, 8), 0);
}

TEST_F(ClsFileIoTest, SecondOpenerInThisProcessIsRefusedAndCutsNothing)
{
    const QString file = path("locked.wav");
    clsFileIo first;
    ASSERT_TRUE(first.OpenFile(file));
    ASSERT_TRUE(first.WriteBytes("keep", 4));

    clsFileIo second;
    EXPECT_FALSE(second.OpenFile(file));
    EXPECT_EQ(second.handle(), clsFileIo::InvalidHandle);
    EXPECT_TRUE(second.fileName().isEmpty());
    EXPECT_EQ(contents(file), QByteArray("keep"));

    first.CloseFile();
    clsFileIo third;
    EXPECT_TRUE(third.OpenFile(file));
    third.CloseFile();
}

TEST_F(ClsFileIoTest, SecondOpenerInAnotherProcessIsRefused)
{
    const QString file = path("locked by parent.wav");
    clsFileIo holder;
    ASSERT_TRUE(holder.OpenFile(file));
    ASSERT_TRUE(holder.WriteBytes("keep", 4));

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        clsFileIo other;
        _exit(other.OpenFile(file) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child opened a file held by the parent";
    EXPECT_EQ(contents(file), QByteArray("keep"));
    holder.CloseFile();
}

// A music player reading a file, another program writing it: neither takes
// a lock, and the file must neither be cut nor opened. Also for a user
// without privileges, writing into a folder of their own.
TEST_F(ClsFileIoTest, FileThatAnotherProgramHoldsOpenIsRefusedAndKeepsItsBytes)
{
    const QString userDir = path("nobody's");
    ASSERT_TRUE(QDir().mkpath(userDir));
    ASSERT_EQ(::chown(QFile::encodeName(userDir).constData(), nobody().pw_uid, nobody().pw_gid), 0);

    for (const bool unprivileged : {false, true}) {
        for (const int flags : {O_RDONLY, O_WRONLY, O_RDWR}) {
            SCOPED_TRACE(testing::Message() << (unprivileged ? "as nobody" : "as root") << ", flags " << flags);
            const QString file = (unprivileged ? userDir : m_dir) + QString("/held %1.wav").arg(flags);
            QFile::remove(file);
            ASSERT_EQ(runAs(unprivileged, [&] {
                          clsFileIo io;
                          return io.OpenFile(file) && io.WriteBytes("keep", 4) && io.CloseFile() ? 0 : 1;
                      }),
                      0);

            OtherOpener other(file, flags);
            ASSERT_TRUE(other.isOpen());
            EXPECT_EQ(runAs(unprivileged,
                            [&] {
                                clsFileIo io;
                                errno = 0;
                                if (io.OpenFile(file))
                                    return 1;
                                return errno == EWOULDBLOCK && io.fileName().isEmpty() ? 0 : 2;
                            }),
                      0);
            EXPECT_EQ(contents(file), QByteArray("keep"));

            // Once the other program lets go, the file is ours again.
            other.release();
            EXPECT_EQ(runAs(unprivileged,
                            [&] {
                                clsFileIo io;
                                return io.OpenFile(file) && io.WriteBytes("new", 3) && io.CloseFile() ? 0 : 1;
                            }),
                      0);
            EXPECT_EQ(contents(file), QByteArray("new"));
        }
    }
}

// A track replaces the name in its folder and never writes through it: the
// file a link points to, or the other names of a file, keep their bytes,
// and nothing is made outside the folder. The same for a user without
// privileges in a folder of their own.
TEST_F(ClsFileIoTest, NameIsReplacedNeverAFileBehindIt)
{
    const QString userDir = path("nobody's");
    ASSERT_TRUE(QDir().mkpath(userDir));
    ASSERT_EQ(::chown(QFile::encodeName(userDir).constData(), nobody().pw_uid, nobody().pw_gid), 0);
    enum class Kind { Link, DanglingLink, HardLink };
    for (const bool unprivileged : {false, true}) {
        for (const Kind kind : {Kind::Link, Kind::DanglingLink, Kind::HardLink}) {
            SCOPED_TRACE(testing::Message() << (unprivileged ? "as nobody" : "as root") << ", kind "
                                            << static_cast<int>(kind));
            const QString dir = unprivileged ? userDir : m_dir;
            const QString file = dir + "/Track 01.wav";
            const QString elsewhere = dir + QString("/elsewhere %1").arg(static_cast<int>(kind));
            QFile::remove(file);
            QFile::remove(elsewhere);
            const QByteArray name = QFile::encodeName(file);
            const QByteArray target = QFile::encodeName(elsewhere);
            if (kind != Kind::DanglingLink) {
                put(elsewhere, "the user's own");
                ASSERT_EQ(::chown(target.constData(), nobody().pw_uid, nobody().pw_gid), 0);
            }
            if (kind == Kind::HardLink)
                ASSERT_EQ(::link(target.constData(), name.constData()), 0);
            else
                ASSERT_EQ(::symlink(target.constData(), name.constData()), 0);

            EXPECT_EQ(runAs(unprivileged,
                            [&] {
                                clsFileIo io;
                                return io.OpenFile(file) && io.WriteBytes("track", 5) && io.CloseFile() ? 0 : 1;
                            }),
                      0);
            struct stat st{};
            ASSERT_EQ(::lstat(name.constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(contents(file), QByteArray("track"));
            if (kind == Kind::DanglingLink)
                EXPECT_FALSE(QFile::exists(elsewhere));
            else
                EXPECT_EQ(contents(elsewhere), QByteArray("the user's own"));
        }
    }
}

// Anything under the name that is not a regular file is refused at once,
// without being opened: a pipe nobody reads would block the first write for
// good, and a device or socket is no place for a track.
TEST_F(ClsFileIoTest, NameThatIsNoRegularFileIsRefusedWithoutBlocking)
{
    const QByteArray fifo = QFile::encodeName(path("pipe.wav"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0666), 0);
    ASSERT_TRUE(QDir().mkpath(path("folder.wav")));
    const QByteArray device = QFile::encodeName(path("device.wav"));
    const bool haveDevice = ::mknod(device.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    struct Case {
        const char *name;
        int error;
    };
    for (const bool unprivileged : {false, true}) {
        for (const Case c : {Case{"pipe.wav", EINVAL}, Case{"folder.wav", EISDIR}, Case{"device.wav", EINVAL}}) {
            if (!haveDevice && std::string(c.name) == "device.wav")
                continue;
            SCOPED_TRACE(testing::Message() << (unprivileged ? "as nobody " : "as root ") << c.name);
            EXPECT_EQ(runAs(unprivileged,
                            [&] {
                                clsFileIo io;
                                errno = 0;
                                if (io.OpenFile(path(c.name)))
                                    return 1;
                                return errno == c.error ? 0 : 100 + errno;
                            }),
                      0);
        }
    }
    struct stat st{};
    ASSERT_EQ(::lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Without leases (a network file system, a file of another owner) or locks,
// files open all the same; where locks remain, our own writers still keep
// each other out.
TEST_F(ClsFileIoTest, FileSystemWithoutLeasesOrLocksStillOpensFiles)
{
    struct Case {
        int leaseErrno;
        int lockErrno;
    };
    for (const Case c : {Case{EINVAL, 0}, Case{EACCES, 0}, Case{0, ENOLCK}, Case{EINVAL, ENOLCK}}) {
        SCOPED_TRACE(testing::Message() << "lease " << c.leaseErrno << ", lock " << c.lockErrno);
        fileiofaults::faults().leaseErrno = c.leaseErrno;
        fileiofaults::faults().lockErrno = c.lockErrno;
        const QString file = path(QString("plain %1 %2.wav").arg(c.leaseErrno).arg(c.lockErrno));
        put(file, "old contents");
        clsFileIo io;
        ASSERT_TRUE(io.OpenFile(file));
        EXPECT_TRUE(io.WriteBytes("new", 3));
        if (c.lockErrno == 0) {
            clsFileIo second;
            EXPECT_FALSE(second.OpenFile(file));
        }
        io.CloseFile();
        EXPECT_EQ(contents(file), QByteArray("new"));

        clsFileIo fresh;
        EXPECT_TRUE(fresh.OpenFile(path("new file.wav")));
        fresh.CloseFile();
        QFile::remove(path("new file.wav"));
    }
}

// Write-back errors of a failing disc or a network share reach the caller:
// a flush answers false, a close answers true with the error in errno.
TEST_F(ClsFileIoTest, FlushAndCloseErrorsReachTheCaller)
{
    for (const int error : {EIO, ENOSPC}) {
        SCOPED_TRACE(error);
        clsFileIo io;
        ASSERT_TRUE(io.OpenFile(path("late errors.wav")));
        fileiofaults::faults().flushErrno = error;
        fileiofaults::faults().closeErrno = error;
        errno = 0;
        EXPECT_FALSE(io.FlushBuffers());
        EXPECT_EQ(errno, error);
        errno = 0;
        EXPECT_TRUE(io.CloseFile());
        EXPECT_EQ(errno, error);
        fileiofaults::faults() = {};
        clsFileIo again; // the close was made all the same
        EXPECT_TRUE(again.OpenFile(path("late errors.wav")));
        again.CloseFile();
    }
}

TEST_F(ClsFileIoTest, WriteToFullDiscFails)
{
    clsFileIo io;
    ASSERT_TRUE(io.OpenFile(path("full.wav")));
    fileiofaults::faults().bytesUntilFull = 0;
    const std::vector<char> block(2352, 'a');
    EXPECT_FALSE(io.WriteBytes(block.data(), static_cast<int32_t>(block.size())));
    EXPECT_FALSE(io.writeWavHeader(2352));
    io.CloseFile();
}

TEST_F(ClsFileIoTest, HeaderFieldsForZeroAndOneFrame)
{
    struct Case {
        int32_t length;
        uint32_t riffSize;
    };
    for (const Case c : {Case{0, 36}, Case{2352, 2388}}) {
        SCOPED_TRACE(c.length);
        const QString file = path(QString("header%1.wav").arg(c.length));
        clsFileIo io;
        ASSERT_TRUE(io.OpenFile(file));
        ASSERT_TRUE(io.writeWavHeader(c.length));
        io.CloseFile();

        const QByteArray h = contents(file);
        ASSERT_EQ(h.size(), 44);
        EXPECT_EQ(h.mid(0, 4), "RIFF");
        EXPECT_EQ(le32(h, 4), c.riffSize);
        EXPECT_EQ(h.mid(8, 8), "WAVEfmt ");
        const QByteArray fmt("\x10\0\0\0\x01\0\x02\0\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0", 20);
        EXPECT_EQ(h.mid(16, 20).toHex(), fmt.toHex());
        EXPECT_EQ(h.mid(36, 4), "data");
        EXPECT_EQ(le32(h, 40), static_cast<uint32_t>(c.length));
    }
}

TEST_F(ClsFileIoTest, HeaderReadsBackThroughAnIndependentWavReader)
{
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";

    // Header for one frame, followed by exactly that frame.
    const QString file = path("one frame.wav");
    clsFileIo io;
    ASSERT_TRUE(io.OpenFile(file));
    ASSERT_TRUE(io.writeWavHeader(2352));
    const std::vector<char> frame(2352, '\x11');
    ASSERT_TRUE(io.WriteBytes(frame.data(), 2352));
    io.CloseFile();

    const QString empty = path("empty.wav");
    clsFileIo io0;
    ASSERT_TRUE(io0.OpenFile(empty));
    ASSERT_TRUE(io0.writeWavHeader(0));
    io0.CloseFile();

    QProcess p;
    p.start(python, {"-c",
                     "import sys, wave\n"
                     "for name in sys.argv[1:]:\n"
                     "    w = wave.open(name, 'rb')\n"
                     "    print(w.getnchannels(), w.getsampwidth(), w.getframerate(),"
                     " w.getnframes(), w.getcomptype())\n",
                     file, empty});
    ASSERT_TRUE(p.waitForFinished(-1));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              QString("2 2 44100 588 NONE\n2 2 44100 0 NONE\n"));
}

TEST_F(ClsFileIoTest, HeaderLengthBoundRaisesOverflowBeforeWriting)
{
    const QString file = path("bound.wav");
    clsFileIo io;
    ASSERT_TRUE(io.OpenFile(file));

    for (const int32_t tooLong : {clsFileIo::MaxWavDataLength + 1, INT32_MAX, -1}) {
        SCOPED_TRACE(tooLong);
        try {
            io.writeWavHeader(tooLong);
            ADD_FAILURE() << "no error report";
        } catch (const ErrorReport &e) {
            EXPECT_EQ(e.number(), ErrorNumber::Overflow);
        }
        EXPECT_EQ(QFile(file).size(), 0);
    }

    ASSERT_TRUE(io.writeWavHeader(clsFileIo::MaxWavDataLength));
    io.CloseFile();
    const QByteArray h = contents(file);
    ASSERT_EQ(h.size(), 44);
    EXPECT_EQ(le32(h, 4), 2147483639u);
    EXPECT_EQ(le32(h, 40), 2147483603u);
}

} // namespace

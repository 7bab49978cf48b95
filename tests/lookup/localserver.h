// A stand-in for the AccurateRip database: an HTTP server on 127.0.0.1 at a
// port of its own that answers GET requests from a table of paths, and can
// instead hang up at once or never answer, for the lookup's failures. It
// runs in the test's own event loop. Also the answers it serves, among them
// the database's entry for the fake CD drive's disc.
#pragma once

#include "checksum/accuraterip.h"
#include "checksum/discid.h"
#include "lookup/answer.h"
#include "lookup/verdict.h"
#include "support/fakedrive.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

// The one application of a lookup test program, made on first use.
inline void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "tavrel_lookup_test";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// Runs a lookup that start() begins to its one answer (signal finished);
// the lookup's own time limit comes first, and a fault that keeps the
// answer away fails the test instead of hanging it.
template <typename Answer, typename Lookup, typename Start>
Answer awaitAnswer(Lookup &lookup, void (Lookup::*finished)(const Answer &), int timeLimitMs, Start start)
{
    std::optional<Answer> answer;
    QEventLoop loop;
    start();
    QObject::connect(&lookup, finished, &loop, [&](const Answer &a) {
        answer = a;
        loop.quit();
    });
    QTimer::singleShot(timeLimitMs + 5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(answer.has_value()) << "finished() never came";
    EXPECT_FALSE(lookup.running());
    return answer.value_or(Answer{});
}

class LocalServer {
public:
    enum class Mode { Answer, HangUp, Silent };

    LocalServer()
    {
        ensureCoreApplication();
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1/accuraterip").arg(m_server.serverPort()); }

    // Paths not served answer 404.
    void serve(const QString &path, const QByteArray &body, int status = 200) { m_answers[path] = {status, body}; }
    void setMode(Mode mode) { m_mode = mode; }

    const QStringList &requests() const { return m_requests; }
    // Each request's line and headers, as the client sent them.
    const QList<QByteArray> &heads() const { return m_heads; }
    int connections() const { return m_connections; }

private:
    struct Answer {
        int status;
        QByteArray body;
    };

    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            if (m_mode == Mode::HangUp) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket *socket)
    {
        QByteArray &request = m_pending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
        const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
        m_heads << request.left(request.indexOf("\r\n\r\n"));
        m_pending.remove(socket);
        m_requests << path;
        if (m_mode == Mode::Silent)
            return;
        const Answer a = m_answers.value(path, Answer{404, QByteArray("not found")});
        const char *phrase = a.status == 200 ? "OK" : a.status == 404 ? "Not Found" : "Internal Server Error";
        socket->write(QStringLiteral("HTTP/1.1 %1 %2\r\nContent-Type: application/octet-stream\r\n"
                                     "Content-Length: %3\r\nConnection: close\r\n\r\n")
                          .arg(a.status)
                          .arg(QLatin1String(phrase))
                          .arg(a.body.size())
                          .toLatin1());
        socket->write(a.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QMap<QString, Answer> m_answers;
    QMap<QTcpSocket *, QByteArray> m_pending;
    QStringList m_requests;
    QList<QByteArray> m_heads;
    Mode m_mode = Mode::Answer;
    int m_connections = 0;
};

// A database answer as the service writes it.
inline void appendLe32(QByteArray &out, uint32_t v)
{
    for (int b = 0; b < 4; ++b)
        out += char(uint8_t(v >> (8 * b)));
}

inline QByteArray answerBytes(const std::vector<Pressing> &pressings)
{
    QByteArray out;
    for (const Pressing &p : pressings) {
        out += char(uint8_t(p.tracks.size()));
        appendLe32(out, p.id1);
        appendLe32(out, p.id2);
        appendLe32(out, p.freedb);
        for (const PressingTrack &t : p.tracks) {
            out += char(t.confidence);
            appendLe32(out, t.checksum);
            appendLe32(out, t.frame450);
        }
    }
    return out;
}

inline Pressing pressingOf(const DiscIds &ids, const std::vector<PressingTrack> &tracks)
{
    return Pressing{ids.id1, ids.id2, ids.freedb, tracks};
}

// The table of contents of the fake drive's disc (support/fakedrive.h).
inline DiscToc tocOf(const fakedrive::Disc &d)
{
    DiscToc toc;
    for (const fakedrive::Track &t : d.tracks)
        toc.tracks.push_back({t.start, !t.data});
    toc.leadOut = d.leadOut();
    return toc;
}

// The database's one pressing of the fake drive's disc of one session, as
// a drive that reads it exactly rips it: each track's v2 sum at confidence
// 5; the tracks (from 1) in wrong get a sum that no reading gives, those in
// unrated confidence 0.
inline Pressing pressingOf(const fakedrive::Disc &d, const std::set<int> &wrong = {}, const std::set<int> &unrated = {})
{
    const DiscToc toc = tocOf(d);
    std::vector<PressingTrack> tracks;
    for (size_t i = 0; i < toc.tracks.size(); ++i) {
        const int32_t start = toc.tracks[i].start;
        const int32_t end = i + 1 < toc.tracks.size() ? toc.tracks[i + 1].start : toc.leadOut;
        TrackChecksums sums(trackPlace(toc, i, int64_t{end - start} * 588));
        const std::vector<uint8_t> bytes = fakedrive::audioBytes(start, end);
        sums.add(bytes.data(), bytes.size());
        const int n = static_cast<int>(i) + 1;
        tracks.push_back({static_cast<uint8_t>(unrated.count(n) ? 0 : 5), sums.sums().v2 + (wrong.count(n) ? 1u : 0u), 0});
    }
    return pressingOf(discIds(toc), tracks);
}

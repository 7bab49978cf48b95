// What the lookups share: whether they may go out and where to, as the
// settings store and the environment say, and one GET over Qt Network,
// asynchronous, within a time limit from the request to the whole answer,
// and given up past a size bound. With a lookup off nothing is sent.
#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

struct LookupPlace {
    bool enabled = true;
    QString address;
};

// From the store of "My own Program", group "Startup options": offKey set
// to "off" (in any case) turns the lookup off, addressKey gives the address
// (defaultAddress when empty). The environment wins: TAVREL_LOOKUPS=off
// turns every lookup off, and addressVariable gives the address.
LookupPlace lookupPlace(const char *offKey, const char *addressKey, const char *addressVariable,
                        const char *defaultAddress);

struct FetchResult {
    enum class Outcome { Answered, TimedOut, TooLarge, Failed };
    Outcome outcome = Outcome::Failed;
    int status = 0;       // the HTTP status; 0 when no answer came
    QString reasonPhrase; // the status line's words
    QString errorText;    // Failed without an HTTP status: why, as Qt words it
    QByteArray body;      // Answered
};

// Why a fetch gave no answer to read, in the words of a lookup's reason;
// nothing for an answer of status 200 or 404, which the lookup reads
// itself. A too large answer came but cannot be the service's (malformed);
// every other trouble means the service was not reached. answerer names
// who answered with an HTTP error ("the database").
struct FetchTrouble {
    QString reason;
    bool malformed = false;
};
std::optional<FetchTrouble> fetchTrouble(const FetchResult &result, int timeLimitMs, qint64 maxBytes,
                                         const QString &answerer);

// One GET at a time. done() comes once for each get(), from the event loop;
// destroying the fetch aborts a request still running, without done().
// Redirections are not followed: another host's answer is not the
// service's. The request names no language of the user's.
class WebFetch : public QObject {
    Q_OBJECT
public:
    explicit WebFetch(QObject *parent = nullptr);
    ~WebFetch() override;

    void get(QNetworkRequest request, int timeLimitMs, qint64 maxBytes);

signals:
    void done(const FetchResult &result);

private:
    void replyDone();

    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_timedOut = false;
    bool m_tooLarge = false;
};

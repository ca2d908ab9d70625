#pragma once
// One connection to an IMAP server, used in a blocking style: every call sends its command and
// waits for the answer, without an event loop. The socket belongs to the thread that connects, so
// each thread that works on a store has a connection of its own.
//
// Credentials travel only inside TLS: imaps:// speaks TLS from the start, imap:// must upgrade
// with STARTTLS and is refused when the server does not offer it. The server's certificate is
// checked against the system's certificate authorities, or against those of the CA file alone,
// and its name is sent in the handshake. No wait lasts longer than the timeout without a byte
// from the server.
//
// Reading never changes a message (BODY.PEEK[]); messages are removed only by UID (UID EXPUNGE,
// which needs UIDPLUS), never by a bare EXPUNGE that would also remove what other clients flagged.
//
// Every failure throws MailError with a text that names the server (host:port) and what it
// answered. After a lost connection, a timeout or an answer that is not IMAP the connection is
// closed (isConnected() is false) and may be opened again with connect(); after a refusal (NO,
// BAD) it stays usable.
#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "platform/mail/imap/ImapResponse.h"

class QSslSocket;

namespace mv::mail::imap {

struct ServerConfig {
    QString url;     // imaps://host[:993] or imap://host[:143]
    QString caFile;  // when set, its certificate authorities alone are trusted
    int timeoutSeconds = 120;
};

struct Folder {
    QString name;          // decoded, its parents and separators included ("Lists/Requests")
    QChar separator;       // null for a server without a hierarchy
    QByteArrayList flags;  // as the server gave them: \Noselect, \HasChildren, \Sent, ...
    bool hasFlag(const char* flag) const;
    bool selectable() const { return !hasFlag("\\Noselect") && !hasFlag("\\NonExistent"); }
};

// -1 where the server did not say.
struct FolderStatus {
    qint64 messages = -1, unseen = -1, uidNext = -1, uidValidity = -1;
};

struct Selection {
    quint32 uidValidity = 0;
    quint32 uidNext = 0;  // 0 when the server did not say
    qint64 exists = 0;
    bool readOnly = false;
};

struct FetchedMessage {
    quint32 uid = 0;
    QByteArrayList flags;
    QDateTime internalDate;  // invalid when the server did not say
    qint64 size = -1;
    QByteArray body;
    bool hasFlag(const char* flag) const;
};

// What the server said of an appended message (UIDPLUS); zeros when it did not say.
struct AppendResult {
    quint32 uidValidity = 0;
    quint32 uid = 0;
};

class ImapClient {
public:
    explicit ImapClient(ServerConfig config);
    ~ImapClient();  // closes the connection without a word; logout() says goodbye
    ImapClient(const ImapClient&) = delete;
    ImapClient& operator=(const ImapClient&) = delete;

    // "host:port", as every message names the server.
    QString server() const;
    // Opens the connection: TCP, TLS (STARTTLS for imap://), the greeting and the capabilities.
    void connect();
    bool isConnected() const;
    // LOGIN, or AUTHENTICATE PLAIN when the server offers it.
    void login(const QString& user, const QByteArray& password);
    // AUTHENTICATE XOAUTH2 with an OAuth2 access token.
    void authenticateXoauth2(const QString& user, const QByteArray& token);
    void logout();

    const QByteArrayList& capabilities() const { return capabilities_; }
    bool hasCapability(const char* name) const;
    bool hasUidPlus() const { return hasCapability("UIDPLUS"); }
    bool hasIdle() const { return hasCapability("IDLE"); }

    // The folders whose names match the pattern ("*": all).
    QList<Folder> list(const QString& pattern = QStringLiteral("*"));
    FolderStatus status(const QString& folder);
    Selection select(const QString& folder);
    Selection examine(const QString& folder);  // read-only
    // The UIDs of the selected folder's messages that meet the criteria (an IMAP search key).
    QList<quint32> uidSearch(const QByteArray& criteria = "ALL");
    // Reads the messages with these UIDs, batchSize UIDs per command and a few commands in
    // flight, and hands each to the callback as it arrives (in the server's order). UIDs that
    // no longer exist are left out. The messages stay unread. An exception from the callback
    // closes the connection and goes on up.
    void uidFetch(const QList<quint32>& uids, const std::function<void(FetchedMessage&)>& each,
                  int batchSize = 200);
    // Adds a flag ("\\Seen", "\\Deleted") to the messages, or takes it away.
    void uidStoreFlag(const QList<quint32>& uids, const QByteArray& flag, bool add = true);
    // Removes these messages (flagged \Deleted) and no others. Needs UIDPLUS.
    void uidExpunge(const QList<quint32>& uids);
    // Adds a message (line ends made CR LF) with these flags to the folder.
    AppendResult append(const QString& folder, const QByteArray& message, const QByteArrayList& flags = {});
    // Adds the messages with one command for many where the server offers MULTIAPPEND (all of a
    // command or none of it is added), else one by one.
    void appendAll(const QString& folder, const QList<QByteArray>& messages, const QByteArrayList& flags = {});
    void create(const QString& folder);

    // IDLE on the selected folder: idleStart() enters it, idleWait() gives true when the server
    // reports the folder's message count (a message came or went) within waitMs, false when the
    // time ran out, and idleDone() leaves IDLE (any other command leaves it first). Needs IDLE.
    void idleStart();
    bool idleWait(int waitMs);
    void idleDone();
    // The message count of the selected folder as last reported.
    qint64 exists() const { return exists_; }

private:
    class Command;
    using Handler = std::function<void(const Response&)>;
    Response run(const QString& what, const Command& command, const Handler& untagged = {});
    Response read(const QString& what);
    // The next response within waitMs; nothing when the time ran out.
    std::optional<Response> receive(const QString& what, int waitMs);
    Response readTagged(const QString& what, const QByteArray& tag, const Handler& untagged);
    void noteUntagged(const Response& r);
    void send(const QByteArray& bytes, const QString& what);
    void waitForContinuation(const QString& what, const QByteArray& tag);
    void authenticate(const QString& what, const QByteArray& mechanism, QByteArray initial);
    void afterLogin(const Response& ok);
    void encrypt(const QString& what);
    void requireTls(const QString& what) const;
    void requireConnection() const;
    Selection open(const QString& folder, bool readOnly);
    // The next command's tag; leaves IDLE first.
    QByteArray beginCommand();
    void close();
    [[noreturn]] void fail(const QString& text);
    [[noreturn]] void refused(const QString& what, const Response& r);
    [[noreturn]] void dropped(const QString& what);

    ServerConfig config_;
    QString host_;
    quint16 port_ = 0;
    std::unique_ptr<QSslSocket> socket_;
    ResponseParser parser_;
    QByteArrayList capabilities_;
    QString bye_;  // the server's BYE, for the message when it then closes
    quint64 tags_ = 0;
    QByteArray idleTag_;
    qint64 exists_ = 0;
};

// The UIDs as IMAP sequence sets ("3:7,9"), each covering at most perSet of them.
QList<QByteArray> uidSets(QList<quint32> uids, int perSet);

}  // namespace mv::mail::imap

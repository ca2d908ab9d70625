/*
 * A blocking IMAP client over QSslSocket. Each command is written with a fresh tag, then responses
 * are read from a ResponseParser fed from the socket until the matching tagged answer. Untagged
 * data goes to a per-command handler and is also noted for capabilities, the EXISTS count and BYE
 * text. connect uses implicit TLS for imaps or STARTTLS for imap and will not continue in the
 * clear; passwords and tokens are sent only over TLS. fail() closes the socket before throwing, so
 * later calls see an unconnected client, while refused() throws and keeps the connection.
 */
#include "platform/mail/imap/ImapClient.h"

#include <QDeadlineTimer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/mail/MailError.h"
#include "platform/mail/transport/Transport.h"

namespace mv::mail::imap {

namespace {

// Compared without regard to case, as IMAP flags and capability names are.
bool containsFlag(const QByteArrayList& flags, const char* flag) {
    return std::any_of(flags.begin(), flags.end(),
                       [&](const QByteArray& f) { return f.compare(flag, Qt::CaseInsensitive) == 0; });
}

// A flag or keyword sent in a command: an atom, with a backslash in front for a system flag.
QByteArray flagAtom(const QByteArray& flag) {
    // For "\\Seen" the check starts after the backslash. A lone "\\" or an empty flag has nothing
    // left to check and is refused.
    const qsizetype start = flag.startsWith('\\') ? 1 : 0;
    const bool ok = flag.size() > start && std::all_of(flag.begin() + start, flag.end(), [](char c) {
                        const auto u = static_cast<unsigned char>(c);
                        // Control characters, space, DEL, 8-bit bytes and the listed specials are
                        // refused. That includes any backslash after the first character.
                        return u > 0x20 && u < 0x7F && !std::strchr("(){%*\"\\]", c);
                    });
    if (!ok) throw MailError(QStringLiteral("\"%1\" is not an IMAP flag").arg(QString::fromUtf8(flag)));
    return flag;
}

// "17-Jul-1996 02:44:25 -0700" (the day may start with a space).
QDateTime internalDate(const QByteArray& text) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // trimmed() drops the space in front of a one-digit day, so " 7-Jul-1996 …" splits like
    // "17-Jul-1996 …".
    const QList<QByteArray> parts = text.trimmed().split(' ');
    if (parts.size() != 3 || parts[2].size() != 5) return {};
    const QList<QByteArray> dmy = parts[0].split('-');
    const QList<QByteArray> hms = parts[1].split(':');
    if (dmy.size() != 3 || hms.size() != 3) return {};
    int month = 0;
    while (month < 12 && dmy[1].compare(months[month], Qt::CaseInsensitive) != 0) ++month;
    const QDate date(dmy[2].toInt(), month + 1, dmy[0].toInt());
    const QTime time(hms[0].toInt(), hms[1].toInt(), hms[2].toInt());
    bool zoneOk = false;
    // mid(1) drops the sign: "-0700" gives zone 700.
    const int zone = parts[2].mid(1).toInt(&zoneOk);
    if (month == 12 || !date.isValid() || !time.isValid() || !zoneOk ||
        !(parts[2][0] == '+' || parts[2][0] == '-'))
        return {};
    // 700 gives 7·3600 + 0·60 = 25200 seconds, negated to -25200 for "-0700". "+0530" gives 5·3600
    // + 30·60 = 19800.
    const int offset = (parts[2][0] == '-' ? -1 : 1) * ((zone / 100) * 3600 + (zone % 100) * 60);
    return QDateTime(date, time, QTimeZone(offset));
}

}  // namespace

// A command's text; an argument that cannot be quoted goes as a literal, which the server must
// first invite with a continuation. parts_ alternates text and literal data.
class ImapClient::Command {
public:
    // parts_ always has an odd size: even indexes hold command text and odd indexes hold literal
    // data.
    explicit Command(const QByteArray& verb) : parts_{verb} {}
    // Each part is wiped as the command goes away, since LOGIN puts the password into one of them.
    ~Command() {
        for (QByteArray& p : parts_) wipe(p);  // a password may be among them
    }
    // The atom is appended as given, with no check of its characters.
    Command& atom(const QByteArray& a) {
        parts_.back() += ' ' + a;
        return *this;
    }
    Command& string(const QByteArray& s) {
        // Only 7-bit bytes other than NUL, CR and LF can be quoted; anything else goes as a
        // literal.
        const bool quotable = std::all_of(s.begin(), s.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u > 0 && u < 0x80 && c != '\r' && c != '\n';
        });
        if (!quotable) return literal(s);
        QByteArray q = " \"";
        for (const char c : s) {
            // Inside a quoted string only the quote and the backslash need escaping.
            if (c == '"' || c == '\\') q += '\\';
            q += c;
        }
        parts_.back() += q + '"';
        return *this;
    }
    Command& literal(const QByteArray& data) {
        // Announces the byte count: 300 bytes gives " {300}". The empty part pushed after the data
        // collects any text that follows the literal.
        parts_.back() += " {" + QByteArray::number(data.size()) + '}';
        parts_.push_back(data);
        parts_.push_back(QByteArray());
        return *this;
    }
    const QList<QByteArray>& parts() const { return parts_; }

private:
    QList<QByteArray> parts_;
};

bool Folder::hasFlag(const char* flag) const {
    return containsFlag(flags, flag);
}

bool FetchedMessage::hasFlag(const char* flag) const {
    return containsFlag(flags, flag);
}

// Sorts the UIDs, removes duplicates and 0, then writes sets of at most perSet UIDs each, folding
// consecutive runs into ranges. Example: [5,3,4,9,0,3] with perSet 100 becomes [3,4,5,9], which
// gives the single set "3:5,9". An empty list gives no sets.
QList<QByteArray> uidSets(QList<quint32> uids, int perSet) {
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    uids.removeAll(0);
    QList<QByteArray> sets;
    for (qsizetype from = 0; from < uids.size(); from += perSet) {
        const qsizetype to = qMin(uids.size(), from + qMax(1, perSet));
        QByteArray set;
        for (qsizetype i = from; i < to;) {
            qsizetype j = i;
            while (j + 1 < to && uids[j + 1] == uids[j] + 1) ++j;
            if (!set.isEmpty()) set += ',';
            set += QByteArray::number(uids[i]);
            if (j > i) set += ':' + QByteArray::number(uids[j]);
            i = j + 1;
        }
        sets << set;
    }
    return sets;
}

ImapClient::ImapClient(ServerConfig config) : config_(std::move(config)) {
    const QUrl url(config_.url);
    host_ = url.host();
    // The URL's own port is used when it names one. Otherwise imaps uses 993 and any other scheme
    // 143.
    port_ =
        quint16(url.port(url.scheme().compare(QLatin1String("imaps"), Qt::CaseInsensitive) == 0 ? 993 : 143));
}

ImapClient::~ImapClient() {
    close();
}

QString ImapClient::server() const {
    return host_ + QLatin1Char(':') + QString::number(port_);
}

bool ImapClient::isConnected() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool ImapClient::hasCapability(const char* name) const {
    return containsFlag(capabilities_, name);
}

void ImapClient::close() {
    if (socket_) socket_->abort();
    socket_.reset();
    // A fresh parser makes sure bytes left from the old connection are never read as answers on
    // the next one.
    parser_ = ResponseParser();
    // Clearing the tag keeps beginCommand from sending DONE on a connection that is not idling.
    idleTag_.clear();
}

void ImapClient::fail(const QString& text) {
    close();
    throw MailError(text);
}

// The connection stays open: the server answered, and the session can still be used.
void ImapClient::refused(const QString& what, const Response& r) {
    throw MailError(QStringLiteral("The IMAP server %1 refused %2: %3").arg(server(), what, r.answer()));
}

void ImapClient::dropped(const QString& what) {
    // bye_ holds the text of an untagged BYE, if one came, so that the error says why the server
    // closed the connection.
    const QString bye = bye_.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(bye_);
    fail(QStringLiteral("The IMAP server %1 closed the connection during %2%3").arg(server(), what, bye));
}

void ImapClient::requireConnection() const {
    if (!socket_) throw MailError(QStringLiteral("The IMAP server %1 is not connected").arg(server()));
}

void ImapClient::requireTls(const QString& what) const {
    requireConnection();
    if (!socket_->isEncrypted())
        throw MailError(
            QStringLiteral("The IMAP server %1 is not connected over TLS; %2 is never sent in the "
                           "clear")
                .arg(server(), what));
}

QByteArray ImapClient::beginCommand() {
    if (!idleTag_.isEmpty()) idleDone();  // a command ends IDLE first
    // Tags run A1, A2, …. The counter is not reset on reconnect, so tags stay unique for the
    // client's lifetime.
    return 'A' + QByteArray::number(++tags_);
}

void ImapClient::connect() {
    close();
    bye_.clear();
    capabilities_.clear();
    const QUrl url(config_.url);
    const QString scheme = url.scheme().toLower();
    // Only imap and imaps are taken, and a URL without a host is refused before any socket is
    // made.
    if ((scheme != QLatin1String("imap") && scheme != QLatin1String("imaps")) || host_.isEmpty())
        throw MailError(
            QStringLiteral("The mail store URL %1 is not imap://host or imaps://host").arg(config_.url));
    if (!QSslSocket::supportsSsl())
        throw MailError(QStringLiteral("TLS is not available for the IMAP server %1").arg(server()));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The peer is verified against host_ (set below) with TLS 1.2 or later, and there is no
    // fallback to an unverified connection.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!config_.caFile.isEmpty()) {
        // That file's CAs alone: the system's certificates are not consulted either.
        const QList<QSslCertificate> cas = QSslCertificate::fromPath(config_.caFile, QSsl::Pem);
        if (cas.isEmpty())
            throw MailError(
                QStringLiteral("The mail profile's CAFile %1 holds no certificate").arg(config_.caFile));
        tls.setCaCertificates(cas);
    }
    socket_ = std::make_unique<QSslSocket>();
    socket_->setSslConfiguration(tls);
    // The certificate name is checked against the URL's host, even for a connection made by
    // address.
    socket_->setPeerVerifyName(host_);
    const bool implicitTls = scheme == QLatin1String("imaps");
    if (implicitTls) {
        socket_->connectToHostEncrypted(host_, port_);
        encrypt(QStringLiteral("the TLS handshake"));
    } else {
        socket_->connectToHost(host_, port_);
        // Plain TCP first; TLS comes with STARTTLS after the greeting.
        if (!socket_->waitForConnected(config_.timeoutSeconds * 1000))
            fail(QStringLiteral("The IMAP server %1 could not be reached: %2")
                     .arg(server(), socket_->errorString()));
    }
    const Response greeting = read(QStringLiteral("the greeting"));
    // Only an untagged OK or PREAUTH greeting is accepted. BYE or anything else closes the socket
    // and is reported as a refusal.
    if (greeting.kind != Response::Kind::Untagged || (greeting.name != "OK" && greeting.name != "PREAUTH")) {
        close();
        refused(QStringLiteral("the connection"), greeting);
    }
    // The greeting may carry a CAPABILITY code, which spares the CAPABILITY command.
    noteUntagged(greeting);
    if (!implicitTls) {
        // Logged in before TLS (PREAUTH) cannot be upgraded any more.
        if (greeting.name == "PREAUTH")
            fail(QStringLiteral(
                     "The IMAP server %1 logs in before TLS; credentials are never sent in the clear")
                     .arg(server()));
        // STARTTLS can be judged only from capabilities, whether from the greeting or asked here.
        if (capabilities_.isEmpty()) run(QStringLiteral("CAPABILITY"), Command("CAPABILITY"));
        if (!hasCapability("STARTTLS"))
            fail(QStringLiteral(
                     "The IMAP server %1 does not offer STARTTLS; credentials are never sent in the "
                     "clear")
                     .arg(server()));
        run(QStringLiteral("STARTTLS"), Command("STARTTLS"));
        // Anything sent after the answer and before the handshake was not protected: refused.
        if (parser_.pending() > 0 || socket_->bytesAvailable() > 0)
            fail(QStringLiteral("The IMAP server %1 sent data before TLS started").arg(server()));
        // The socket switches to TLS on the same connection; encrypt waits for the handshake or
        // fails with the reason.
        socket_->startClientEncryption();
        encrypt(QStringLiteral("STARTTLS"));
        capabilities_.clear();  // what was said in the clear counts no more
    }
    // Asked again after STARTTLS, or on imaps when the greeting carried no capabilities.
    if (capabilities_.isEmpty()) run(QStringLiteral("CAPABILITY"), Command("CAPABILITY"));
}

void ImapClient::encrypt(const QString& what) {
    // On failure the reason is picked in order: certificate errors first, then a timeout, then any
    // other socket error.
    if (socket_->waitForEncrypted(config_.timeoutSeconds * 1000)) return;
    QStringList problems;
    for (const QSslError& e : socket_->sslHandshakeErrors()) problems << e.errorString();
    if (!problems.isEmpty())
        fail(QStringLiteral("The IMAP server %1 was refused: its certificate is not trusted (%2)")
                 .arg(server(), problems.join(QStringLiteral("; "))));
    if (socket_->error() == QAbstractSocket::SocketTimeoutError)
        fail(QStringLiteral("The IMAP server %1 did not answer %2 within the timeout of %3 s")
                 .arg(server(), what)
                 .arg(config_.timeoutSeconds));
    fail(QStringLiteral("The IMAP server %1 could not be reached over TLS: %2")
             .arg(server(), socket_->errorString()));
}

// Loops until everything is written. Each wait may take up to the timeout, and a wait that fails
// tells a dropped connection apart from a server that stopped reading.
void ImapClient::send(const QByteArray& bytes, const QString& what) {
    requireConnection();
    socket_->write(bytes);
    while (socket_->bytesToWrite() > 0) {
        if (!socket_->waitForBytesWritten(config_.timeoutSeconds * 1000)) {
            if (socket_->state() != QAbstractSocket::ConnectedState) dropped(what);
            fail(QStringLiteral("The IMAP server %1 did not take %2 within the timeout of %3 s")
                     .arg(server(), what)
                     .arg(config_.timeoutSeconds));
        }
    }
}

Response ImapClient::read(const QString& what) {
    return *receive(what, -1);
}

// With waitMs below 0 the wait is the configured timeout, restarted after each chunk received, and
// expiry throws. With waitMs of 0 or more it is a fixed deadline, and expiry returns nothing.
std::optional<Response> ImapClient::receive(const QString& what, int waitMs) {
    requireConnection();
    // Without a wait of its own, the timeout runs from the last byte received.
    const int timeoutMs = config_.timeoutSeconds * 1000;
    QDeadlineTimer deadline(waitMs < 0 ? timeoutMs : waitMs);
    for (;;) {
        try {
            // A response already in the parser is returned at once, without touching the socket.
            if (std::optional<Response> r = parser_.next()) return r;
        } catch (const ParseError& e) {
            fail(QStringLiteral("The IMAP server %1 gave an answer that is not IMAP during %2: %3")
                     .arg(server(), what, QString::fromUtf8(e.what())));
        }
        // bytesAvailable is checked again after a failed wait, since data may still have arrived.
        if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(int(deadline.remainingTime())) &&
            socket_->bytesAvailable() == 0) {
            if (socket_->state() != QAbstractSocket::ConnectedState ||
                socket_->error() == QAbstractSocket::RemoteHostClosedError)
                dropped(what);
            // A wait that ended early without a timeout error, with time left, waits again for the
            // rest of the deadline.
            if (!deadline.hasExpired() && socket_->error() != QAbstractSocket::SocketTimeoutError) continue;
            if (waitMs >= 0) return std::nullopt;
            fail(QStringLiteral("The IMAP server %1 did not answer %2 within the timeout of %3 s")
                     .arg(server(), what)
                     .arg(config_.timeoutSeconds));
        }
        parser_.feed(socket_->readAll());
        // Bytes arrived, so the timeout starts over from now.
        if (waitMs < 0) deadline.setRemainingTime(timeoutMs);
    }
}

void ImapClient::noteUntagged(const Response& r) {
    // A CAPABILITY response code (as in an OK) and an untagged CAPABILITY response both replace
    // the whole list.
    if (r.code == "CAPABILITY") {
        capabilities_.clear();
        for (const Value& v : r.codeArgs) capabilities_ << v.text;
    }
    if (r.name == "CAPABILITY") {
        capabilities_.clear();
        for (const Value& v : r.data) capabilities_ << v.text;
    } else if (r.name == "EXISTS") {
        exists_ = r.number;
    } else if (r.name == "EXPUNGE" && exists_ > 0) {
        --exists_;
    } else if (r.name == "BYE") {
        bye_ = r.answer();
    }
}

// Reads until the tagged answer for tag. Untagged responses are noted and handed to the handler in
// the order they arrive, and a tag that does not match closes the connection.
Response ImapClient::readTagged(const QString& what, const QByteArray& tag, const Handler& untagged) {
    for (;;) {
        const Response r = read(what);
        if (r.kind == Response::Kind::Tagged) {
            if (r.tag != tag)
                fail(QStringLiteral("The IMAP server %1 answered a command it was not given").arg(server()));
            if (r.code == "CAPABILITY") noteUntagged(r);
            return r;
        }
        if (r.kind == Response::Kind::Continuation)
            fail(QStringLiteral("The IMAP server %1 asked for more during %2").arg(server(), what));
        noteUntagged(r);
        if (untagged) untagged(r);
    }
}

void ImapClient::waitForContinuation(const QString& what, const QByteArray& tag) {
    for (;;) {
        const Response r = read(what);
        if (r.kind == Response::Kind::Continuation) return;
        if (r.kind == Response::Kind::Tagged) {
            // A tagged OK here means the command ended without the data it announced, which is
            // treated as an answer to a command that was not given. A tagged NO or BAD for this
            // tag is a refusal.
            if (r.tag != tag || r.ok())
                fail(QStringLiteral("The IMAP server %1 answered a command it was not given").arg(server()));
            refused(what, r);
        }
        noteUntagged(r);
    }
}

// For example, LOGIN with a non-ASCII password gives the parts ["LOGIN \"ann\" {5}", data, ""].
// Part 0 goes as "A7 LOGIN \"ann\" {5}" plus CRLF, and the client waits for the continuation. The
// data part then goes raw, and the empty last part sends only the closing CRLF.
Response ImapClient::run(const QString& what, const Command& command, const Handler& untagged) {
    const QByteArray tag = beginCommand();
    const QList<QByteArray>& parts = command.parts();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool literalFollows = i % 2 == 0 && i + 1 < parts.size();
        QByteArray out = i == 0 ? tag + ' ' + parts[0] : parts[i];
        // A server with LITERAL+ (or LITERAL- for a small one) takes a literal without inviting it.
        const bool unasked = literalFollows && (hasCapability("LITERAL+") ||
                                                (hasCapability("LITERAL-") && parts[i + 1].size() <= 4096));
        // The '+' goes just before the closing brace, so "{5}" becomes "{5+}".
        if (unasked) out.insert(out.size() - 1, '+');
        if (literalFollows || i + 1 == parts.size()) out += "\r\n";
        send(out, what);
        if (literalFollows && !unasked) waitForContinuation(what, tag);
    }
    const Response r = readTagged(what, tag, untagged);
    if (!r.ok()) refused(what, r);
    return r;
}

void ImapClient::afterLogin(const Response& ok) {
    // Sign-in may change what the server offers, so capabilities are asked again unless the tagged
    // OK already carried them.
    if (ok.code != "CAPABILITY") run(QStringLiteral("CAPABILITY"), Command("CAPABILITY"));
}

void ImapClient::login(const QString& user, const QByteArray& password) {
    requireTls(QStringLiteral("a password"));
    if (hasCapability("AUTH=PLAIN")) {
        // SASL PLAIN with an empty authorization identity: NUL, user, NUL, password.
        authenticate(QStringLiteral("AUTHENTICATE PLAIN"), "PLAIN", '\0' + user.toUtf8() + '\0' + password);
        return;
    }
    // LOGIN is tried only when PLAIN is not offered and LOGINDISABLED is not announced.
    if (hasCapability("LOGINDISABLED"))
        fail(QStringLiteral("The IMAP server %1 offers no way to log in with a password").arg(server()));
    Command login("LOGIN");
    login.string(user.toUtf8()).string(password);
    afterLogin(run(QStringLiteral("LOGIN"), login));
}

void ImapClient::authenticateXoauth2(const QString& user, const QByteArray& token) {
    requireTls(QStringLiteral("an access token"));
    if (!hasCapability("AUTH=XOAUTH2"))
        throw MailError(QStringLiteral("The IMAP server %1 does not offer XOAUTH2 sign-in").arg(server()));
    // The XOAUTH2 initial response separates its fields with \x01 and ends with two of them.
    authenticate(QStringLiteral("AUTHENTICATE XOAUTH2"), "XOAUTH2",
                 "user=" + user.toUtf8() + "\x01" + "auth=Bearer " + token + "\x01\x01");
}

void ImapClient::authenticate(const QString& what, const QByteArray& mechanism, QByteArray initial) {
    // authenticate wipes its own copy of the credentials, and the encoded form is wiped once sent.
    QByteArray response = initial.toBase64();
    wipe(initial);
    const QByteArray tag = beginCommand();
    QByteArray line = tag + " AUTHENTICATE " + mechanism;
    // With SASL-IR the initial response goes on the command line, which saves a round trip.
    if (hasCapability("SASL-IR")) {
        line += ' ' + response + "\r\n";
        send(line, what);
    } else {
        send(line + "\r\n", what);
        waitForContinuation(what, tag);
        line = response + "\r\n";
        send(line, what);
    }
    wipe(line);
    wipe(response);
    for (;;) {
        const Response r = read(what);
        if (r.kind == Response::Kind::Continuation) {
            // An empty line answers the challenge, so the server ends the exchange with its tagged
            // NO.
            send("\r\n", what);  // a challenge after the credentials says why they failed: done
            continue;
        }
        if (r.kind != Response::Kind::Tagged) {
            noteUntagged(r);
            continue;
        }
        if (r.tag != tag)
            fail(QStringLiteral("The IMAP server %1 answered a command it was not given").arg(server()));
        if (!r.ok()) refused(what, r);
        if (r.code == "CAPABILITY") noteUntagged(r);
        afterLogin(r);
        return;
    }
}

void ImapClient::logout() {
    // Does nothing on an unconnected client. Otherwise the socket is closed whatever the server
    // answers.
    if (!isConnected()) return;
    try {
        run(QStringLiteral("LOGOUT"), Command("LOGOUT"));
    } catch (const MailError&) {
        // Gone already: nothing is lost.
    }
    close();
}

QList<Folder> ImapClient::list(const QString& pattern) {
    QList<Folder> out;
    Command c("LIST");
    // An empty reference name, so the pattern is taken as it is.
    c.string("").string(folderToWire(pattern));
    run(QStringLiteral("LIST"), c, [&](const Response& r) {
        if (r.name != "LIST" || r.data.size() < 3 || !r.data[0].isList()) return;
        Folder f;
        for (const Value& flag : r.data[0].items) f.flags << flag.text;
        // The separator is set only from a one-character answer; NIL leaves the Folder's default.
        if (!r.data[1].isNil() && r.data[1].text.size() == 1) f.separator = QLatin1Char(r.data[1].text[0]);
        // The inbox is always named "INBOX", whatever case the server gives it.
        f.name = r.data[2].text.compare("INBOX", Qt::CaseInsensitive) == 0 ? QStringLiteral("INBOX")
                                                                           : folderFromWire(r.data[2].text);
        out << f;
    });
    return out;
}

FolderStatus ImapClient::status(const QString& folder) {
    FolderStatus s;
    Command c("STATUS");
    c.string(folderToWire(folder)).atom("(MESSAGES UNSEEN UIDNEXT UIDVALIDITY)");
    run(QStringLiteral("STATUS %1").arg(folder), c, [&](const Response& r) {
        if (r.name != "STATUS" || r.data.size() < 2 || !r.data[1].isList()) return;
        const std::vector<Value>& items = r.data[1].items;
        // The items come as name-value pairs; an odd trailing item is skipped.
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
            const qint64 n = items[i + 1].number();
            if (items[i].is("MESSAGES")) s.messages = n;
            if (items[i].is("UNSEEN")) s.unseen = n;
            if (items[i].is("UIDNEXT")) s.uidNext = n;
            if (items[i].is("UIDVALIDITY")) s.uidValidity = n;
        }
    });
    return s;
}

Selection ImapClient::select(const QString& folder) {
    return open(folder, false);
}

Selection ImapClient::examine(const QString& folder) {
    return open(folder, true);
}

Selection ImapClient::open(const QString& folder, bool readOnly) {
    Selection s;
    // Reset so that the count comes only from this folder's EXISTS and not from an earlier one.
    exists_ = 0;
    Command c(readOnly ? "EXAMINE" : "SELECT");
    c.string(folderToWire(folder));
    const QString what = (readOnly ? QStringLiteral("EXAMINE %1") : QStringLiteral("SELECT %1")).arg(folder);
    const Response ok = run(what, c, [&](const Response& r) {
        if (r.codeArgs.empty()) return;
        const qint64 n = r.codeArgs[0].number();
        // A UIDVALIDITY or UIDNEXT of 0 leaves the Selection's field as it was.
        if (r.code == "UIDVALIDITY" && n > 0) s.uidValidity = quint32(n);
        if (r.code == "UIDNEXT" && n > 0) s.uidNext = quint32(n);
    });
    s.exists = exists_;
    // The server's READ-ONLY code decides readOnly, not which command was sent.
    s.readOnly = ok.code == "READ-ONLY";
    return s;
}

QList<quint32> ImapClient::uidSearch(const QByteArray& criteria) {
    QList<quint32> uids;
    run(QStringLiteral("UID SEARCH"), Command("UID SEARCH").atom(criteria), [&](const Response& r) {
        if (r.name != "SEARCH") return;
        for (const Value& v : r.data)
            if (v.number() > 0 && v.number() <= 0xFFFFFFFF) uids << quint32(v.number());
    });
    return uids;
}

void ImapClient::uidFetch(const QList<quint32>& uids, const std::function<void(FetchedMessage&)>& each,
                          int batchSize) {
    const QList<QByteArray> sets = uidSets(uids, batchSize);
    const QString what = QStringLiteral("UID FETCH");
    // Up to four UID FETCH commands are sent before their answers are read. Tags are answered in
    // the order sent, so the oldest tag is always the one expected next.
    constexpr size_t inFlightMax = 4;
    std::deque<QByteArray> inFlight;
    qsizetype next = 0;
    std::optional<Response> refusal;
    try {
        while (next < sets.size() || !inFlight.empty()) {
            // After a refusal no new set is sent, but the commands already sent are still read to
            // their tagged answers.
            while (next < sets.size() && inFlight.size() < inFlightMax && !refusal) {
                inFlight.push_back(beginCommand());
                send(inFlight.back() + " UID FETCH " + sets[next++] +
                         " (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[])\r\n",
                     what);
            }
            if (inFlight.empty()) break;
            const Response r = read(what);
            if (r.kind == Response::Kind::Tagged) {
                // Answers out of order close the connection, since the pipeline could no longer be
                // followed.
                if (r.tag != inFlight.front())
                    fail(QStringLiteral("The IMAP server %1 answered a command it was not given")
                             .arg(server()));
                inFlight.pop_front();
                // Only the first refusal is kept. It is thrown after every command in flight has
                // been answered, so the connection is left in step.
                if (!r.ok() && !refusal) refusal = r;
                continue;
            }
            if (r.kind == Response::Kind::Continuation)
                fail(QStringLiteral("The IMAP server %1 asked for more during %2").arg(server(), what));
            if (r.name != "FETCH" || r.data.empty() || !r.data[0].isList()) {
                noteUntagged(r);
                continue;
            }
            FetchedMessage m;
            bool hasBody = false;
            const std::vector<Value>& items = r.data[0].items;
            // The FETCH items come as name-value pairs.
            for (size_t i = 0; i + 1 < items.size(); i += 2) {
                const Value& key = items[i];
                const Value& value = items[i + 1];
                if (key.is("UID") && value.number() > 0 && value.number() <= 0xFFFFFFFF) {
                    m.uid = quint32(value.number());
                } else if (key.is("FLAGS")) {
                    for (const Value& f : value.items) m.flags << f.text;
                } else if (key.is("INTERNALDATE")) {
                    m.internalDate = internalDate(value.text);
                } else if (key.is("RFC822.SIZE")) {
                    m.size = value.number();
                } else if (key.is("BODY[]")) {
                    m.body = value.text;
                    hasBody = true;
                }
            }
            // A FETCH without the body tells of another client's change of flags.
            if (hasBody && m.uid != 0) each(m);
        }
    } catch (...) {
        close();  // commands may still be in flight: the connection's state is unknown
        throw;
    }
    // Thrown after the loop, once the sets read before the refusal have already gone to each.
    if (refusal) refused(what, *refusal);
}

void ImapClient::uidStoreFlag(const QList<quint32>& uids, const QByteArray& flag, bool add) {
    // The flag is checked before any command is sent.
    const QByteArray atom = flagAtom(flag);
    const QByteArray how = add ? "+FLAGS.SILENT (" : "-FLAGS.SILENT (";
    // Sets of at most 1000 UIDs, so that command lines stay bounded.
    for (const QByteArray& set : uidSets(uids, 1000))
        run(QStringLiteral("UID STORE"), Command("UID STORE").atom(set).atom(how + atom + ')'));
}

void ImapClient::uidExpunge(const QList<quint32>& uids) {
    // Without UIDPLUS, nothing is sent.
    if (!hasUidPlus())
        throw MailError(
            QStringLiteral("The IMAP server %1 does not offer UIDPLUS: it cannot remove messages one by one")
                .arg(server()));
    for (const QByteArray& set : uidSets(uids, 1000))
        run(QStringLiteral("UID EXPUNGE"), Command("UID EXPUNGE").atom(set));
}

namespace {

// Turns every bare LF into CRLF and leaves existing CRLF as it is: "a\nb\r\nc" becomes
// "a\r\nb\r\nc". A lone CR is left untouched.
QByteArray withCrLf(const QByteArray& message) {
    QByteArray crlf;
    crlf.reserve(message.size() + message.size() / 32);
    for (qsizetype i = 0; i < message.size(); ++i) {
        if (message[i] == '\n' && (i == 0 || message[i - 1] != '\r')) crlf += '\r';
        crlf += message[i];
    }
    return crlf;
}

QByteArray flagList(const QByteArrayList& flags) {
    QByteArrayList atoms;
    for (const QByteArray& f : flags) atoms << flagAtom(f);
    // Gives for example "(\\Seen $Label)"; an empty list gives "()".
    return '(' + atoms.join(' ') + ')';
}

}  // namespace

void ImapClient::appendAll(const QString& folder, const QList<QByteArray>& messages, const QByteArrayList& flags) {
    // Without MULTIAPPEND each message is its own APPEND, and the AppendResult of each is dropped.
    if (!hasCapability("MULTIAPPEND")) {
        for (const QByteArray& m : messages) append(folder, m, flags);
        return;
    }
    // A few dozen a command: one answer (and one sync on the server) for many messages, without
    // holding a long command in memory twice.
    constexpr qsizetype perCommand = 64;
    for (qsizetype from = 0; from < messages.size(); from += perCommand) {
        Command c("APPEND");
        c.string(folderToWire(folder));
        for (qsizetype i = from; i < qMin(messages.size(), from + perCommand); ++i)
            c.atom(flagList(flags)).literal(withCrLf(messages[i]));
        run(QStringLiteral("APPEND %1").arg(folder), c);
    }
}

AppendResult ImapClient::append(const QString& folder, const QByteArray& message,
                                const QByteArrayList& flags) {
    Command c("APPEND");
    c.string(folderToWire(folder)).atom(flagList(flags)).literal(withCrLf(message));
    const Response ok = run(QStringLiteral("APPEND %1").arg(folder), c);
    AppendResult result;
    // The UIDs are taken only from an APPENDUID code with both numbers in range; otherwise the
    // result keeps its defaults.
    if (ok.code == "APPENDUID" && ok.codeArgs.size() == 2 && ok.codeArgs[0].number() > 0 &&
        ok.codeArgs[0].number() <= 0xFFFFFFFF && ok.codeArgs[1].number() > 0 &&
        ok.codeArgs[1].number() <= 0xFFFFFFFF) {
        result.uidValidity = quint32(ok.codeArgs[0].number());
        result.uid = quint32(ok.codeArgs[1].number());
    }
    return result;
}

void ImapClient::create(const QString& folder) {
    Command c("CREATE");
    c.string(folderToWire(folder));
    run(QStringLiteral("CREATE %1").arg(folder), c);
}

void ImapClient::idleStart() {
    if (!hasIdle()) throw MailError(QStringLiteral("The IMAP server %1 does not offer IDLE").arg(server()));
    const QByteArray tag = beginCommand();
    send(tag + " IDLE\r\n", QStringLiteral("IDLE"));
    waitForContinuation(QStringLiteral("IDLE"), tag);
    // The tag is stored only after the continuation, so a refused IDLE leaves the client out of
    // IDLE.
    idleTag_ = tag;
}

bool ImapClient::idleWait(int waitMs) {
    if (idleTag_.isEmpty()) throw MailError(QStringLiteral("IDLE was not started on %1").arg(server()));
    // A negative wait counts as 0, which checks only what has already arrived.
    const QDeadlineTimer deadline(qMax(0, waitMs));
    for (;;) {
        // A wait of 0 or more makes receive return nothing on expiry instead of throwing.
        const std::optional<Response> received =
            receive(QStringLiteral("IDLE"), int(deadline.remainingTime()));
        if (!received) return false;
        const Response& r = *received;
        if (r.kind == Response::Kind::Tagged) {
            // The server ended IDLE of its own accord.
            if (r.tag != idleTag_)
                fail(QStringLiteral("The IMAP server %1 answered a command it was not given").arg(server()));
            // The IDLE is over, so the next command does not send DONE.
            idleTag_.clear();
            if (!r.ok()) refused(QStringLiteral("IDLE"), r);
            return false;
        }
        noteUntagged(r);
        // Only EXISTS ends the wait. Other untagged responses are noted, and the wait goes on
        // within the same deadline.
        if (r.name == "EXISTS") return true;
    }
}

void ImapClient::idleDone() {
    if (idleTag_.isEmpty()) return;
    const QByteArray tag = idleTag_;
    send("DONE\r\n", QStringLiteral("IDLE"));
    // Cleared before the answer is read, so a failure here does not leave a tag that would make a
    // later command send DONE again.
    idleTag_.clear();
    const Response r = readTagged(QStringLiteral("IDLE"), tag, {});
    if (!r.ok()) refused(QStringLiteral("IDLE"), r);
}

}  // namespace mv::mail::imap

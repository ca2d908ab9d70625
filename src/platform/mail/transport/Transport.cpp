#include "platform/mail/transport/Transport.h"

#include <curl/curl.h>

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>
#include <tuple>

#include "platform/Clock.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/imap/ImapStore.h"
#include "platform/mail/maildir/Maildir.h"
#include "platform/mail/MessageBuilder.h"
#include "platform/mail/transport/SendCounts.h"
#include "platform/engine/EngineError.h"

namespace mv::mail {

namespace {

// 421 (service not available) and 454 (temporary failure) ask for the whole message later.
bool isComeBackLater(long code) {
    return code == 421 || code == 454;
}

CURL* newCurl() {
    static const bool globalInit = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)globalInit;
    CURL* c = curl_easy_init();
    if (!c) throw MailError(QStringLiteral("The mail transport could not be started"));
    return c;
}

// The name of a command sent. Lines that follow AUTH are credentials: they only ever count as
// part of AUTH, and nothing else of them is looked at.
QString commandVerb(const QByteArray& line) {
    static const char* const verbs[] = {"EHLO", "HELO", "STARTTLS", "MAIL", "DATA", "QUIT", "RSET", "NOOP"};
    if (!line.startsWith("AUTH"))
        for (const char* v : verbs)
            if (line.startsWith(v)) return QString::fromLatin1(v);
    return QStringLiteral("AUTH");
}

// The secret the User signs in with (a password or an access token): the first line its
// PasswordCommand prints. Empty without a User.
QByteArray secretOf(const TransportConfig& config) {
    if (config.user.isEmpty()) return {};
    if (config.passwordCommand.isEmpty())
        throw MailError(QStringLiteral("The mail profile names a User but no PasswordCommand"));
    return runPasswordCommand(config.passwordCommand);
}

// What every connection to the transport's server is made with: the address and the name given
// in EHLO, the time limits, TLS with checked certificates, and the sign-in. (libcurl copies the
// strings it is given.)
void configureConnection(CURL* c, const TransportConfig& config, const QByteArray& secret) {
    QUrl url(config.url);
    const bool implicitTls = url.scheme().compare(QLatin1String("smtps"), Qt::CaseInsensitive) == 0;
    QString host = QHostInfo::localHostName();
    if (host.isEmpty() || host.contains(QLatin1Char('/'))) host = QStringLiteral("localhost");
    url.setPath(QLatin1Char('/') + host);  // the name given in EHLO
    curl_easy_setopt(c, CURLOPT_URL, url.toEncoded().constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(qMin(config.timeoutSeconds, 60)));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(config.timeoutSeconds));
    // A server that stops answering a command fails the message instead of holding the run.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(config.timeoutSeconds));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Credentials only ever travel inside TLS: STARTTLS is required whenever a user is set.
    const bool needTls = implicitTls || config.requireTls || !config.user.isEmpty();
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(needTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    if (!config.caFile.isEmpty()) {
        // That CA alone: the system's certificate folder is not consulted either.
        curl_easy_setopt(c, CURLOPT_CAINFO, QFile::encodeName(config.caFile).constData());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    if (!config.user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, config.user.toUtf8().constData());
        if (config.auth == Auth::Xoauth2) {
            // The token goes with that mechanism alone, never into a password exchange.
            curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=XOAUTH2");
            curl_easy_setopt(c, CURLOPT_XOAUTH2_BEARER, secret.constData());
        } else {
            curl_easy_setopt(c, CURLOPT_PASSWORD, secret.constData());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// SMTP through libcurl

class SmtpTransport final : public Transport {
public:
    SmtpTransport(const MailProfile& profile) : config_(profile.transport) {
        curl_ = newCurl();
    }
    ~SmtpTransport() override {
        if (curl_) curl_easy_cleanup(curl_);
        wipe(password_);
    }

    SendResult send(const BuiltMessage& message) override;

private:
    struct Exchange {
        const QByteArray* payload = nullptr;
        qsizetype offset = 0;
        bool started = false;
        bool deferred = false;  // a recipient got a 4xx: the message is not sent to anyone
        QString lastCommand;
        QString pendingRcpt;
        QStringList refused, refusedReplies, deferredRcpts;
        long deferredCode = 0;
        bool mailAnswered = false;  // the server replied to MAIL FROM or a later command
        QString lastReply;
    };

    static size_t readPayload(char* buffer, size_t size, size_t count, void* user);
    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* user);

    TransportConfig config_;
    CURL* curl_ = nullptr;
    QByteArray password_;
    bool havePassword_ = false;
};

size_t SmtpTransport::readPayload(char* buffer, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    if (!x->started) {
        x->started = true;
        // DATA was accepted; a recipient put off with a 4xx must not silently miss the message,
        // so the transfer is abandoned before any byte is sent and the whole message fails.
        if (!x->deferredRcpts.isEmpty()) {
            x->deferred = true;
            return CURL_READFUNC_ABORT;
        }
    }
    const qsizetype room = qsizetype(size * count);
    const qsizetype n = qMin(room, x->payload->size() - x->offset);
    if (n <= 0) return 0;
    std::memcpy(buffer, x->payload->constData() + x->offset, size_t(n));
    x->offset += n;
    return size_t(n);
}

int SmtpTransport::debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* x = static_cast<Exchange*>(user);
    if (type == CURLINFO_HEADER_OUT) {
        // Commands. Only RCPT is kept; AUTH lines are never looked at or stored.
        const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
        if (line.startsWith("RCPT TO:")) {
            x->lastCommand = QStringLiteral("RCPT");
            QByteArray addr = line.mid(8).trimmed();
            if (addr.startsWith('<')) addr = addr.mid(1, addr.indexOf('>') - 1);
            x->pendingRcpt = QString::fromUtf8(addr);
        } else {
            x->lastCommand = commandVerb(line);
            x->pendingRcpt.clear();
        }
    } else if (type == CURLINFO_HEADER_IN) {
        const QByteArray text(data, qsizetype(size));
        for (const QByteArray& raw : text.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.size() < 3 || (line.size() > 3 && line.at(3) == '-')) continue;  // continuation
            bool ok = false;
            const int code = line.left(3).toInt(&ok);
            if (!ok) continue;
            if (x->lastCommand != QLatin1String("AUTH")) x->lastReply = QString::fromUtf8(line);
            if (x->lastCommand == QLatin1String("MAIL") || x->lastCommand == QLatin1String("RCPT") ||
                x->lastCommand == QLatin1String("DATA"))
                x->mailAnswered = true;
            if (x->lastCommand == QLatin1String("RCPT") && !x->pendingRcpt.isEmpty()) {
                if (code >= 500) {
                    x->refused.append(x->pendingRcpt);
                    x->refusedReplies.append(QString::fromUtf8(line));
                } else if (code >= 400) {
                    x->deferredRcpts.append(x->pendingRcpt);
                    // 421 and 454 ask for a later try of the whole message; keep them over others.
                    if (x->deferredCode != 421 && x->deferredCode != 454) x->deferredCode = code;
                }
                x->pendingRcpt.clear();
            }
        }
    }
    return 0;
}

SendResult SmtpTransport::send(const BuiltMessage& message) {
    SendResult result;
    if (!havePassword_) {
        try {
            password_ = secretOf(config_);
            havePassword_ = true;
        } catch (const MailError& e) {
            result.error = e.message();
            result.unreachable = true;
            return result;
        }
    }
    const QByteArray payload = message.bytes(BuiltMessage::Newlines::CrLf, false);
    Exchange x;
    x.payload = &payload;

    const QByteArray from = QByteArray("<") + message.envelopeFrom().toUtf8() + '>';
    curl_slist* rcpts = nullptr;
    for (const QString& r : message.recipients())
        rcpts = curl_slist_append(rcpts, ("<" + r.toUtf8() + ">").constData());
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    CURL* c = curl_;
    configureConnection(c, config_, password_);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpts);
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &SmtpTransport::readPayload);
    curl_easy_setopt(c, CURLOPT_READDATA, &x);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(payload.size()));
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &SmtpTransport::debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &x);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);

    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 0L);
    CURLcode rc = curl_easy_perform(c);
    if ((rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING) && !x.started &&
        !x.mailAnswered && x.refused.isEmpty() && x.deferredRcpts.isEmpty()) {
        // The server closed the connection we kept (idle too long, or it restarted) without a
        // word and before any of the message went out: one new connection, the message once more.
        x = Exchange{};
        x.payload = &payload;
        errorBuffer[0] = 0;
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        rc = curl_easy_perform(c);
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 0L);
    }
    curl_slist_free_all(rcpts);
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, nullptr);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    result.curlCode = int(rc);
    result.smtpCode = code;
    result.recipients = message.recipients();
    result.refused = x.refused;
    result.refusedReplies = x.refusedReplies;
    if (rc == CURLE_OK) {
        result.ok = true;
        return result;
    }
    if (x.deferred) {
        result.temporary = true;
        result.smtpCode = x.deferredCode;
        result.later = result.unreachable = isComeBackLater(x.deferredCode);
        result.error = QStringLiteral("The mail server put off %1; the message was not sent")
                           .arg(x.deferredRcpts.join(QStringLiteral(", ")));
        return result;
    }
    QString detail = QString::fromUtf8(errorBuffer).trimmed();
    if (detail.isEmpty()) detail = QString::fromUtf8(curl_easy_strerror(rc));
    if (!x.lastReply.isEmpty()) detail += QStringLiteral(" (server: %1)").arg(x.lastReply);
    result.error = QStringLiteral("The message could not be sent through %1: %2").arg(config_.url, detail);
    if (code >= 400 && code < 500)
        result.temporary = true;
    else if (code == 0 && rc != CURLE_PEER_FAILED_VERIFICATION && rc != CURLE_USE_SSL_FAILED &&
             rc != CURLE_LOGIN_DENIED && rc != CURLE_SSL_CONNECT_ERROR)
        result.temporary = true;  // no reply at all: network trouble
    result.later = isComeBackLater(code);
    // Only a server that answered the envelope judged this message; anything before (no
    // connection, no answer, TLS, the login) or a server gone quiet would meet the next one too.
    result.unreachable = result.later || code == 0 || !x.mailAnswered || rc == CURLE_OPERATION_TIMEDOUT;
    return result;
}

// ---------------------------------------------------------------------------------------------
// A sendmail-compatible program: PROGRAM -i -f FROM -- RCPT...

// What a program such as msmtp wrote about the server: the recipient the server refused (the
// whole message is then not sent) and the server's last reply.
struct ProgramReport {
    QString refusedRecipient;
    QString reply;  // "550 5.1.1 User unknown"
    long code() const { return reply.left(3).toLong(); }
};

ProgramReport readProgramReport(const QString& err) {
    static const QRegularExpression refused(QStringLiteral("recipient address (\\S+) not accepted"));
    static const QRegularExpression reply(QStringLiteral("server message: (\\d{3}\\b.*)$"));
    ProgramReport r;
    bool afterRefusal = false;
    for (const QString& line : err.split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch m = refused.match(line); m.hasMatch()) {
            r.refusedRecipient = m.captured(1);
            afterRefusal = true;
        } else if (const QRegularExpressionMatch m = reply.match(line.trimmed()); m.hasMatch()) {
            r.reply = m.captured(1).trimmed();
            if (!afterRefusal) r.refusedRecipient.clear();
            afterRefusal = false;
        }
    }
    return r;
}

class SendmailTransport final : public Transport {
public:
    explicit SendmailTransport(const MailProfile& profile) : config_(profile.transport) {}
    SendResult send(const BuiltMessage& message) override {
        SendResult result;
        QStringList args = QProcess::splitCommand(config_.program);
        if (args.isEmpty()) {
            result.error = QStringLiteral("The mail profile's Program is empty");
            result.unreachable = true;
            return result;
        }
        const QString program = args.takeFirst();
        const QByteArray input = message.bytes(BuiltMessage::Newlines::Lf, false);
        result.recipients = message.recipients();
        // A program that refuses the whole message for one recipient the server refused, and says
        // which (msmtp, exit status 65), is run again without that recipient: one refused address
        // does not keep the message from the others. Nothing was sent in a refused run.
        QStringList to = message.recipients();
        for (;;) {
            QProcess p;
            p.setProgram(program);
            p.setArguments(args +
                           QStringList{QStringLiteral("-i"), QStringLiteral("-f"), message.envelopeFrom(),
                                       QStringLiteral("--")} +
                           to);
            p.setProcessEnvironment(untranslated());
            p.setProcessChannelMode(QProcess::SeparateChannels);
            p.start();
            if (!p.waitForStarted(30000)) {
                result.error = QStringLiteral("The mail program %1 could not be started: %2")
                                   .arg(program, p.errorString());
                result.temporary = result.unreachable = true;
                return result;
            }
            p.write(input);
            p.closeWriteChannel();
            if (!p.waitForFinished(config_.timeoutSeconds * 1000)) {
                p.kill();
                p.waitForFinished(5000);
                result.error = QStringLiteral("The mail program %1 did not finish").arg(program);
                result.temporary = result.unreachable = true;
                return result;
            }
            if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
                result.ok = true;
                return result;
            }
            const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
            const ProgramReport said = readProgramReport(err);
            const qsizetype refusedAt = to.indexOf(said.refusedRecipient);
            if (p.exitCode() == kDataError && said.code() >= 500 && refusedAt >= 0 && to.size() > 1) {
                result.refused << to.takeAt(refusedAt);
                result.refusedReplies << said.reply;
                continue;
            }
            if (said.code() >= 500 && refusedAt >= 0) {
                result.refused << to.at(refusedAt);
                result.refusedReplies << said.reply;
            }
            result.error =
                QStringLiteral("The mail program %1 failed (exit status %2)%3")
                    .arg(program)
                    .arg(p.exitCode())
                    .arg(err.isEmpty() ? QString()
                                       : QStringLiteral(": ") + err.section(QLatin1Char('\n'), 0, 0));
            result.smtpCode = said.code();
            if (p.exitCode() == kTempFail) {
                // EX_TEMPFAIL: the program could not hand the message over now; later it may.
                result.temporary = result.later = result.unreachable = true;
            } else if (said.code() >= 400) {
                result.temporary = said.code() < 500;
                result.later = result.unreachable = isComeBackLater(said.code());
            } else {
                // No word of the server: the program itself failed, unless it found the message or
                // an address unusable (EX_DATAERR, EX_NOUSER), which a later try would not change.
                result.unreachable = p.exitCode() != kDataError && p.exitCode() != kNoUser;
                result.temporary = result.unreachable;
            }
            return result;
        }
    }

private:
    static constexpr int kDataError = 65, kNoUser = 67, kTempFail = 75;  // sysexits.h
    // The program's messages in English, the only ones readProgramReport understands; the
    // character set of the operator's locale stays.
    static QProcessEnvironment untranslated() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (env.contains(QStringLiteral("LC_ALL"))) {
            if (!env.contains(QStringLiteral("LC_CTYPE")))
                env.insert(QStringLiteral("LC_CTYPE"), env.value(QStringLiteral("LC_ALL")));
            env.remove(QStringLiteral("LC_ALL"));
        }
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C"));
        return env;
    }
    TransportConfig config_;
};

// ---------------------------------------------------------------------------------------------
// No transport: the message is kept in the Outbox folder.

class OutboxTransport final : public Transport {
public:
    OutboxTransport(QString dir, const Clock& clock) : dir_(std::move(dir)), clock_(clock) {}
    SendResult send(const BuiltMessage& message) override {
        SendResult result;
        try {
            maildir::Maildir(dir_).deliver(message.bytes(BuiltMessage::Newlines::Lf, true), clock_);
            result.ok = true;
            result.recipients = message.recipients();
        } catch (const MailError& e) {
            result.error = e.message();
        }
        return result;
    }

private:
    QString dir_;
    const Clock& clock_;
};

// ---------------------------------------------------------------------------------------------
// A folder of a store's top level by name (letter case ignored), made in the store's layout when
// it does not exist and make is set; empty when it does not exist and make is not set.

QString storeFolder(const StoreConfig& store, const QString& name, bool make) {
    if (make) QDir().mkpath(store.root);
    const maildir::Tree tree(store.root);
    const maildir::Node root = tree.rootNode();
    for (const maildir::Node& n : tree.children(root))
        if (n.name.compare(name, Qt::CaseInsensitive) == 0 && !n.maildir.isEmpty()) return n.maildir;
    if (!make) return QString();
    maildir::Tree::Layout layout = tree.detectLayout();
    if (store.layout == StoreConfig::Layout::Nested) layout = maildir::Tree::Layout::Nested;
    if (store.layout == StoreConfig::Layout::MaildirPlusPlus) layout = maildir::Tree::Layout::MaildirPlusPlus;
    return tree.create(root, name, layout).maildir;
}

// ---------------------------------------------------------------------------------------------
// A real transport keeps a copy of each message it sent in the "Sent" folder of the first store,
// as a mail client keeps its sent items (with no transport the Outbox holds them already).

class SentCopies final : public Transport {
public:
    SentCopies(std::unique_ptr<Transport> real, StoreConfig store, const Clock& clock, MailSystem* system)
        : real_(std::move(real)), store_(std::move(store)), clock_(clock), system_(system) {}
    SendResult send(const BuiltMessage& message) override {
        SendResult result = real_->send(message);
        if (!result.ok) return result;
        try {
            if (store_.kind == StoreConfig::Kind::Imap) {
                if (system_)
                    appendToImapFolder(*system_, store_, QStringLiteral("Sent"),
                                       message.bytes(BuiltMessage::Newlines::CrLf, true), {"\\Seen"});
                return result;
            }
            if (sentDir_.isEmpty()) sentDir_ = storeFolder(store_, QStringLiteral("Sent"), true);
            const QByteArray bytes = message.bytes(BuiltMessage::Newlines::Lf, true);
            if (maildir::HeldDelivery* group = system_ ? system_->sentGroup(sentDir_) : nullptr) {
                // Delivered a group at a time: one sync for many copies, and a bounded memory.
                group->add(bytes);
                if (group->held() >= kGroupCopies || group->heldBytes() >= kGroupBytes) group->commit();
            } else {
                maildir::Maildir(sentDir_).deliver(bytes, clock_, QStringLiteral("S"));
            }
        } catch (const MailError&) {
            // The message has left; a copy that cannot be kept does not make it unsent.
            sentDir_.clear();
        }
        return result;
    }

private:
    static constexpr int kGroupCopies = 256;
    static constexpr qint64 kGroupBytes = 16 * 1024 * 1024;
    std::unique_ptr<Transport> real_;
    StoreConfig store_;
    const Clock& clock_;
    MailSystem* system_;
    QString sentDir_;
};

// ---------------------------------------------------------------------------------------------
// While a check keeps what it cannot send, a message the real transport does not take is kept in
// the Outbox, marked by a first header line that deliverUnsent looks for (and leaves out when it
// sends the message): only messages kept this way are sent from the Outbox later, never what
// else the folder holds (mail kept there while the profile had no transport).

constexpr char kUnsentHeader[] = "X-Mailvane-Unsent";

class KeepUnsent final : public Transport {
public:
    KeepUnsent(std::unique_ptr<Transport> real, MailProfile profile, const Clock& clock, MailSystem& system)
        : real_(std::move(real)), profile_(std::move(profile)), clock_(clock), system_(system) {}
    SendResult send(const BuiltMessage& message) override {
        if (!system_.keepingUnsent()) return real_->send(message);
        SendResult failed;
        if (system_.transportGivenUp()) {
            failed.error = system_.unreachableReason();
        } else {
            failed = real_->send(message);
            // Sent, or refused for good: nothing to keep.
            if (failed.ok || !(failed.unreachable || failed.temporary)) return failed;
            if (failed.unreachable) system_.transportUnreachable(failed.error);
        }
        try {
            const QByteArray bytes = QByteArray(kUnsentHeader) + ": " +
                                     clock_.now().toString(Qt::ISODate).toLatin1() + "\n" +
                                     message.bytes(BuiltMessage::Newlines::Lf, true);
            const StoreConfig& store = profile_.stores.first();
            if (store.kind == StoreConfig::Kind::Imap) {
                appendToImapFolder(system_, store, profile_.outboxFolder, bytes, {});
            } else {
                if (outboxDir_.isEmpty()) outboxDir_ = storeFolder(store, profile_.outboxFolder, true);
                if (maildir::HeldDelivery* group = system_.outboxGroup(outboxDir_))
                    group->add(bytes);  // delivered with the other answers of the check's batch
                else
                    maildir::Maildir(outboxDir_).deliver(bytes, clock_);
            }
        } catch (const MailError& e) {
            failed.error +=
                QStringLiteral("; the message could not be kept in the Outbox either: ") + e.message();
            return failed;
        }
        system_.noteKept(failed.error);
        SendResult kept;
        kept.ok = kept.kept = true;
        kept.error = failed.error;
        kept.recipients = message.recipients();
        return kept;
    }

private:
    std::unique_ptr<Transport> real_;
    MailProfile profile_;
    const Clock& clock_;
    MailSystem& system_;
    QString outboxDir_;
};

// The transport accounts of a profile. The first is the profile's transport as it stands (a
// caller may have changed it, or given only it); none when that is none.
QList<TransportConfig> accountsOf(const MailProfile& profile) {
    if (profile.transport.kind == TransportConfig::Kind::None) return {};
    QList<TransportConfig> all = profile.transports;
    if (all.isEmpty())
        all.append(profile.transport);
    else
        all.first() = profile.transport;
    return all;
}

// ---------------------------------------------------------------------------------------------
// The accounts of the profile: each message takes a slot in the first account with room in every
// window of its limits, and goes through it. An account that cannot be reached or asks to wait
// gives its slot back, is rested and the next is tried; a recipient refused for good stays that
// recipient's refusal. With one account it fails as that account fails.

class AccountsTransport final : public Transport {
public:
    AccountsTransport(const MailProfile& profile, const Clock& clock, MailSystem* system)
        : profile_(profile), configs_(accountsOf(profile)), clock_(clock), system_(system) {
        for (const TransportConfig& t : configs_) accounts_.push_back(Account{t, nullptr});
    }

    SendResult send(const BuiltMessage& message) override {
        QList<int> tried;
        std::optional<SendResult> failed;
        for (;;) {
            QList<int> order, rested;
            for (int i = 0; i < int(accounts_.size()); ++i) {
                if (tried.contains(i)) continue;
                (system_ && system_->accountRested(accounts_[size_t(i)].config.countKey()) ? rested : order).append(i);
            }
            order += rested;
            const SendCounts::Slot slot = take(order);
            if (slot.account < 0) {
                if (failed) return *failed;
                return fullResult(slot);
            }
            Account& a = accounts_[size_t(slot.account)];
            if (!a.real) a.real = makeReal(a.config);
            SendResult r = a.real->send(message);
            r.account = a.config.label();
            const QString key = a.config.countKey();
            if (r.ok) {
                if (system_) system_->accountWorked(key);
                return r;
            }
            giveBack(slot.id);
            if (accounts_.size() == 1 || !(r.unreachable || r.later)) return r;
            if (system_) system_->restAccount(key);
            tried.append(slot.account);
            failed = r;
        }
    }

private:
    struct Account {
        TransportConfig config;
        std::unique_ptr<Transport> real;
    };

    std::unique_ptr<Transport> makeReal(const TransportConfig& config) const {
        MailProfile one = profile_;
        one.transport = config;
        one.transports = {config};
        if (config.kind == TransportConfig::Kind::Sendmail) return std::make_unique<SendmailTransport>(one);
        return std::make_unique<SmtpTransport>(one);
    }
    const Clock& limitClock() const { return system_ ? system_->limitClock() : clock_; }
    qint64 nowMs() const { return limitClock().now().toMSecsSinceEpoch(); }

    SendCounts::Slot take(const QList<int>& order) {
        if (order.isEmpty()) return {};
        if (!system_) {
            // Nowhere to count: the first account, without limits.
            SendCounts::Slot s;
            s.account = order.first();
            return s;
        }
        try {
            return system_->sendCounts().take(configs_, order, nowMs());
        } catch (const engine::EngineError& e) {
            // Counts that cannot be read do not stop an account without limits.
            for (int i : order)
                if (!accounts_[size_t(i)].config.limited()) {
                    SendCounts::Slot s;
                    s.account = i;
                    return s;
                }
            SendCounts::Slot none;
            countsError_ = e.message();
            return none;
        }
    }
    void giveBack(qint64 id) {
        if (!system_ || id == 0) return;
        try {
            system_->sendCounts().giveBack(id);
        } catch (const engine::EngineError&) {
            // The slot stays counted: a limit reached a little early, never passed.
        }
    }
    SendResult fullResult(const SendCounts::Slot& slot) {
        SendResult r;
        r.temporary = r.unreachable = true;
        if (slot.opensAccount < 0) {
            r.error = QStringLiteral("The counts of the mail accounts cannot be read: ") + countsError_;
            return r;
        }
        r.full = true;
        r.opensAt = QDateTime::fromMSecsSinceEpoch(slot.opensAtMs);
        r.opensAccount = accounts_[size_t(slot.opensAccount)].config.label();
        r.error = QStringLiteral("Every mail account has reached its limit; the next message can leave at %1 "
                                 "through %2")
                      .arg(r.opensAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), r.opensAccount);
        return r;
    }

    MailProfile profile_;
    QList<TransportConfig> configs_;
    const Clock& clock_;
    MailSystem* system_;
    std::vector<Account> accounts_;
    QString countsError_;
};

std::unique_ptr<Transport> realTransport(const MailProfile& profile, const Clock& clock, MailSystem* system) {
    if (accountsOf(profile).isEmpty()) return nullptr;
    std::unique_ptr<Transport> real = std::make_unique<AccountsTransport>(profile, clock, system);
    if (profile.stores.isEmpty()) return real;
    return std::make_unique<SentCopies>(std::move(real), profile.stores.first(), clock, system);
}

QString recipientsText(const BuiltMessage& m) {
    return m.recipients().join(QStringLiteral(", "));
}

// What became of one message kept in the Outbox.
enum class Unsent { Sent, Refused, Kept, Stop };

// Sends one message kept in the Outbox (its bytes as kept, with the marker) and logs the outcome.
Unsent sendUnsent(const QByteArray& bytes, const QString& id, std::unique_ptr<Transport>& transport,
                  MailSystem& system, const MailProfile& profile, const std::function<void(const QString&)>& log) {
    std::unique_ptr<BuiltMessage> message;
    try {
        message = BuiltMessage::fromFolderCopy(bytes, {QByteArray(kUnsentHeader)});
    } catch (const MailError& error) {
        log(QStringLiteral("The message %1 in the Outbox cannot be sent: %2").arg(id, error.message()));
        return Unsent::Kept;
    }
    const QString what = QStringLiteral("\"%1\" to %2").arg(message->subject(), recipientsText(*message));
    if (!transport) transport = realTransport(profile, system.clock(), &system);
    const SendResult r = transport->send(*message);
    if (r.ok) {
        QString line = QStringLiteral("Sent from the Outbox: ") + what;
        for (qsizetype i = 0; i < r.refused.size(); ++i)
            line += QStringLiteral("; refused: %1 (%2)").arg(r.refused.at(i), r.refusedReplies.value(i));
        log(line);
        return Unsent::Sent;
    }
    if (r.unreachable) {
        log(QStringLiteral("The messages kept in the Outbox wait for the next check or mailing: ") + r.error);
        if (system.keepingUnsent()) system.transportUnreachable(r.error);
        return Unsent::Stop;
    }
    if (r.temporary) {
        log(QStringLiteral("Put off by the mail server, still in the Outbox: %1 (%2)").arg(what, r.error));
        return Unsent::Kept;
    }
    log(QStringLiteral("Refused by the mail server and removed from the Outbox: %1 (%2)").arg(what, r.error));
    return Unsent::Refused;
}

// The same for an Outbox on an IMAP server, through the namespace's objects: by order of arrival.
int deliverUnsentFromServer(MailSystem& system, const MailProfile& profile,
                            const std::function<void(const QString&)>& log) {
    const Namespace ns(system, profile);
    std::optional<Folder> outbox;
    const FolderList top = ns.Folders().Item(1).Folders();
    for (int i = 1; i <= top.Count() && !outbox; ++i)
        if (top.Item(i).Name().compare(profile.outboxFolder, Qt::CaseInsensitive) == 0) outbox = top.Item(i);
    if (!outbox) return 0;
    const ItemList items = outbox->Items();
    QStringList ids;
    for (int i = 1; i <= items.Count(); ++i) ids << items.Item(i).EntryID();
    const QByteArray marker = QByteArray(kUnsentHeader) + ':';
    std::unique_ptr<Transport> transport;
    int sent = 0;
    for (const QString& id : ids) {
        std::optional<MailItem> item = items.find(id);
        if (!item) continue;
        const QByteArray bytes = item->source();
        if (!bytes.startsWith(marker)) continue;
        const Unsent fate = sendUnsent(bytes, id, transport, system, profile, log);
        if (fate == Unsent::Stop) break;
        if (fate == Unsent::Kept) continue;
        item->Delete();
        if (fate == Unsent::Sent) ++sent;
    }
    return sent;
}

int deliverUnsentFrom(MailSystem& system, const MailProfile& profile,
                      const std::function<void(const QString&)>& log) {
    if (profile.stores.first().kind == StoreConfig::Kind::Imap) return deliverUnsentFromServer(system, profile, log);
    const QString dir = storeFolder(profile.stores.first(), profile.outboxFolder, false);
    if (dir.isEmpty()) return 0;
    // Two programs (the window's timed check, a check from cron) must not send them both.
    QLockFile lock(dir + QStringLiteral("/.unsent.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) return 0;
    const maildir::Maildir box(dir);
    QList<maildir::Entry> entries = box.list();
    // Oldest first: our unique names start with the second and microsecond of the delivery and
    // hold this process's count of deliveries ("1700000000.M250000P42Q7R...").
    static const QRegularExpression numbered(QStringLiteral("^(\\d+)\\.M(\\d+)P\\d+Q(\\d+)"));
    const auto order = [](const maildir::Entry& e) {
        const QRegularExpressionMatch m = numbered.match(e.unique);
        return std::make_tuple(m.captured(1).toLongLong(), m.captured(2).toLongLong(),
                               m.captured(3).toLongLong(), e.unique);
    };
    std::sort(entries.begin(), entries.end(),
              [&](const maildir::Entry& a, const maildir::Entry& b) { return order(a) < order(b); });
    const QByteArray marker = QByteArray(kUnsentHeader) + ':';
    std::unique_ptr<Transport> transport;
    int sent = 0;
    for (const maildir::Entry& e : entries) {
        const QString path = box.pathOf(e);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || !f.peek(marker.size()).startsWith(marker)) continue;
        const QByteArray bytes = f.readAll();
        f.close();
        const Unsent fate = sendUnsent(bytes, e.unique, transport, system, profile, log);
        if (fate == Unsent::Stop) break;
        if (fate == Unsent::Kept) continue;
        box.remove(e);
        if (fate == Unsent::Sent) ++sent;
    }
    return sent;
}

// The server's replies to a test of the transport, sign-in challenges left out.
struct Greeting {
    QString lastCommand;
    QStringList replies;
};

int greetingDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* g = static_cast<Greeting*>(user);
    if (type == CURLINFO_HEADER_OUT) {
        g->lastCommand = commandVerb(QByteArray(data, qsizetype(size)).trimmed());
    } else if (type == CURLINFO_HEADER_IN) {
        for (const QByteArray& raw : QByteArray(data, qsizetype(size)).split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty() || (g->lastCommand == QLatin1String("AUTH") && line.startsWith("334"))) continue;
            g->replies << QString::fromUtf8(line);
        }
    }
    return 0;
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

}  // namespace

QStringList greetSmtpServer(const TransportConfig& config) {
    QByteArray secret = secretOf(config);
    CURL* c = newCurl();
    Greeting g;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    configureConnection(c, config, secret);
    // No message: NOOP is the one command said once signed in.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &greetingDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &g);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode rc = curl_easy_perform(c);
    wipe(secret);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_cleanup(c);  // says QUIT
    if (rc == CURLE_OK) return g.replies;
    QString detail = QString::fromUtf8(errorBuffer).trimmed();
    if (detail.isEmpty()) detail = QString::fromUtf8(curl_easy_strerror(rc));
    if (!g.replies.isEmpty()) detail += QStringLiteral(" (server: %1)").arg(g.replies.last());
    throw MailError(QStringLiteral("The mail server %1 failed the test: %2").arg(config.url, detail));
}

std::unique_ptr<Transport> makeTransport(const MailProfile& profile, const QString& outboxDir,
                                         const Clock& clock, MailSystem* system) {
    std::unique_ptr<Transport> real = realTransport(profile, clock, system);
    if (!real) return std::make_unique<OutboxTransport>(outboxDir, clock);
    if (!system || profile.stores.isEmpty()) return real;
    return std::make_unique<KeepUnsent>(std::move(real), profile, clock, *system);
}

int deliverUnsent(MailSystem& system, const MailProfile& profile,
                  const std::function<void(const QString&)>& log) {
    if (profile.transport.kind == TransportConfig::Kind::None || profile.stores.isEmpty()) return 0;
    try {
        return deliverUnsentFrom(system, profile, log);
    } catch (const MailError& e) {
        log(QStringLiteral("The messages kept in the Outbox could not be sent: ") + e.message());
        return 0;
    }
}

void wipe(QByteArray& secret) {
    if (!secret.isEmpty()) {
        volatile char* p = secret.data();
        for (qsizetype i = 0; i < secret.size(); ++i) p[i] = 0;
    }
    secret.clear();
}

QByteArray runPasswordCommand(const QString& command) {
    QProcess p;
    p.setProgram(QStringLiteral("/bin/sh"));
    p.setArguments({QStringLiteral("-c"), command});
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted(30000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        throw MailError(QStringLiteral("The mail profile's PasswordCommand did not run"));
    }
    QByteArray out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        wipe(out);
        throw MailError(
            QStringLiteral("The mail profile's PasswordCommand failed (exit status %1)").arg(p.exitCode()));
    }
    const qsizetype eol = out.indexOf('\n');
    QByteArray password = eol < 0 ? out : out.left(eol);
    wipe(out);
    if (password.endsWith('\r')) password.chop(1);
    return password;
}

}  // namespace mv::mail

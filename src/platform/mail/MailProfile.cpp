/*
 * Reads MailProfile.ini into a MailProfile, or gives one Maildir store under the program folder
 * when the file does not exist. readIni splits the file into sections of key/value pairs in file
 * order. load then sorts each section by its name into the identity, a Maildir or IMAP store, or a
 * numbered transport, and readImapStore, readTransport, readAuth and readLimit check each one. An
 * unreadable line, contradictory keys or a URL that would carry credentials outside TLS throws
 * MailError, so a profile is either read whole or not at all. Paths in the file go through
 * expandPath against the program folder, which load first ends with a slash.
 */
#include "platform/mail/MailProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>

#include "platform/mail/MailError.h"

namespace mv::mail {

namespace {

// One [name] block of the file; values keeps its keys in file order, duplicates included.
struct Section {
    QString name;
    QList<QPair<QString, QString>> values;
    // Looks a key up without regard to case and returns the first match, so with "User=a" then
    // "user=b" the value is "a". An absent key gives an empty string, which every caller treats as
    // not set.
    QString value(const char* key) const {
        for (const auto& [k, v] : values)
            if (k.compare(QLatin1String(key), Qt::CaseInsensitive) == 0) return v;
        return {};
    }
};

// Parses the whole file at once. Blank lines and lines starting with # or ; are skipped, and "[x]"
// opens a section. Every other line must be key=value inside a section.
QList<Section> readIni(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw MailError(QStringLiteral("The mail profile %1 cannot be read: %2").arg(path, f.errorString()));
    QList<Section> sections;
    // Counts every line, blank and comment lines included, so the number in an error matches the
    // file.
    int lineNo = 0;
    for (const QByteArray& rawLine : f.readAll().split('\n')) {
        ++lineNo;
        // trimmed also drops a trailing carriage return, so files with CRLF line ends read the
        // same.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The brackets and the spaces inside them are dropped: "[ Store 2 ]" is the section
            // "Store 2".
            sections.append(Section{line.mid(1, line.size() - 2).trimmed(), {}});
            continue;
        }
        // Only the first "=" splits the line, so "PasswordCommand=pass show a=b" keeps "pass show
        // a=b" as the value.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // An eq of 0 is a line like "=x" with no key, and -1 is a line without "="; both are
        // refused, as is a key before any section.
        if (eq <= 0 || sections.isEmpty())
            throw MailError(QStringLiteral("The mail profile %1 has a line it cannot read (line %2)")
                                .arg(path)
                                .arg(lineNo));
        sections.last().values.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return sections;
}

// The section's Auth; a token needs the User it is for.
Auth readAuth(const Section& s, const QString& user) {
    const QString auth = s.value("Auth").toLower();
    if (auth.isEmpty() || auth == QLatin1String("plain")) return Auth::Plain;
    if (auth != QLatin1String("xoauth2"))
        throw MailError(QStringLiteral("The mail profile's Auth \"%1\" is not plain or xoauth2").arg(auth));
    if (user.isEmpty())
        throw MailError(
            QStringLiteral("The mail profile's section [%1] signs in with xoauth2 but names no User").arg(s.name));
    return Auth::Xoauth2;
}

// A store on an IMAP server. Credentials only ever travel inside TLS: imap:// must upgrade with
// STARTTLS (the connection refuses a server that does not offer it), and nothing else is taken.
void readImapStore(const Section& s, StoreConfig& st, const QString& programFolder) {
    st.kind = StoreConfig::Kind::Imap;
    st.user = s.value("User");
    st.passwordCommand = s.value("PasswordCommand");
    st.caFile = s.value("CAFile");
    if (!st.caFile.isEmpty()) st.caFile = expandPath(st.caFile, programFolder);
    const QString timeout = s.value("Timeout");
    // toInt gives 0 for text that is not a number, so "abc" or "0" becomes a 1-second timeout.
    if (!timeout.isEmpty()) st.timeoutSeconds = qMax(1, timeout.toInt());
    if (st.name.isEmpty() || st.user.isEmpty() || st.passwordCommand.isEmpty())
        throw MailError(QStringLiteral("The mail profile's section [%1] needs a Name, a User and a PasswordCommand "
                                       "with its URL")
                            .arg(s.name));
    st.auth = readAuth(s, st.user);
    const QUrl url(st.url);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("imap") && scheme != QLatin1String("imaps")) ||
        !(url.path().isEmpty() || url.path() == QLatin1String("/")))
        throw MailError(
            QStringLiteral("The mail profile's URL \"%1\" is not an imaps:// or imap:// address").arg(st.url));
    if (!url.password().isEmpty())
        throw MailError(QStringLiteral("The mail profile's URL holds a password; use PasswordCommand"));
    // Unlike a transport, a store has no TLS=none: only an empty value or "required" passes.
    const QString tls = s.value("TLS").toLower();
    if (!tls.isEmpty() && tls != QLatin1String("required"))
        throw MailError(QStringLiteral("The mail profile's store [%1] would sign in without TLS; credentials are "
                                       "never sent in the clear")
                            .arg(s.name));
    if (!s.value("Layout").isEmpty())
        throw MailError(QStringLiteral("The mail profile's section [%1] gives a Layout to an IMAP store").arg(s.name));
}


// A limit of messages per window: absent is none; anything but a whole number from 0 is refused.
int readLimit(const Section& s, const char* key) {
    // Absent gives 0 (no limit) and "20" gives 20; "-1" or "20/h" throws.
    const QString v = s.value(key);
    if (v.isEmpty()) return 0;
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok || n < 0)
        throw MailError(QStringLiteral("The mail profile's %1 \"%2\" in [%3] is not a number of messages")
                            .arg(QLatin1String(key), v, s.name));
    return n;
}

// Builds one transport account from its section. kind stays None when neither URL nor Program is
// given, and load then decides whether that is allowed.
TransportConfig readTransport(const Section& s, const QString& programFolder) {
    TransportConfig t;
    t.section = s.name;
    t.url = s.value("URL");
    t.user = s.value("User");
    t.passwordCommand = s.value("PasswordCommand");
    t.caFile = s.value("CAFile");
    if (!t.caFile.isEmpty()) t.caFile = expandPath(t.caFile, programFolder);
    t.program = s.value("Program");
    const QString tls = s.value("TLS").toLower();
    // "none" only clears requireTls; whether that may go with a User is checked further down, once
    // the scheme is known.
    if (tls == QLatin1String("none"))
        t.requireTls = false;
    else if (!tls.isEmpty() && tls != QLatin1String("required"))
        throw MailError(QStringLiteral("The mail profile's TLS \"%1\" is not required or none").arg(tls));
    const QString timeout = s.value("Timeout");
    if (!timeout.isEmpty()) t.timeoutSeconds = qMax(1, timeout.toInt());
    t.auth = readAuth(s, t.user);
    t.maxPerMinute = readLimit(s, "MaxPerMinute");
    t.maxPerHour = readLimit(s, "MaxPerHour");
    t.maxPerDay = readLimit(s, "MaxPerDay");
    if (!t.url.isEmpty() && !t.program.isEmpty())
        throw MailError(QStringLiteral("The mail profile's [%1] names both a URL and a Program").arg(s.name));
    if (!t.url.isEmpty()) {
        const QUrl url(t.url);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() ||
            (scheme != QLatin1String("smtp") && scheme != QLatin1String("smtps")))
            throw MailError(
                QStringLiteral("The mail profile's URL \"%1\" is not an smtp:// or smtps:// address").arg(t.url));
        if (!url.password().isEmpty())
            throw MailError(QStringLiteral("The mail profile's URL holds a password; use PasswordCommand"));
        if (!t.user.isEmpty() && scheme == QLatin1String("smtp") && !t.requireTls)
            throw MailError(QStringLiteral(
                "The mail profile sends a User without TLS; credentials are never sent in the clear"));
        t.kind = TransportConfig::Kind::Smtp;
    } else if (!t.program.isEmpty()) {
        t.kind = TransportConfig::Kind::Sendmail;
    }
    return t;
}

}  // namespace

// "Transport" gives 1 and "transport 7" gives 7. "Transport 0" gives 1, so alongside [Transport]
// load refuses it as a duplicate. "Transport2" (no space) and "Transport 12345" give 0, and load
// ignores them.
int transportNumber(const QString& section) {
    static const QRegularExpression name(QStringLiteral("^Transport(?:\\s+(\\d{1,4}))?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = name.match(section);
    if (!m.hasMatch()) return 0;
    return m.captured(1).isEmpty() ? 1 : qMax(1, m.captured(1).toInt());
}

// Two sections with the same user and URL share one key and so one set of counts; a Sendmail
// account's key is its whole program line.
QString TransportConfig::countKey() const {
    if (kind == Kind::Sendmail) return QStringLiteral("program:") + program;
    return QStringLiteral("smtp:") + user + QLatin1Char(' ') + url;
}

QString TransportConfig::label() const {
    const QString name = section.isEmpty() ? QStringLiteral("Transport") : section;
    // A program shows only its first word, so its arguments stay out: "/usr/sbin/sendmail -t"
    // under [Transport 2] gives "[Transport 2] /usr/sbin/sendmail".
    return QStringLiteral("[%1] %2").arg(name, kind == Kind::Sendmail ? program.section(QLatin1Char(' '), 0, 0) : url);
}

QString MailProfile::path(const QString& configFolder) {
    QString folder = configFolder;
    // An empty configFolder gives "/MailProfile.ini".
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder + QStringLiteral("MailProfile.ini");
}

MailProfile MailProfile::defaults(const QString& programFolder) {
    MailProfile p;
    p.stores.append(StoreConfig{QStringLiteral("Personal Folders"),
                                expandPath(QStringLiteral("Mail"), programFolder),
                                StoreConfig::Layout::Auto});
    return p;
}

MailProfile MailProfile::load(const QString& programFolderIn, const QString& configFolder) {
    QString programFolder = programFolderIn;
    if (!programFolder.isEmpty() && !programFolder.endsWith(QLatin1Char('/')))
        programFolder += QLatin1Char('/');
    const QString file = path(configFolder);
    // Only a missing file gives the defaults; a file that exists but cannot be opened throws in
    // readIni.
    if (!QFileInfo::exists(file)) return defaults(programFolder);

    MailProfile p;
    p.file = file;
    // Keyed by section number, so transports come out in number order whatever their order in the
    // file.
    QMap<int, TransportConfig> numbered;
    for (const Section& s : readIni(file)) {
        // Each [Identity] sets both fields, so the last one wins, even when its Address is empty.
        if (s.name.compare(QLatin1String("Identity"), Qt::CaseInsensitive) == 0) {
            p.address = s.value("Address");
            p.name = s.value("Name");
        } else if (s.name.startsWith(QLatin1String("Store"), Qt::CaseInsensitive)) {
            StoreConfig st;
            st.name = s.value("Name");
            const QString root = s.value("Root");
            st.url = s.value("URL");
            if (!st.url.isEmpty()) {
                if (!root.isEmpty())
                    throw MailError(
                        QStringLiteral("The mail profile's section [%1] names both a Root and a URL").arg(s.name));
                readImapStore(s, st, programFolder);
                p.stores.append(st);
                continue;
            }
            if (st.name.isEmpty() || root.isEmpty())
                throw MailError(
                    QStringLiteral("The mail profile's section [%1] needs a Name and a Root").arg(s.name));
            st.root = expandPath(root, programFolder);
            const QString layout = s.value("Layout").toLower();
            if (layout == QLatin1String("nested"))
                st.layout = StoreConfig::Layout::Nested;
            else if (layout == QLatin1String("maildir++"))
                st.layout = StoreConfig::Layout::MaildirPlusPlus;
            else if (!layout.isEmpty() && layout != QLatin1String("auto"))
                throw MailError(
                    QStringLiteral("The mail profile's Layout \"%1\" is not auto, nested or maildir++")
                        .arg(layout));
            p.stores.append(st);
        } else if (const int number = transportNumber(s.name); number > 0) {
            if (numbered.contains(number))
                throw MailError(QStringLiteral("The mail profile has more than one [%1]").arg(s.name));
            numbered.insert(number, readTransport(s, programFolder));
        }
    }
    // In the order of their numbers; a gap in the numbers is no account.
    for (auto it = numbered.cbegin(); it != numbered.cend(); ++it) {
        // A lone transport section without a URL or Program is accepted and dropped, leaving
        // transport as None so mail stays in the Outbox. Among several sections, each one must
        // name one of the two.
        if (numbered.size() > 1 && it.value().kind == TransportConfig::Kind::None)
            throw MailError(QStringLiteral("The mail profile's [%1] needs a URL or a Program").arg(it.value().section));
        if (it.value().kind != TransportConfig::Kind::None) p.transports.append(it.value());
    }
    if (!p.transports.isEmpty()) p.transport = p.transports.first();
    // A file with no store section still gets the default "Personal Folders" store.
    if (p.stores.isEmpty()) p.stores = defaults(programFolder).stores;
    return p;
}

Mailbox MailProfile::from() const {
    // Without an Address the Name is still used, with login@host as the address: USER "jo" on host
    // "box" gives "jo@box". "mailvane" and "localhost" are used when the login or host is unknown.
    if (!address.isEmpty()) return Mailbox{name, address};
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = qEnvironmentVariable("LOGNAME");
    if (user.isEmpty()) user = QStringLiteral("mailvane");
    QString host = QHostInfo::localHostName();
    if (host.isEmpty()) host = QStringLiteral("localhost");
    return Mailbox{name, user + QLatin1Char('@') + host};
}

QString expandPath(const QString& p, const QString& programFolder) {
    QString path = p;
    // Only "~" alone or "~/..." is expanded, so "~other/x" stays relative and lands under the
    // program folder. "Mail" with "/opt/p/" gives "/opt/p/Mail", and cleanPath turns "~/a/../b"
    // into the home folder plus "/b".
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    if (QDir::isRelativePath(path)) path = QDir(programFolder).filePath(path);
    return QDir::cleanPath(path);
}

}  // namespace mv::mail

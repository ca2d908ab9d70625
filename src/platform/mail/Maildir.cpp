/*
 * Manages a Maildir mail store and its folder tree. File-name helpers split a message name into
 * its unique part and its "2," flag info, and rebuild it. Maildir (rooted at dir_) lists messages
 * across new/ and cur/, renames them to set the Seen flag, deletes them, and delivers new ones
 * through tmp/. find re-lists the folder, and setSeen and remove call find to recover when another
 * program renamed a file in the meantime. Tree (rooted at root_) builds folder nodes from three
 * sources: nested directories, KMail ".name.directory" siblings, and Maildir++ dot-named
 * directories whose names are stored in modified UTF-7.
 */
#include "platform/mail/Maildir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/text/CaseFold.h"
#include "platform/mail/MailError.h"

namespace mv::mail::maildir {

namespace {

QByteArray enc(const QString& path) {
    return QFile::encodeName(path);
}

QString errnoText(int err) {
    return QString::fromLocal8Bit(strerror(err));
}

// Returns the index of the separator that starts the info part, or -1. A colon anywhere wins;
// otherwise the first ";2," or "!2," is used. For "1.M2P3.h:2,S" this is the index of ':'.
qsizetype infoStart(const QString& name) {
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon >= 0) return colon;
    for (const char* sep : {";2,", "!2,"}) {
        const qsizetype i = name.indexOf(QLatin1String(sep));
        if (i >= 0) return i;
    }
    return -1;
}

// stat follows symbolic links, so a link to a directory reads as Dir and a dangling link as
// Missing.
enum class Kind { File, Dir, Other, Missing };

Kind kindOf(const QString& path) {
    struct stat st {};
    if (::stat(enc(path).constData(), &st) != 0) return Kind::Missing;
    if (S_ISDIR(st.st_mode)) return Kind::Dir;
    if (S_ISREG(st.st_mode)) return Kind::File;
    return Kind::Other;
}

// Names in a directory (without "." and ".."), with whether each is a directory (when known).
struct DirEntry {
    QString name;
    // The d_type reported by readdir. It can be DT_UNKNOWN on file systems that do not fill it in,
    // which is why isDirEntry falls back to stat.
    unsigned char type;
};

QList<DirEntry> readDir(const QString& dir) {
    QList<DirEntry> out;
    DIR* d = ::opendir(enc(dir).constData());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        // Only "." and ".." are dropped here; other dot-names are returned and filtered by the
        // callers.
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        out.append(DirEntry{QFile::decodeName(e->d_name), e->d_type});
    }
    ::closedir(d);
    return out;
}

// Trusts d_type when it says directory or another definite type, and stats the path only for
// unknown types and symbolic links, so a link to a directory counts as one.
bool isDirEntry(const QString& parent, const DirEntry& e) {
    if (e.type == DT_DIR) return true;
    if (e.type == DT_UNKNOWN || e.type == DT_LNK)
        return kindOf(parent + QLatin1Char('/') + e.name) == Kind::Dir;
    return false;
}

// Failures to open or sync are ignored. The caller has already placed the file, so a failed sync
// only weakens durability.
void fsyncPath(const QString& path, bool directory) {
    const int fd = ::open(enc(path).constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Sorts the flag letters and drops repeats, so "SRS" becomes "RS".
QString sortedFlags(QString flags) {
    std::sort(flags.begin(), flags.end());
    flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
    return flags;
}

// These names are never listed as nested subfolders and are refused as nested folder names.
const QStringList& reservedNames() {
    static const QStringList names = {QStringLiteral("cur"), QStringLiteral("new"), QStringLiteral("tmp"),
                                      QStringLiteral("courierimapkeywords")};
    return names;
}

// Computed once per process. '/' and ':' are replaced by escapes, because '/' would split the path
// and ':' would be read by infoStart as the start of the info part.
QString hostPart() {
    static const QString host = [] {
        QString h = QHostInfo::localHostName();
        if (h.isEmpty()) h = QStringLiteral("localhost");
        h.replace(QLatin1Char('/'), QLatin1String("\\057"));
        h.replace(QLatin1Char(':'), QLatin1String("\\072"));
        return h;
    }();
    return host;
}

}  // namespace

// A name without any info separator is its own unique part.
QString uniqueOf(const QString& fileName) {
    const qsizetype i = infoStart(fileName);
    return i < 0 ? fileName : fileName.left(i);
}

// Only "2," info carries flags: "x:2,FS" gives "FS", while "x:1,abc" and "x" give an empty string.
QString flagsOf(const QString& fileName) {
    const qsizetype i = infoStart(fileName);
    if (i < 0) return {};
    const QString info = fileName.mid(i + 1);
    return info.startsWith(QLatin1String("2,")) ? info.mid(2) : QString();
}

// Keeps the name's own separator, using ':' when there is none. For example, "a!2,S" with flags
// "TS" becomes "a!2,ST".
QString withFlags(const QString& fileName, const QString& flags) {
    const qsizetype i = infoStart(fileName);
    const QChar sep = i < 0 ? QChar(QLatin1Char(':')) : fileName.at(i);
    return uniqueOf(fileName) + sep + QStringLiteral("2,") + sortedFlags(flags);
}

// Reads up to 12 leading digits as seconds since the epoch and needs at least 9 of them.
// "1234567890.M1" gives those seconds, while "12345.x" gives an invalid QDateTime.
QDateTime timeFromUnique(const QString& unique) {
    qsizetype n = 0;
    while (n < unique.size() && n < 12 && unique.at(n).isDigit()) ++n;
    if (n < 9) return {};
    return QDateTime::fromSecsSinceEpoch(unique.left(n).toLongLong());
}

// ---------------------------------------------------------------------------------------------

QString Maildir::pathOf(const Entry& e) const {
    return dir_ + (e.inNew ? QStringLiteral("/new/") : QStringLiteral("/cur/")) + e.fileName;
}

// Either cur/ or new/ is enough to count as a Maildir; tmp/ is not checked.
bool Maildir::isMaildir(const QString& dir) {
    return kindOf(dir + QStringLiteral("/cur")) == Kind::Dir ||
           kindOf(dir + QStringLiteral("/new")) == Kind::Dir;
}

void Maildir::create(const QString& dir) {
    for (const char* sub : {"cur", "new", "tmp"}) {
        const QString p = dir + QLatin1Char('/') + QLatin1String(sub);
        // mkpath fails when a non-directory is in the way; the kind check confirms that what
        // exists afterwards is really a directory.
        if (!QDir().mkpath(p) || kindOf(p) != Kind::Dir)
            throw MailError(QStringLiteral("The mail folder %1 could not be created").arg(dir));
    }
}

// Reads new/ first and then cur/. byUnique maps each unique part to its index in out, so a message
// seen in both directories keeps its position but takes the cur/ state. Within one directory, the
// first name read wins in new/, while in cur/ a later name with the same unique part replaces the
// earlier one. The probe, when set and callable, is told after new/ and after the whole listing.
QList<Entry> Maildir::list() const {
    QList<Entry> out;
    QHash<QString, qsizetype> byUnique;
    for (const bool inNew : {true, false}) {
        const QString sub = dir_ + (inNew ? QStringLiteral("/new") : QStringLiteral("/cur"));
        for (const DirEntry& e : readDir(sub)) {
            if (e.name.startsWith(QLatin1Char('.'))) continue;
            if (e.type == DT_DIR || isDirEntry(sub, e)) continue;
            Entry entry{uniqueOf(e.name), e.name, inNew};
            const auto it = byUnique.constFind(entry.unique);
            if (it != byUnique.constEnd()) {
                // Seen in new/ and again in cur/ (moved while we read): the later state wins.
                if (!inNew) out[*it] = entry;
                continue;
            }
            byUnique.insert(entry.unique, out.size());
            out.append(entry);
        }
        // The probe is only called after the new/ pass, not after cur/.
        if (inNew && probe_ && *probe_) (*probe_)(dir_, ListingStage::AfterNew);
    }
    if (probe_ && *probe_) (*probe_)(dir_, ListingStage::AfterListing);
    return out;
}

std::optional<Entry> Maildir::find(const QString& unique) const {
    // Takes a second full listing when the first one lacks the unique part. This gives a message
    // that was being renamed during the first read another chance to be found.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const Entry& e : list())
            if (e.unique == unique) return e;
    }
    return std::nullopt;
}

// Always targets cur/ (inNew false), so a message in new/ moves to cur/ even when its flags do not
// change. If the file vanished (ENOENT), the message is looked up again by its unique part and the
// rename retried, up to three times. Any other error throws at once.
Entry Maildir::setSeen(const Entry& entryIn, bool seen) const {
    Entry entry = entryIn;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QString flags = flagsOf(entry.fileName);
        if (seen && !flags.contains(QLatin1Char('S'))) flags += QLatin1Char('S');
        if (!seen) flags.remove(QLatin1Char('S'));
        const QString newName = withFlags(entry.fileName, flags);
        Entry target{entry.unique, newName, false};
        // The file is already in cur/ under the wanted name, so there is nothing to rename.
        if (!entry.inNew && newName == entry.fileName) return entry;
        const QString from = pathOf(entry), to = pathOf(target);
        if (::rename(enc(from).constData(), enc(to).constData()) == 0) return target;
        const int err = errno;
        if (err != ENOENT)
            throw MailError(
                QStringLiteral("The message %1 could not be marked: %2").arg(entry.unique, errnoText(err)));
        // Renamed by another program meanwhile: find its current name and try again.
        const std::optional<Entry> current = find(entry.unique);
        // The message is gone entirely, which leads to the "no longer in the folder" error below.
        if (!current) break;
        entry = *current;
    }
    throw MailError(QStringLiteral("The message %1 is no longer in the folder").arg(entry.unique));
}

// Looks the message up again when its file has vanished and retries, up to three times. A message
// that can no longer be found counts as deleted and returns without error.
void Maildir::remove(const Entry& entryIn) const {
    Entry entry = entryIn;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::unlink(enc(pathOf(entry)).constData()) == 0) return;
        const int err = errno;
        if (err != ENOENT)
            throw MailError(
                QStringLiteral("The message %1 could not be deleted: %2").arg(entry.unique, errnoText(err)));
        const std::optional<Entry> current = find(entry.unique);
        if (!current) return;  // already gone
        entry = *current;
    }
    throw MailError(QStringLiteral("The message %1 could not be deleted").arg(entry.unique));
}

// Makes sure tmp/, new/ and cur/ exist, writes the data under a fresh name in tmp/ and syncs it,
// then hard-links it into new/ (no flags) or cur/ (with flags) and removes the tmp/ name. Name
// collisions are retried with a new name, up to 20 times.
Entry Maildir::deliver(const QByteArray& data, const QString& flags) const {
    // Shared by every Maildir in the process. It is atomic so that concurrent deliveries still get
    // distinct Q values.
    static std::atomic<quint64> counter{0};
    for (const char* sub : {"tmp", "new", "cur"}) {
        const QString p = dir_ + QLatin1Char('/') + QLatin1String(sub);
        if (kindOf(p) != Kind::Dir && !QDir().mkpath(p))
            throw MailError(QStringLiteral("The mail folder %1 could not be created").arg(dir_));
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        // With ms = 1234567890123 the name starts "1234567890.M123000P": seconds, then
        // microseconds from the millisecond part, then pid, counter, eight hex random digits and
        // the escaped host.
        const QString unique = QStringLiteral("%1.M%2P%3Q%4R%5.%6")
                                   .arg(ms / 1000)
                                   .arg((ms % 1000) * 1000)
                                   .arg(::getpid())
                                   .arg(++counter)
                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                                   .arg(hostPart());
        // ",S=" records the byte size. The result has no info separator, so it is both the tmp/
        // name and the entry's unique part.
        const QString base = unique + QStringLiteral(",S=%1").arg(data.size());
        const QString tmp = dir_ + QStringLiteral("/tmp/") + base;
        // O_EXCL makes creation fail with EEXIST instead of reusing a file. That case retries with
        // a new name, since the counter and the time move on.
        const int fd = ::open(enc(tmp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw MailError(
                QStringLiteral("The message could not be written to %1: %2").arg(dir_, errnoText(errno)));
        }
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t w = ::write(fd, data.constData() + done, size_t(data.size() - done));
            // An interrupted write is retried. A partial write advances done, and the loop writes
            // the rest.
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                const int err = errno;
                ::close(fd);
                ::unlink(enc(tmp).constData());
                throw MailError(
                    QStringLiteral("The message could not be written to %1: %2").arg(dir_, errnoText(err)));
            }
            done += w;
        }
        // The data is synced before it gets a name in new/ or cur/, so a reader never sees a
        // message whose bytes were not yet stored. A failing close also counts as a write failure.
        if (::fsync(fd) != 0 || ::close(fd) != 0) {
            const int err = errno;
            ::unlink(enc(tmp).constData());
            throw MailError(
                QStringLiteral("The message could not be written to %1: %2").arg(dir_, errnoText(err)));
        }
        // Without flags the file goes to new/ under base. With flags it goes to cur/ as base +
        // ":2," + the sorted flags.
        Entry entry{base, flags.isEmpty() ? base : withFlags(base, flags), flags.isEmpty()};
        const QString target = pathOf(entry);
        // link fails with EEXIST instead of replacing an existing message, so a collision removes
        // the tmp/ file and tries again with a fresh name.
        if (::link(enc(tmp).constData(), enc(target).constData()) != 0) {
            const int err = errno;
            if (err == EEXIST) {
                ::unlink(enc(tmp).constData());
                continue;
            }
            // File systems without hard links: a rename that never replaces (checked first).
            if ((err == EPERM || err == ENOSYS || err == EOPNOTSUPP) && kindOf(target) == Kind::Missing &&
                ::rename(enc(tmp).constData(), enc(target).constData()) == 0) {
                fsyncPath(dir_ + (entry.inNew ? QStringLiteral("/new") : QStringLiteral("/cur")), true);
                return entry;
            }
            ::unlink(enc(tmp).constData());
            throw MailError(
                QStringLiteral("The message could not be delivered to %1: %2").arg(dir_, errnoText(err)));
        }
        ::unlink(enc(tmp).constData());
        // Syncs the target directory so that the new name itself is stored.
        fsyncPath(dir_ + (entry.inNew ? QStringLiteral("/new") : QStringLiteral("/cur")), true);
        return entry;
    }
    throw MailError(QStringLiteral("The message could not be delivered to %1").arg(dir_));
}

// ---------------------------------------------------------------------------------------------
// Modified UTF-7

namespace {
// The 64 digit characters in order of value; b64Value is its inverse.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
int b64Value(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z') return u - 'A';
    if (u >= 'a' && u <= 'z') return u - 'a' + 26;
    if (u >= '0' && u <= '9') return u - '0' + 52;
    if (u == '+') return 62;
    if (u == ',') return 63;
    return -1;
}
}  // namespace

// A '&' opens a run that ends at the next '-', and "&-" stands for a literal '&'. Each digit adds
// 6 bits, and every 16 bits complete one UTF-16 unit; leftover bits are padding and are dropped.
// For example, "&AOk-" gives A=0, O=14, k=36, which is 18 bits; the first 16 are 0x00E9 ("é") and
// the last 2 are discarded.
QString decodeModifiedUtf7(const QString& in) {
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) != QLatin1Char('&')) {
            out += in.at(i);
            continue;
        }
        const qsizetype end = in.indexOf(QLatin1Char('-'), i + 1);
        // On any malformed run the whole input is returned unchanged, not a partial decode.
        if (end < 0) return in;  // not valid modified UTF-7: show the name as it stands
        if (end == i + 1) {
            out += QLatin1Char('&');
            i = end;
            continue;
        }
        quint32 bits = 0;
        int nbits = 0;
        QString chunk;
        for (qsizetype j = i + 1; j < end; ++j) {
            const int v = b64Value(in.at(j));
            if (v < 0) return in;
            bits = (bits << 6) | quint32(v);
            nbits += 6;
            if (nbits >= 16) {
                nbits -= 16;
                chunk += QChar(char16_t((bits >> nbits) & 0xFFFF));
            }
        }
        out += chunk;
        i = end;
    }
    return out;
}

// Printable ASCII (0x20 to 0x7E) is copied as is, with '&' written as "&-". Each run of other
// UTF-16 units becomes '&', then 6-bit digits of those units, then '-'. Leftover bits are
// zero-padded into one final digit. For example, "é" (0x00E9) gives digits 0, 14 and then 36 from
// the padded last 4 bits, which is "&AOk-".
QString encodeModifiedUtf7(const QString& name) {
    QString out;
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t u = name.at(i).unicode();
        if (u >= 0x20 && u <= 0x7E) {
            out += u == '&' ? QStringLiteral("&-") : QString(QChar(u));
            ++i;
            continue;
        }
        out += QLatin1Char('&');
        quint32 bits = 0;
        int nbits = 0;
        while (i < name.size() && (name.at(i).unicode() < 0x20 || name.at(i).unicode() > 0x7E)) {
            bits = (bits << 16) | name.at(i).unicode();
            nbits += 16;
            while (nbits >= 6) {
                nbits -= 6;
                out += QLatin1Char(kB64[(bits >> nbits) & 0x3F]);
            }
            ++i;
        }
        if (nbits > 0) out += QLatin1Char(kB64[(bits << (6 - nbits)) & 0x3F]);
        out += QLatin1Char('-');
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Folder tree

bool isContactsDir(const QString& dir) {
    if (dir.isEmpty()) return false;
    if (kindOf(dir + QStringLiteral("/.contacts")) == Kind::File) return true;
    for (const DirEntry& e : readDir(dir))
        if (e.name.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive) && !isDirEntry(dir, e)) return true;
    return false;
}

// The root node acts both as a nested directory and as the Maildir++ parent with an empty
// plusName. Its name, dir and maildir are left empty.
Node Tree::rootNode() const {
    Node n;
    n.nestedDir = root_;
    n.plusName = QString();
    n.plusPlus = true;
    return n;
}

Node Tree::nodeForDir(const QString& name, const QString& dir) const {
    Node n;
    n.name = name;
    n.nestedDir = dir;
    n.dir = dir;
    if (Maildir::isMaildir(dir)) n.maildir = dir;
    n.contacts = isContactsDir(dir);
    return n;
}

// Gathers children from the node's nested directory, its KMail sibling directory and, for
// Maildir++ nodes, the dot-named directories at root_. An Inbox is added at the root when needed,
// and the result is sorted.
QList<Node> Tree::children(const Node& node) const {
    QList<Node> out;
    // A directory below a nested folder is a folder when it is a Maildir, holds contacts, or
    // holds directories of its own (a folder that only holds folders).
    auto addNested = [&](const QString& dir) {
        if (dir.isEmpty()) return;
        const QList<DirEntry> entries = readDir(dir);
        for (const DirEntry& e : entries) {
            if (e.name.startsWith(QLatin1Char('.')) || reservedNames().contains(e.name)) continue;
            if (!isDirEntry(dir, e)) continue;
            const QString path = dir + QLatin1Char('/') + e.name;
            Node n = nodeForDir(e.name, path);
            // KMail keeps the subfolders of "X" in a sibling ".X.directory". Recording that path
            // makes a later children call on this node list them.
            const QString kmail = dir + QStringLiteral("/.") + e.name + QStringLiteral(".directory");
            if (kindOf(kmail) == Kind::Dir) n.kmailDir = kmail;
            if (n.maildir.isEmpty() && !n.contacts && n.kmailDir.isEmpty()) {
                bool hasDirs = false;
                for (const DirEntry& sub : readDir(path))
                    if (!sub.name.startsWith(QLatin1Char('.')) && isDirEntry(path, sub)) hasDirs = true;
                // A plain directory with no directory inside it is not a folder, so it is skipped.
                if (!hasDirs) continue;
            }
            out.append(n);
        }
    };
    addNested(node.nestedDir);
    addNested(node.kmailDir);

    if (node.plusPlus) {
        // Maildir++: every ".A.B" at the store root; the children of plusName P are the first
        // components after "P.".
        const QString prefix = node.plusName + QLatin1Char('.');
        QStringList seen;
        for (const DirEntry& e : readDir(root_)) {
            // The name must go beyond the prefix. At the root the prefix is ".", so ".A.B" yields
            // child "A"; under node ".A" the prefix is ".A.", which yields "B".
            if (!e.name.startsWith(prefix) || e.name.size() <= prefix.size()) continue;
            if (!isDirEntry(root_, e)) continue;
            if (node.plusName.isEmpty() && e.name.endsWith(QLatin1String(".directory")) &&
                !Maildir::isMaildir(root_ + QLatin1Char('/') + e.name)) {
                // Strips the leading '.' and the 10-character ".directory" suffix. For example,
                // ".Work.directory" (15 characters) gives mid(1, 4), which is "Work".
                const QString base = e.name.mid(1, e.name.size() - 1 - 10);
                if (kindOf(root_ + QLatin1Char('/') + base) == Kind::Dir) continue;  // KMail's
            }
            const QString rest = e.name.mid(prefix.size());
            const QString component = rest.section(QLatin1Char('.'), 0, 0);
            // Several directories such as ".A.B" and ".A.C" share the first component "A", which
            // must appear only once.
            if (component.isEmpty() || seen.contains(component)) continue;
            seen.append(component);
            Node n;
            n.plusName = prefix + component;
            n.plusPlus = true;
            n.name = decodeModifiedUtf7(component);
            const QString dir = root_ + QLatin1Char('/') + n.plusName;
            // The directory fields are set only when a directory with exactly this name exists. A
            // node for "A" built only from ".A.B" has none.
            if (kindOf(dir) == Kind::Dir) {
                n.dir = dir;
                if (Maildir::isMaildir(dir)) n.maildir = dir;
                n.contacts = isContactsDir(dir);
            }
            out.append(n);
        }
    }

    // The store root as a Maildir is the Inbox (Maildir++ and mail delivered into the root).
    if (node.plusPlus && node.plusName.isEmpty() && Maildir::isMaildir(root_)) {
        bool have = false;
        for (const Node& n : out)
            if (sameText(n.name, u"Inbox")) have = true;
        if (!have) {
            Node inbox;
            inbox.name = QStringLiteral("Inbox");
            inbox.maildir = root_;
            inbox.dir = root_;
            inbox.contacts = kindOf(root_ + QStringLiteral("/.contacts")) == Kind::File;
            out.prepend(inbox);
        }
    }
    const bool rootInbox =
        !out.isEmpty() && out.first().maildir == root_ && node.plusName.isEmpty() && node.plusPlus;
    // The root Inbox stays first. The other nodes are ordered by compareNoCase, with plain QString
    // order breaking ties so the result does not depend on the order readdir returned.
    std::stable_sort(out.begin() + (rootInbox ? 1 : 0), out.end(), [](const Node& a, const Node& b) {
        const int c = compareNoCase(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return out;
}

// Chooses Maildir++ as soon as any dot-named entry at the root longer than one character is a
// directory holding a Maildir; otherwise Nested.
Tree::Layout Tree::detectLayout() const {
    for (const DirEntry& e : readDir(root_)) {
        if (!e.name.startsWith(QLatin1Char('.')) || e.name.size() < 2) continue;
        if (isDirEntry(root_, e) && Maildir::isMaildir(root_ + QLatin1Char('/') + e.name))
            return Layout::MaildirPlusPlus;
    }
    return Layout::Nested;
}

// Validates the name, refuses it when any existing child of parent matches it under sameText, and
// then creates either a Maildir++ dot folder at root_ or a nested Maildir under parent.nestedDir.
Node Tree::create(const Node& parent, const QString& name, Layout layout) const {
    bool bad = name.isEmpty() || name.trimmed() != name || name == QLatin1String(".") ||
               name == QLatin1String("..") || name.contains(QLatin1Char('/')) || name.contains(QChar(0));
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) bad = true;
    // A nested folder cannot start with "." (it would read as Maildir++), and a Maildir++ name
    // cannot hold the separator ".".
    const bool plus = parent.plusPlus && (layout == Layout::MaildirPlusPlus || !parent.plusName.isEmpty());
    if (plus ? name.contains(QLatin1Char('.'))
             : (name.startsWith(QLatin1Char('.')) || reservedNames().contains(name)))
        bad = true;
    if (bad) throw MailError(QStringLiteral("\"%1\" cannot be used as a folder name").arg(name));
    for (const Node& n : children(parent))
        if (sameText(n.name, name)) throw MailError(QStringLiteral("The folder %1 already exists").arg(name));

    Node n;
    n.name = name;
    if (plus) {
        // The name is stored in modified UTF-7, so "Café" under the root becomes ".Caf&AOk-". The
        // name itself cannot contain '.', because that was refused above.
        n.plusName = parent.plusName + QLatin1Char('.') + encodeModifiedUtf7(name);
        n.plusPlus = true;
        const QString dir = root_ + QLatin1Char('/') + n.plusName;
        Maildir::create(dir);
        // The "maildirfolder" marker is best effort; if it cannot be created, the folder is still
        // returned.
        QFile marker(dir + QStringLiteral("/maildirfolder"));
        if (marker.open(QIODevice::WriteOnly)) marker.close();
        n.maildir = dir;
        n.dir = dir;
        return n;
    }
    // A Maildir++ folder and the synthesized Inbox have no nestedDir, so nested folders cannot be
    // made below them.
    if (parent.nestedDir.isEmpty())
        throw MailError(QStringLiteral("Folders cannot be created in the folder %1").arg(parent.name));
    const QString dir = parent.nestedDir + QLatin1Char('/') + name;
    Maildir::create(dir);
    n.maildir = dir;
    n.nestedDir = dir;
    n.dir = dir;
    return n;
}

}  // namespace mv::mail::maildir

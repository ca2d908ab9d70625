#include "platform/mail/maildir/Maildir.h"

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
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/mail/MailError.h"
#include "platform/text/CaseFold.h"

namespace mv::mail::maildir {

QString decodeName(const QByteArray& bytes) {
    // Nearly every name is ASCII.
    if (std::none_of(bytes.cbegin(), bytes.cend(), [](char b) { return b & 0x80; }))
        return QString::fromLatin1(bytes);
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out += QChar(char16_t(b));
            ++i;
            continue;
        }
        // The length and the smallest code point of a sequence starting with b.
        int len = 0;
        char32_t cp = 0, min = 0;
        if (b >= 0xC2 && b <= 0xDF) len = 2, cp = b & 0x1F, min = 0x80;
        else if (b >= 0xE0 && b <= 0xEF) len = 3, cp = b & 0x0F, min = 0x800;
        else if (b >= 0xF0 && b <= 0xF4) len = 4, cp = b & 0x07, min = 0x10000;
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            out += QChar(char16_t(0xDC00 + b));  // the byte itself, escaped
            ++i;
            continue;
        }
        out += QString::fromUcs4(&cp, 1);
        i += len;
    }
    return out;
}

QByteArray encodePath(const QString& path) {
    // Without surrogates (the escapes are lone ones) the path is plain UTF-8; every message read
    // opens a path, so this is the common case.
    if (std::none_of(path.cbegin(), path.cend(), [](QChar c) { return c.isSurrogate(); }))
        return path.toUtf8();
    QByteArray out;
    out.reserve(path.size());
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = path.at(i).unicode();
        const bool pairedLow = i > 0 && QChar::isHighSurrogate(path.at(i - 1).unicode());
        if (u >= 0xDC80 && u <= 0xDCFF && !pairedLow) {
            out += char(u - 0xDC00);
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(path.at(i + 1).unicode())) {
            out += QStringView(path).mid(i, 2).toUtf8();
            ++i;
            continue;
        }
        out += QStringView(path).mid(i, 1).toUtf8();
    }
    return out;
}

namespace {

QByteArray enc(const QString& path) {
    return encodePath(path);
}

QString errnoText(int err) {
    return QString::fromLocal8Bit(strerror(err));
}

qsizetype infoStart(const QString& name) {
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon >= 0) return colon;
    for (const char* sep : {";2,", "!2,"}) {
        const qsizetype i = name.indexOf(QLatin1String(sep));
        if (i >= 0) return i;
    }
    return -1;
}

enum class Kind { File, Dir, Other, Missing };

Kind kindOf(const QString& path) {
    struct stat st {};
    if (::stat(enc(path).constData(), &st) != 0) return Kind::Missing;
    if (S_ISDIR(st.st_mode)) return Kind::Dir;
    if (S_ISREG(st.st_mode)) return Kind::File;
    return Kind::Other;
}

// Names in a directory (without "." and ".."), with their type when the file system gives it.
struct DirEntry {
    QString name;
    unsigned char type;
};

// The whole directory in one getdents64 call, so that renames by another program cannot move a
// name past the reader: the kernel holds the directory's lock for one call. A call that filled
// its buffer may have stopped early; then the directory is read again with a larger buffer.
QList<DirEntry> readDir(const QString& dir) {
    QList<DirEntry> out;
    const int fd = ::open(enc(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    struct stat st {};
    size_t cap = 64 * 1024;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) cap = qMax(cap, size_t(st.st_size) * 2);
    constexpr size_t kMaxEntry = 512;  // a dirent64 with a 255-byte name takes at most 280 bytes
    constexpr size_t kMaxBuffer = size_t(256) * 1024 * 1024;
    std::vector<char> buf;
    for (;;) {
        buf.resize(cap);
        out.clear();
        bool full = false;
        if (::lseek(fd, 0, SEEK_SET) != 0) break;
        for (;;) {
            const ssize_t n = ::getdents64(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (size_t(n) + kMaxEntry > buf.size()) full = true;
            for (ssize_t off = 0; off < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(buf.data() + off);
                off += e->d_reclen;
                const char* name = e->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                out.append(DirEntry{decodeName(QByteArray(name)), e->d_type});
            }
        }
        if (!full || cap >= kMaxBuffer) break;
        cap *= 4;
    }
    ::close(fd);
    return out;
}

// A message file: a regular file, or a link to one (never a directory, a dangling link, a FIFO
// or a socket).
bool isFileEntry(const QString& parent, const DirEntry& e) {
    if (e.type == DT_REG) return true;
    if (e.type == DT_UNKNOWN || e.type == DT_LNK) return kindOf(parent + QLatin1Char('/') + e.name) == Kind::File;
    return false;
}

bool isDirEntry(const QString& parent, const DirEntry& e) {
    if (e.type == DT_DIR) return true;
    if (e.type == DT_UNKNOWN || e.type == DT_LNK)
        return kindOf(parent + QLatin1Char('/') + e.name) == Kind::Dir;
    return false;
}

void fsyncPath(const QString& path, bool directory) {
    const int fd = ::open(enc(path).constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Makes the files durable, several at a time: a journaling file system commits the syncs that
// wait together in one journal commit, where syncs one after another cost one commit each. Only
// these files are written out (a sync of the whole file system would write out every other
// program's data too, and the messages still to be read, whose removal then costs far more).
// Gives 0, or the errno of the first file that failed.
int syncFiles(const std::vector<QByteArray>& paths) {
    constexpr size_t kThreads = 8;
    constexpr size_t kPerThread = 4;  // fewer files are synced on the caller's thread
    std::atomic<size_t> next{0};
    std::atomic<int> failure{0};
    const auto work = [&] {
        for (size_t i = next++; i < paths.size(); i = next++) {
            // A file gone from tmp/ is no failure of the others: linking it fails on its own.
            const int fd = ::open(paths[i].constData(), O_RDONLY | O_CLOEXEC);
            int err = fd < 0 ? (errno == ENOENT ? 0 : errno) : 0;
            if (fd >= 0) {
                if (::fsync(fd) != 0) err = errno;
                ::close(fd);
            }
            int none = 0;
            if (err != 0) failure.compare_exchange_strong(none, err);
        }
    };
    std::vector<std::thread> threads;
    try {
        for (size_t t = 1; t < kThreads && t * kPerThread < paths.size(); ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads, or none: the caller's does the rest.
    }
    work();
    for (std::thread& t : threads) t.join();
    return failure;
}

QString sortedFlags(QString flags) {
    std::sort(flags.begin(), flags.end());
    flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
    return flags;
}

const QStringList& reservedNames() {
    static const QStringList names = {QStringLiteral("cur"), QStringLiteral("new"), QStringLiteral("tmp"),
                                      QStringLiteral("courierimapkeywords")};
    return names;
}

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

QString uniqueOf(const QString& fileName) {
    const qsizetype i = infoStart(fileName);
    return i < 0 ? fileName : fileName.left(i);
}

QString flagsOf(const QString& fileName) {
    const qsizetype i = infoStart(fileName);
    if (i < 0) return {};
    const QString info = fileName.mid(i + 1);
    return info.startsWith(QLatin1String("2,")) ? info.mid(2) : QString();
}

QString withFlags(const QString& fileName, const QString& flags) {
    const qsizetype i = infoStart(fileName);
    const QChar sep = i < 0 ? QChar(QLatin1Char(':')) : fileName.at(i);
    return uniqueOf(fileName) + sep + QStringLiteral("2,") + sortedFlags(flags);
}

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

bool Maildir::isMaildir(const QString& dir) {
    return kindOf(dir + QStringLiteral("/cur")) == Kind::Dir ||
           kindOf(dir + QStringLiteral("/new")) == Kind::Dir;
}

void Maildir::create(const QString& dir) {
    for (const char* sub : {"cur", "new", "tmp"}) {
        const QString p = dir + QLatin1Char('/') + QLatin1String(sub);
        if (!QDir().mkpath(p) || kindOf(p) != Kind::Dir)
            throw MailError(QStringLiteral("The mail folder %1 could not be created").arg(dir));
    }
}

QList<Entry> Maildir::list() const {
    QList<Entry> out;
    QHash<QString, qsizetype> byUnique;
    for (const bool inNew : {true, false}) {
        const QString sub = dir_ + (inNew ? QStringLiteral("/new") : QStringLiteral("/cur"));
        for (const DirEntry& e : readDir(sub)) {
            if (e.name.startsWith(QLatin1Char('.')) || !isFileEntry(sub, e)) continue;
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
        if (inNew && probe_ && *probe_) (*probe_)(dir_, ListingStage::AfterNew);
    }
    if (probe_ && *probe_) (*probe_)(dir_, ListingStage::AfterListing);
    return out;
}

std::optional<Entry> Maildir::find(const QString& unique) const {
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const Entry& e : list())
            if (e.unique == unique) return e;
    }
    return std::nullopt;
}

std::optional<Entry> Maildir::relocate(const Entry& known) const {
    const QString flags = flagsOf(known.fileName);
    const QString toggled = flags.contains(QLatin1Char('S')) ? QString(flags).remove(QLatin1Char('S'))
                                                               : flags + QLatin1Char('S');
    const Entry candidates[] = {
        {known.unique, known.fileName, known.inNew},
        {known.unique, withFlags(known.fileName, toggled), false},
        {known.unique, withFlags(known.fileName, flags), false},
        {known.unique, known.unique, true},
    };
    for (const Entry& c : candidates)
        if (kindOf(pathOf(c)) == Kind::File) return c;
    return find(known.unique);
}

// How often a message renamed under our hands by another program is looked for again.
constexpr int kRetries = 20;

Entry Maildir::setSeen(const Entry& entryIn, bool seen) const {
    Entry entry = entryIn;
    for (int attempt = 0; attempt < kRetries; ++attempt) {
        QString flags = flagsOf(entry.fileName);
        if (seen && !flags.contains(QLatin1Char('S'))) flags += QLatin1Char('S');
        if (!seen) flags.remove(QLatin1Char('S'));
        const QString newName = withFlags(entry.fileName, flags);
        Entry target{entry.unique, newName, false};
        if (!entry.inNew && newName == entry.fileName) return entry;
        const QString from = pathOf(entry), to = pathOf(target);
        if (::rename(enc(from).constData(), enc(to).constData()) == 0) return target;
        const int err = errno;
        if (err != ENOENT)
            throw MailError(
                QStringLiteral("The message %1 could not be marked: %2").arg(entry.unique, errnoText(err)));
        // Renamed by another program meanwhile: find its current name and try again.
        const std::optional<Entry> current = relocate(entry);
        if (!current) break;
        entry = *current;
    }
    throw MailError(QStringLiteral("The message %1 is no longer in the folder").arg(entry.unique));
}

void Maildir::remove(const Entry& entryIn) const {
    Entry entry = entryIn;
    for (int attempt = 0; attempt < kRetries; ++attempt) {
        if (::unlink(enc(pathOf(entry)).constData()) == 0) return;
        const int err = errno;
        if (err != ENOENT)
            throw MailError(
                QStringLiteral("The message %1 could not be deleted: %2").arg(entry.unique, errnoText(err)));
        const std::optional<Entry> current = relocate(entry);
        if (!current) return;  // already gone
        entry = *current;
    }
    throw MailError(QStringLiteral("The message %1 could not be deleted").arg(entry.unique));
}

void Maildir::makeSubfolders() const {
    for (const char* sub : {"tmp", "new", "cur"}) {
        const QString p = dir_ + QLatin1Char('/') + QLatin1String(sub);
        if (kindOf(p) != Kind::Dir && !QDir().mkpath(p))
            throw MailError(QStringLiteral("The mail folder %1 could not be created").arg(dir_));
    }
}

QString Maildir::writeTemporary(const QByteArray& data, const Clock& clock, bool sync) const {
    static std::atomic<quint64> counter{0};
    for (int attempt = 0; attempt < 20; ++attempt) {
        const qint64 ms = clock.now().toMSecsSinceEpoch();
        const QString unique = QStringLiteral("%1.M%2P%3Q%4R%5.%6")
                                   .arg(ms / 1000)
                                   .arg((ms % 1000) * 1000)
                                   .arg(::getpid())
                                   .arg(++counter)
                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                                   .arg(hostPart());
        const QString base = unique + QStringLiteral(",S=%1").arg(data.size());
        const QString tmp = dir_ + QStringLiteral("/tmp/") + base;
        const int fd = ::open(enc(tmp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw MailError(
                QStringLiteral("The message could not be written to %1: %2").arg(dir_, errnoText(errno)));
        }
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t w = ::write(fd, data.constData() + done, size_t(data.size() - done));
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
        if ((sync && ::fsync(fd) != 0) || ::close(fd) != 0) {
            const int err = errno;
            ::unlink(enc(tmp).constData());
            throw MailError(
                QStringLiteral("The message could not be written to %1: %2").arg(dir_, errnoText(err)));
        }
        return base;
    }
    throw MailError(QStringLiteral("The message could not be delivered to %1").arg(dir_));
}

std::optional<Entry> Maildir::linkTemporary(const QString& base, const QString& flags) const {
    const QString tmp = dir_ + QStringLiteral("/tmp/") + base;
    Entry entry{base, flags.isEmpty() ? base : withFlags(base, flags), flags.isEmpty()};
    const QString target = pathOf(entry);
    // One rename that never replaces is one change of the directory where link and unlink are
    // two; a group of acknowledgements pays it for every message.
    if (::renameat2(AT_FDCWD, enc(tmp).constData(), AT_FDCWD, enc(target).constData(), RENAME_NOREPLACE) == 0)
        return entry;
    if (errno == EEXIST) {
        ::unlink(enc(tmp).constData());
        return std::nullopt;
    }
    if (::link(enc(tmp).constData(), enc(target).constData()) != 0) {
        const int err = errno;
        if (err == EEXIST) {
            ::unlink(enc(tmp).constData());
            return std::nullopt;
        }
        // File systems without hard links: a rename that never replaces (checked first).
        if ((err == EPERM || err == ENOSYS || err == EOPNOTSUPP) && kindOf(target) == Kind::Missing &&
            ::rename(enc(tmp).constData(), enc(target).constData()) == 0)
            return entry;
        ::unlink(enc(tmp).constData());
        throw MailError(QStringLiteral("The message could not be delivered to %1: %2").arg(dir_, errnoText(err)));
    }
    ::unlink(enc(tmp).constData());
    return entry;
}

Entry Maildir::deliver(const QByteArray& data, const Clock& clock, const QString& flags) const {
    makeSubfolders();
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString base = writeTemporary(data, clock, true);
        if (const std::optional<Entry> entry = linkTemporary(base, flags)) {
            fsyncPath(dir_ + (entry->inNew ? QStringLiteral("/new") : QStringLiteral("/cur")), true);
            return *entry;
        }
    }
    throw MailError(QStringLiteral("The message could not be delivered to %1").arg(dir_));
}

// ---------------------------------------------------------------------------------------------
// Held deliveries

HeldDelivery::HeldDelivery(QString dir, const Clock& clock, QString flags)
    : dir_(std::move(dir)), clock_(clock), flags_(std::move(flags)) {}

HeldDelivery::~HeldDelivery() {
    try {
        commit();
    } catch (const MailError&) {
        // Nothing to tell anyone any more: the messages stay in tmp/, never half in new/.
    }
}

void HeldDelivery::add(const QByteArray& data) {
    if (held_.empty()) dir_.makeSubfolders();
    held_.push_back({data, dir_.writeTemporary(data, clock_, false)});
    heldBytes_ += data.size();
}

QList<Entry> HeldDelivery::commit() {
    QList<Entry> out;
    if (held_.empty()) return out;
    std::vector<Held> held;
    held.swap(held_);
    heldBytes_ = 0;
    // Every held file is durable before any is linked into place.
    std::vector<QByteArray> paths;
    paths.reserve(held.size());
    for (const Held& h : held) paths.push_back(enc(dir_.dir() + QStringLiteral("/tmp/") + h.base));
    if (const int syncErr = syncFiles(paths)) {
        for (const QByteArray& p : paths) ::unlink(p.constData());
        throw MailError(
            QStringLiteral("The messages could not be written to %1: %2").arg(dir_.dir(), errnoText(syncErr)));
    }
    std::optional<MailError> failed;
    for (const Held& h : held) {
        try {
            std::optional<Entry> entry = dir_.linkTemporary(h.base, flags_);
            // A name taken meanwhile: the message goes in the ordinary way under a new name.
            out.append(entry ? *entry : dir_.deliver(h.data, clock_, flags_));
        } catch (const MailError& e) {
            if (!failed) failed = e;
        }
    }
    fsyncPath(dir_.dir() + (flags_.isEmpty() ? QStringLiteral("/new") : QStringLiteral("/cur")), true);
    if (failed) throw *failed;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Modified UTF-7

namespace {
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

// A name that is not valid modified UTF-7 (RFC 3501 5.1.3) is shown as it stands: decoding it
// anyway would show a name no other program shows, or characters that were never there.
QString decodeModifiedUtf7(const QString& in) {
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char16_t c = in.at(i).unicode();
        if (c < 0x20 || c > 0x7E) return in;  // only printable ASCII is ever written
        if (c != '&') {
            out += in.at(i);
            continue;
        }
        const qsizetype end = in.indexOf(QLatin1Char('-'), i + 1);
        if (end < 0) return in;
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
        // Left-over bits are padding: fewer than six, all zero.
        if (nbits >= 6 || (bits & ((1u << nbits) - 1)) != 0) return in;
        for (qsizetype k = 0; k < chunk.size(); ++k) {
            const char16_t u = chunk.at(k).unicode();
            if (u >= 0x20 && u <= 0x7E) return in;  // printable ASCII is never encoded
            if (QChar::isHighSurrogate(u)) {
                if (k + 1 >= chunk.size() || !QChar::isLowSurrogate(chunk.at(k + 1).unicode())) return in;
                ++k;
            } else if (QChar::isLowSurrogate(u)) {
                return in;
            }
        }
        out += chunk;
        i = end;
    }
    return out;
}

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
            const QString kmail = dir + QStringLiteral("/.") + e.name + QStringLiteral(".directory");
            if (kindOf(kmail) == Kind::Dir) n.kmailDir = kmail;
            if (n.maildir.isEmpty() && !n.contacts && n.kmailDir.isEmpty()) {
                bool hasDirs = false;
                for (const DirEntry& sub : readDir(path))
                    if (!sub.name.startsWith(QLatin1Char('.')) && isDirEntry(path, sub)) hasDirs = true;
                if (!hasDirs) continue;
            }
            out.append(n);
        }
    };
    addNested(node.nestedDir);
    addNested(node.kmailDir);

    if (node.plusPlus) {
        // Maildir++: every ".A.B" Maildir at the store root; the children of plusName P are the
        // first components after "P.". Other hidden directories (".notmuch", ".git", a tool's
        // cache) are not folders: only a Maildir, or a name that leads to one, counts.
        const QString prefix = node.plusName + QLatin1Char('.');
        QStringList seen;
        for (const DirEntry& e : readDir(root_)) {
            if (!e.name.startsWith(prefix) || e.name.size() <= prefix.size()) continue;
            if (!isDirEntry(root_, e)) continue;
            const QString full = root_ + QLatin1Char('/') + e.name;
            if (!Maildir::isMaildir(full) && !isContactsDir(full)) continue;
            const QString rest = e.name.mid(prefix.size());
            const QString component = rest.section(QLatin1Char('.'), 0, 0);
            if (component.isEmpty() || seen.contains(component)) continue;
            seen.append(component);
            Node n;
            n.plusName = prefix + component;
            n.plusPlus = true;
            n.name = decodeModifiedUtf7(component);
            const QString dir = root_ + QLatin1Char('/') + n.plusName;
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
    std::stable_sort(out.begin() + (rootInbox ? 1 : 0), out.end(), [](const Node& a, const Node& b) {
        const int c = compareNoCase(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return out;
}

Tree::Layout Tree::detectLayout() const {
    // A Maildir++ tree with only its INBOX is a Maildir at the root.
    if (Maildir::isMaildir(root_)) return Layout::MaildirPlusPlus;
    for (const DirEntry& e : readDir(root_)) {
        if (!e.name.startsWith(QLatin1Char('.')) || e.name.size() < 2) continue;
        if (isDirEntry(root_, e) && Maildir::isMaildir(root_ + QLatin1Char('/') + e.name))
            return Layout::MaildirPlusPlus;
    }
    return Layout::Nested;
}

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
        n.plusName = parent.plusName + QLatin1Char('.') + encodeModifiedUtf7(name);
        n.plusPlus = true;
        const QString dir = root_ + QLatin1Char('/') + n.plusName;
        Maildir::create(dir);
        QFile marker(dir + QStringLiteral("/maildirfolder"));
        if (marker.open(QIODevice::WriteOnly)) marker.close();
        n.maildir = dir;
        n.dir = dir;
        return n;
    }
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

/*
 * Keeps a profile file as its own lines so that edits leave every untouched line, comment and
 * blank as the operator wrote it. ProfileFile splits the text into a preamble and blocks, one per
 * bracketed section, each with an id from nextId_ that stays fixed while blocks are added, moved
 * or removed. Positions therefore change, but ids do not. Accounts::read maps the Identity, Store
 * and numbered transport sections onto plain structs. Accounts::applyTo takes the edited structs
 * and the ones read earlier, and writes back only the keys whose meaning changed, reordering and
 * renumbering sections as needed.
 */
#include "platform/mail/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <tuple>

#include "platform/mail/MailError.h"
#include "platform/mail/MailProfile.h"

namespace mv::mail {

namespace {

// A section header is any line that is "[...]" once trimmed, whatever lies between the brackets.
bool isHeader(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
}

bool isComment(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('#')) || t.startsWith(QLatin1Char(';'));
}

// The key of a "Key=Value" line; empty for any other line.
QString keyOf(const QString& line) {
    // A line starting with "=" (eq == 0) has no key, and so does a line with no "=" at all.
    if (isHeader(line) || isComment(line)) return {};
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq <= 0 ? QString() : line.left(eq).trimmed();
}

// Everything after the first "=", so a value may itself contain "=". Callers pass only lines that
// keyOf gave a key.
QString valueOf(const QString& line) {
    return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
}

// Line breaks become blanks so that a written value or section name cannot start a line of its
// own, such as a new key or header.
QString clean(const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v.trimmed();
}

}  // namespace

// The flags are set from the whole text: one line ending in CR makes text() write CR LF after
// every line.
ProfileFile::ProfileFile(const QString& text) {
    // "a\n[S]\n" splits into "a", "[S]" and a trailing "", which is dropped. An empty text keeps
    // no lines and still counts as ending in a newline.
    finalNewline_ = text.isEmpty() || text.endsWith(QLatin1Char('\n'));
    QStringList lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n'))) lines.removeLast();
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
            crlf_ = true;
        }
    // Lines before the first header go to the preamble. Every later line goes to the block whose
    // header came last.
    QStringList* current = &preamble_;
    for (const QString& line : std::as_const(lines)) {
        if (!isHeader(line)) {
            current->append(line);
            continue;
        }
        // The block's id is taken now and never reused. header indexes the header line within
        // lines and is moved by the comment lines prepended below.
        Block b{nextId_++, {}, 0};
        // The comment lines right above a header belong to its section (not those of the top of
        // the file, which stay there).
        if (current != &preamble_)
            while (!current->isEmpty() && isComment(current->last())) b.lines.prepend(current->takeLast());
        b.header = int(b.lines.size());
        b.lines.append(line);
        blocks_.append(b);
        current = &blocks_.last().lines;
    }
}

ProfileFile ProfileFile::read(const QString& path) {
    QFile f(path);
    // A missing file is not an error: it reads as ProfileFile(), and write() creates it later.
    if (!f.exists()) return ProfileFile();
    if (!f.open(QIODevice::ReadOnly))
        throw MailError(QStringLiteral("The mail profile %1 cannot be read: %2").arg(path, f.errorString()));
    return ProfileFile(QString::fromUtf8(f.readAll()));
}

void ProfileFile::write(const QString& path) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile replaces the target only on commit, so a failed write leaves the old profile in
    // place.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text().toUtf8()) < 0 || !f.commit())
        throw MailError(QStringLiteral("The mail profile %1 cannot be written: %2").arg(path, f.errorString()));
}

QString ProfileFile::text() const {
    QStringList all = preamble_;
    for (const Block& b : blocks_) all += b.lines;
    const QString eol = crlf_ ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString t = all.join(eol);
    // The final newline is added only when there is a line to end. An empty profile gives an empty
    // text.
    if (finalNewline_ && !all.isEmpty()) t += eol;
    return t;
}

QList<int> ProfileFile::sections() const {
    QList<int> ids;
    for (const Block& b : blocks_) ids.append(b.id);
    return ids;
}

// Ids are found by linear search. An id that is absent gives -1, which block() does not check, so
// callers pass ids from sections() or add().
int ProfileFile::position(int section) const {
    for (qsizetype i = 0; i < blocks_.size(); ++i)
        if (blocks_[i].id == section) return int(i);
    return -1;
}

ProfileFile::Block& ProfileFile::block(int section) {
    return blocks_[position(section)];
}

const ProfileFile::Block& ProfileFile::block(int section) const {
    return blocks_[position(section)];
}

QString ProfileFile::name(int section) const {
    const Block& b = block(section);
    const QString h = b.lines[b.header].trimmed();
    return h.mid(1, h.size() - 2).trimmed();
}

// Only the header line changes. A comment kept inside the brackets is replaced along with the old
// name.
void ProfileFile::rename(int section, const QString& newName) {
    if (name(section) == newName) return;
    Block& b = block(section);
    b.lines[b.header] = QLatin1Char('[') + clean(newName) + QLatin1Char(']');
}

QString ProfileFile::value(int section, const QString& key) const {
    const Block& b = block(section);
    for (qsizetype i = b.header + 1; i < b.lines.size(); ++i)
        if (keyOf(b.lines[i]).compare(key, Qt::CaseInsensitive) == 0) return valueOf(b.lines[i]);
    return {};
}

// An empty value (after clean) removes every line of the key. Otherwise the first line of the key
// is updated, or the key is appended after the section's last key line, or right after the header
// when there is none. Keys compare without regard to letter case.
void ProfileFile::setValue(int section, const QString& key, const QString& newValue) {
    Block& b = block(section);
    const QString v = clean(newValue);
    qsizetype first = -1, lastKey = b.header;
    for (qsizetype i = b.header + 1; i < b.lines.size(); ++i) {
        const QString k = keyOf(b.lines[i]);
        // Comments, blanks and other non-key lines are skipped and never become lastKey, so a new
        // key goes above trailing comments.
        if (k.isEmpty()) continue;
        if (k.compare(key, Qt::CaseInsensitive) == 0) {
            if (v.isEmpty()) {
                // i-- keeps the loop on the line that has moved into place i.
                b.lines.removeAt(i--);
                continue;
            }
            if (first < 0) first = i;
        }
        lastKey = i;
    }
    if (v.isEmpty()) return;
    if (first < 0) {
        b.lines.insert(lastKey + 1, key + QLatin1Char('=') + v);
        return;
    }
    QString& line = b.lines[first];
    // Equal values leave the line untouched, spacing included.
    if (valueOf(line) == v) return;
    // The key as written and the blanks around "=" stay.
    static const QRegularExpression head(QStringLiteral("^[^=]*=\\s*"));
    // For example, "Port = 1" set to 2 keeps "Port = " and becomes "Port = 2".
    line = head.match(line).captured(0) + v;
}

// Ends the block at position with a blank line, unless that block is the last one or already ends
// in a blank.
void ProfileFile::separate(int position) {
    if (position < 0 || position + 1 >= blocks_.size()) return;
    QStringList& lines = blocks_[position].lines;
    if (!lines.last().trimmed().isEmpty()) lines.append(QString());
}

// The position is clamped to the ends. The new block holds only its header, and blank lines are
// added where needed so that it stays apart from its neighbours.
int ProfileFile::add(const QString& sectionName, int position) {
    position = std::clamp(position, 0, int(blocks_.size()));
    blocks_.insert(position, Block{nextId_, {QLatin1Char('[') + clean(sectionName) + QLatin1Char(']')}, 0});
    // At the top of the file, a blank line keeps the preamble's last comment from seeming to
    // belong to the new section.
    if (position == 0 && !preamble_.isEmpty() && !preamble_.last().trimmed().isEmpty()) preamble_.append(QString());
    separate(position - 1);
    separate(position);
    // The id stored in the block and the id returned are the same number, incremented only after
    // use.
    return nextId_++;
}

void ProfileFile::remove(int section) {
    blocks_.removeAt(position(section));
}

void ProfileFile::move(int section, int to) {
    const int from = position(section);
    // Clamped to the last index. Ids stay valid across a move, but positions taken earlier do not.
    to = std::clamp(to, 0, int(blocks_.size()) - 1);
    if (from == to) return;
    blocks_.move(from, to);
    separate(to - 1);
    separate(to);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Any name that starts with "Store", case ignored, counts ("Storage" too), matching how read()
// picks store sections.
bool isStore(const QString& section) {
    return section.startsWith(QLatin1String("Store"), Qt::CaseInsensitive);
}

// A store section named by its place ("Store", "Store 2"), which a move renumbers.
bool isNumberedStore(const QString& section) {
    static const QRegularExpression numbered(QStringLiteral("^Store(\\s+\\d+)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return numbered.match(section).hasMatch();
}

// Index 0 is "Transport" and index 1 is "Transport 2", the names read() takes back through
// transportNumber.
QString transportSection(int index) {
    return index == 0 ? QStringLiteral("Transport") : QStringLiteral("Transport %1").arg(index + 1);
}

// Whether two values of a key mean the same to the profile's reader: the choices of Layout and
// Auth without regard to letter case, and a missing value as its default.
bool sameMeaning(const char* key, const QString& a, const QString& b) {
    const QString k = QLatin1String(key);
    QString x = clean(a), y = clean(b);
    QString fallback;
    if (k == QLatin1String("Layout")) fallback = QStringLiteral("auto");
    if (k == QLatin1String("Auth")) fallback = QStringLiteral("plain");
    if (k == QLatin1String("Timeout")) fallback = QStringLiteral("120");
    if (k == QLatin1String("TLS")) fallback = QStringLiteral("required");
    if (k.startsWith(QLatin1String("MaxPer"))) fallback = QStringLiteral("0");
    // Keys without a default, such as Name or URL, must match exactly. "" and "120" are the same
    // Timeout, and "PLAIN" and "plain" the same Auth.
    if (fallback.isEmpty()) return x == y;
    if (x.isEmpty()) x = fallback;
    if (y.isEmpty()) y = fallback;
    return x.compare(y, Qt::CaseInsensitive) == 0;
}

// Writes a key only when its new value means something else than the one read, so an unchanged key
// keeps its spelling and place in the file.
struct Change {
    ProfileFile& file;
    int section;
    void operator()(const char* key, const QString& after, const QString& before) const {
        if (!sameMeaning(key, after, before)) file.setValue(section, QLatin1String(key), after);
    }
};

}  // namespace

Accounts Accounts::read(const ProfileFile& file) {
    Accounts a;
    QList<std::pair<int, TransportAccount>> numbered;
    for (const int s : file.sections()) {
        const QString name = file.name(s);
        const auto v = [&](const char* key) { return file.value(s, QLatin1String(key)); };
        if (name.compare(QLatin1String("Identity"), Qt::CaseInsensitive) == 0) {
            // As the reader does, the last one counts.
            a.identity = IdentityAccount{s, v("Address"), v("Name")};
        } else if (isStore(name)) {
            StoreAccount st;
            st.section = s;
            st.name = v("Name");
            st.root = v("Root");
            st.layout = v("Layout");
            st.url = v("URL");
            st.user = v("User");
            st.passwordCommand = v("PasswordCommand");
            st.caFile = v("CAFile");
            st.auth = v("Auth");
            // The kind is chosen by URL alone: a store with a URL is IMAP, even when it also has a
            // Root.
            st.kind = st.url.isEmpty() ? StoreAccount::Kind::Maildir : StoreAccount::Kind::Imap;
            a.stores.append(st);
        } else if (const int number = transportNumber(name); number > 0) {
            TransportAccount t;
            t.section = s;
            t.url = v("URL");
            t.user = v("User");
            t.passwordCommand = v("PasswordCommand");
            t.tls = v("TLS");
            t.caFile = v("CAFile");
            t.timeout = v("Timeout");
            t.auth = v("Auth");
            t.program = v("Program");
            t.maxPerMinute = v("MaxPerMinute");
            t.maxPerHour = v("MaxPerHour");
            t.maxPerDay = v("MaxPerDay");
            // URL comes before Program, so a section holding both reads as SMTP.
            t.kind = !t.url.isEmpty()       ? TransportAccount::Kind::Smtp
                     : !t.program.isEmpty() ? TransportAccount::Kind::Program
                                            : TransportAccount::Kind::None;
            numbered.append({number, t});
        }
    }
    // In the order of their numbers, as the profile's reader takes them (sections of one number
    // in file order).
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [number, t] : std::as_const(numbered)) a.transports.append(t);
    return a;
}

// Sections are always reached by id, never by a position kept across removes or moves, because
// each remove or move shifts the positions of the others.
void Accounts::applyTo(ProfileFile& file, const Accounts& before) const {
    // Identity: a section of its own at the top when the file has none.
    if (identity.address != before.identity.address || identity.name != before.identity.name) {
        int s = before.identity.section;
        if (s < 0) s = file.add(QStringLiteral("Identity"), 0);
        const Change change{file, s};
        change("Address", identity.address, before.identity.address);
        change("Name", identity.name, before.identity.name);
    }

    // Stores: the removed go; the others take the places from the first store's on, in order,
    // new ones made there (or before the transport, or at the end, when the file has none).
    for (const StoreAccount& b : before.stores)
        if (std::none_of(stores.begin(), stores.end(), [&](const StoreAccount& s) { return s.section == b.section; }))
            file.remove(b.section);
    // Stores are placed from the first remaining store section's position. The transport's
    // position is used only when no store section is left.
    int start = -1;
    for (const int s : file.sections())
        if (isStore(file.name(s))) {
            start = file.position(s);
            break;
        }
    if (start < 0)
        start = before.transports.isEmpty() ? int(file.sections().size())
                                            : file.position(before.transports.first().section);
    for (qsizetype i = 0; i < stores.size(); ++i) {
        const StoreAccount& st = stores[i];
        // The first store is named "Store" and the i-th after it "Store i+1", matching
        // transportSection's scheme.
        const QString numbered = i == 0 ? QStringLiteral("Store") : QStringLiteral("Store %1").arg(i + 1);
        StoreAccount old;
        for (const StoreAccount& b : before.stores)
            if (b.section == st.section && st.section >= 0) old = b;
        int s = st.section;
        if (s < 0)
            s = file.add(numbered, start + int(i));
        else
            file.move(s, start + int(i));
        // Only sections named by place are renamed. A store called "Store work" keeps its name
        // wherever it moves.
        if (isNumberedStore(file.name(s)) && file.name(s).compare(numbered, Qt::CaseInsensitive) != 0)
            file.rename(s, numbered);
        const Change change{file, s};
        const bool imap = st.kind == StoreAccount::Kind::Imap;
        // A new store has the default kind in old, so leaving the other kind's keys alone depends
        // on that default.
        const bool kindChanged = old.kind != st.kind;
        change("Name", st.name, old.name);
        // The other kind's keys go when the kind changed; otherwise they stay untouched.
        const auto keyOf = [&](bool ofKind, const char* key, const QString& after, const QString& prior) {
            if (ofKind)
                change(key, after, prior);
            else if (kindChanged)
                change(key, QString(), prior);
        };
        keyOf(!imap, "Root", st.root, old.root);
        keyOf(!imap, "Layout", st.layout, old.layout);
        keyOf(imap, "URL", st.url, old.url);
        keyOf(imap, "User", st.user, old.user);
        keyOf(imap, "PasswordCommand", st.passwordCommand, old.passwordCommand);
        keyOf(imap, "CAFile", st.caFile, old.caFile);
        keyOf(imap, "Auth", st.auth, old.auth);
    }

    // Transport accounts: the removed go; the others take the places from the first one's on, in
    // order (or the end of the file when it has none), renumbered.
    for (const TransportAccount& b : before.transports)
        if (std::none_of(transports.begin(), transports.end(),
                         [&](const TransportAccount& t) { return t.section == b.section; }))
            file.remove(b.section);
    // Positions are found again after the removals above. With no transport left, new ones go at
    // the end.
    start = int(file.sections().size());
    for (const int s : file.sections())
        if (transportNumber(file.name(s)) > 0) {
            start = file.position(s);
            break;
        }
    // Counts only the sections placed, so a skipped new transport takes neither a position nor a
    // number.
    int placed = 0;
    for (const TransportAccount& t : transports) {
        TransportAccount old;
        for (const TransportAccount& b : before.transports)
            if (b.section == t.section && t.section >= 0) old = b;
        // URL and Program exclude each other; the rest stays as the operator left it.
        const QString url = t.kind == TransportAccount::Kind::Smtp ? t.url : QString();
        const QString program = t.kind == TransportAccount::Kind::Program ? t.program : QString();
        const QList<std::tuple<const char*, QString, QString>> values = {
            {"URL", url, old.url},
            {"User", t.user, old.user},
            {"PasswordCommand", t.passwordCommand, old.passwordCommand},
            {"TLS", t.tls, old.tls},
            {"CAFile", t.caFile, old.caFile},
            {"Timeout", t.timeout, old.timeout},
            {"Auth", t.auth, old.auth},
            {"Program", program, old.program},
            {"MaxPerMinute", t.maxPerMinute, old.maxPerMinute},
            {"MaxPerHour", t.maxPerHour, old.maxPerHour},
            {"MaxPerDay", t.maxPerDay, old.maxPerDay}};
        const bool unchanged = std::all_of(values.begin(), values.end(), [](const auto& v) {
            return sameMeaning(std::get<0>(v), std::get<1>(v), std::get<2>(v));
        });
        int s = t.section;
        if (s < 0) {
            // A new transport whose fields all mean their defaults gets no section at all.
            if (unchanged) continue;
            s = file.add(transportSection(placed), start + placed);
        } else {
            file.move(s, start + placed);
            // Renumbering follows the order in transports: moving the second transport first
            // renames it "Transport".
            if (file.name(s).compare(transportSection(placed), Qt::CaseInsensitive) != 0)
                file.rename(s, transportSection(placed));
        }
        ++placed;
        const Change change{file, s};
        for (const auto& [key, after, prior] : values) change(key, after, prior);
    }
}

}  // namespace mv::mail

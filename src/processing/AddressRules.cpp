/*
 * Decides whether a text is an acceptable address, splits "Name <address>" text, guesses a
 * salutation, checks a typed category, and builds paths, file names and a date stamp. checkAddress
 * runs fixed structural tests on the lower-cased address and, when asked, the "mial" test and the
 * except.txt patterns. validemailaddress wraps it so that any exception reads as a refusal. The
 * except.txt patterns go through one SubstringMatcher per thread, which is kept between calls.
 * UniqueFileName builds on fixpath, FileNameWithoutExt and extensionOf, and then asks the file
 * system whether each candidate exists.
 */
#include "processing/AddressRules.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <vector>

#include "records/ProgramContext.h"
#include "records/RuleLists.h"
#include "records/Settings.h"
#include "platform/ui/Ui.h"

namespace mv {

namespace {

// Every code unit up to 32 counts as blank: the space, NUL, tab, CR, LF and the other control
// characters.
bool isBlank(QChar c) {
    return c.unicode() <= 32;
}

// Each UTF-16 code unit is compared on its own, so only these twelve exact characters make an
// address unacceptable, wherever they stand in it.
bool isInvalidCharacter(char16_t c) {
    switch (c) {
        case u' ':
        case u'!':
        case u'&':
        case u'(':
        case u')':
        case u',':
        case u'/':
        case u':':
        case u';':
        case u'<':
        case u'>':
        case u'\\':
            return true;
        default:
            return false;
    }
}

// Finds whether any of a set of patterns occurs in a text, in one pass over the text whatever
// the number of patterns (Aho-Corasick). The except.txt list is matched against every address
// of an import, so a long list must not multiply the cost per address.
class SubstringMatcher {
public:
    // The first pass builds a trie from the root, node 0. Each non-empty pattern reuses an
    // existing edge for each character or adds a new node, and its last node is marked terminal.
    // Empty patterns are skipped, so they add nothing.
    explicit SubstringMatcher(const QStringList& patterns) {
        nodes_.emplace_back();
        for (const QString& p : patterns) {
            if (p.isEmpty()) continue;
            int node = 0;
            for (QChar c : p) {
                int next = child(node, c.unicode());
                if (next < 0) {
                    next = int(nodes_.size());
                    nodes_.emplace_back();
                    nodes_[size_t(node)].next.push_back({c.unicode(), next});
                }
                node = next;
            }
            nodes_[size_t(node)].terminal = true;
        }
        // Breadth first: failure links, and a node is terminal when its failure chain is.
        std::vector<int> queue;
        // Depth-one nodes keep fail 0, the root. Breadth-first order sets every shallower node's
        // failure link before the deeper nodes that follow it are handled.
        for (const Edge& e : nodes_[0].next) queue.push_back(e.to);
        for (size_t qi = 0; qi < queue.size(); ++qi) {
            const int node = queue[qi];
            for (const Edge& e : nodes_[size_t(node)].next) {
                int f = nodes_[size_t(node)].fail;
                int target = child(f, e.c);
                // Walks the parent's failure links until some state has an edge on the same
                // character, or the root is reached. With the patterns "ab" and "bc": the parent
                // "a" fails to the root, the root has a 'b' edge, so "ab" fails to "b".
                while (target < 0 && f != 0) {
                    f = nodes_[size_t(f)].fail;
                    target = child(f, e.c);
                }
                nodes_[size_t(e.to)].fail = (target >= 0 && target != e.to) ? target : 0;
                // Terminal status spreads along the failure link. A state whose suffix ends a
                // pattern therefore reports that pattern too. The fail target is shallower and
                // already complete.
                if (nodes_[size_t(nodes_[size_t(e.to)].fail)].terminal) nodes_[size_t(e.to)].terminal = true;
                queue.push_back(e.to);
            }
        }
    }

    // Only the root exists: no non-empty pattern was given.
    bool empty() const { return nodes_.size() == 1; }

    // Advances one state per character, falls back along failure links when no edge fits, and
    // stops at the first terminal state. With the pattern "bc" and the text "abc": 'a' stays at
    // the root, 'b' moves to "b", 'c' reaches the terminal "bc", so the result is true.
    bool occursIn(QStringView text) const {
        int node = 0;
        for (QChar ch : text) {
            const char16_t c = ch.unicode();
            int next = child(node, c);
            while (next < 0 && node != 0) {
                node = nodes_[size_t(node)].fail;
                next = child(node, c);
            }
            node = next < 0 ? 0 : next;
            if (nodes_[size_t(node)].terminal) return true;
        }
        return false;
    }

private:
    struct Edge {
        char16_t c;
        int to;
    };
    struct Node {
        std::vector<Edge> next;
        int fail = 0;
        bool terminal = false;
    };

    // Scans the node's edges in order; -1 means there is no edge on that character.
    int child(int node, char16_t c) const {
        for (const Edge& e : nodes_[size_t(node)].next)
            if (e.c == c) return e.to;
        return -1;
    }

    std::vector<Node> nodes_;
};

// The matcher of the except.txt list in force, rebuilt only when the list changes. The copy of
// the items shares its data with the list, so "unchanged" is one pointer comparison.
const SubstringMatcher& exceptMatcher(const RuleList& except) {
    struct Cache {
        QStringList items;
        SubstringMatcher matcher{QStringList()};
        bool built = false;
    };
    // thread_local gives each thread its own copy, so checks running on different threads never
    // share one matcher or rebuild it under each other.
    thread_local Cache cache;
    // built forces a build on the first call, even when the list is empty and so equals the empty
    // stored copy.
    if (!cache.built || !(cache.items == except.items())) {
        cache.matcher = SubstringMatcher(except.items());
        cache.built = true;
    }
    // Stored on every call, so the next comparison is made against the list seen now.
    cache.items = except.items();
    return cache.matcher;
}

bool checkAddress(const Settings& settings, const RuleList& except, const QString& address,
                  bool applyExceptions) {
    // With Except off no test runs at all, not even the "@" test.
    if (!settings.Except) return true;
    const QString a = address.toLower();
    const qsizetype n = a.size();
    if (n < 8) return false;
    const QChar last = a.at(n - 1);
    if (last >= QLatin1Char('0') && last <= QLatin1Char('9')) return false;
    if (last == QLatin1Char('.')) return false;
    if (a.at(0) == QLatin1Char('@')) return false;
    for (QChar c : a)
        if (isInvalidCharacter(c.unicode())) return false;
    // Exactly one "@", not in first place, followed somewhere by a ".". "user@host" fails here for
    // the missing dot.
    const qsizetype at = a.indexOf(QLatin1Char('@'));
    if (at < 0) return false;
    if (a.indexOf(QLatin1Char('@'), at + 1) >= 0) return false;
    if (a.indexOf(QLatin1Char('.'), at + 1) < 0) return false;
    if (applyExceptions) {
        // A user part of up to four characters may begin with it; anywhere later it is a
        // misspelt "mail".
        if (a.indexOf(QLatin1String("mial")) >= 4) return false;
        const SubstringMatcher& m = exceptMatcher(except);
        // An empty matcher skips the scan altogether.
        if (!m.empty() && m.occursIn(a)) return false;
    }
    return true;
}

}  // namespace

// Two indices close in from both ends. A text made only of blanks ends with b equal to e and gives
// an empty string.
QString trimText(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s.at(b))) ++b;
    while (e > b && isBlank(s.at(e - 1))) --e;
    return s.mid(b, e - b).toString();
}

// Any exception thrown while checking counts as a refusal, so callers need no handler of their
// own.
bool validemailaddress(const Settings& settings, const RuleList& except, const QString& address,
                       bool applyExceptions) {
    try {
        return checkAddress(settings, except, address, applyExceptions);
    } catch (...) {
        return false;
    }
}


QString CleanDisplayName(QStringView name) {
    QString s = trimText(name);
    if (s.contains(QLatin1Char('@'))) return {};
    if (s.startsWith(QLatin1Char('"'))) s.remove(0, 1);
    if (!s.isEmpty() && s.endsWith(QLatin1Char('"'))) s.chop(1);
    return s;
}

void SMTPAddressToEmailName(QString& address, QString& name) {
    // The given name is cleaned first, so a blank one becomes empty and lets the display part fill
    // it later.
    name = CleanDisplayName(name);
    const qsizetype lt = address.indexOf(QLatin1Char('<'));
    if (lt < 0) return;
    const QString display = trimText(QStringView(address).left(lt));
    QString rest = address;
    rest.remove(QLatin1Char('>'));
    // Only ">" characters were removed, so the first "<" is found again in the shorter text.
    address = trimText(QStringView(rest).mid(rest.indexOf(QLatin1Char('<')) + 1));
    if (name.isEmpty()) name = CleanDisplayName(display);
}

QString SalutationFromName(const QString& name) {
    // Example: "Ann Lee" gives "Ann".
    const qsizetype sp = name.indexOf(QLatin1Char(' '));
    if (sp < 0) return name;
    return trimText(QStringView(name).left(sp));
}

bool CheckCategory(ui::Prompter& prompter, const QString& category) {
    if (category.isEmpty()) return true;
    // The comma test runs first, so "a, b" gets the refusal message and never the question about
    // the space.
    if (category.contains(QLatin1Char(','))) {
        prompter.information(QStringLiteral(
            "The category you have entered contains a comma.  Commas are not permitted in category names."));
        return false;
    }
    if (category.contains(QLatin1Char(' ')))
        return prompter.yes(
            ui::Icon::Confirmation,
            QStringLiteral(
                "The category you have entered contains a space.  Are you sure you want to continue?"));
    return true;
}

// Example: "C:\data\" without a separator gives "C:\data", and "data" with one gives "data/". A
// path of only blanks stays empty, with no separator added.
QString fixpath(const QString& path, bool withSeparator) {
    QString p = trimText(path);
    if (p.isEmpty()) return p;
    const QChar last = p.at(p.size() - 1);
    if (last == QLatin1Char('\\') || last == QLatin1Char('/')) {
        if (!withSeparator) p.chop(1);
        return p;
    }
    if (withSeparator) p += QLatin1Char('/');
    return p;
}

namespace {
// The directory part with its trailing "/" (empty for a bare name), the file-name part.
qsizetype nameStart(const QString& path) {
    // lastIndexOf gives -1 when there is no "/", so a bare name starts at 0. Only "/" counts here,
    // unlike in fixpath.
    return path.lastIndexOf(QLatin1Char('/')) + 1;
}

QString extensionOf(const QString& path) {
    const qsizetype start = nameStart(path);
    // A dot before the name start belongs to a directory: "dir.v2/file" has no extension, while
    // "dir/file.txt" gives ".txt", dot included.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= start ? path.mid(dot) : QString();
}
}  // namespace

// Only the last dot is cut: "logs/run.2.txt" gives "run.2".
QString FileNameWithoutExt(const QString& name) {
    const qsizetype start = nameStart(name);
    const QString file = name.mid(start);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? file.left(dot) : file;
}

QString UniqueFileName(const QString& name) {
    // "out/list.csv" gives the stem "out/list" and ext ".csv". A bare name has an empty directory
    // part, which fixpath leaves empty, so no "/" is put in front.
    const QString stem = fixpath(name.left(nameStart(name)), true) + FileNameWithoutExt(name);
    const QString ext = extensionOf(name);
    constexpr int kLast = 2000000;
    QString candidate = name;
    for (int n = 1; n <= kLast; ++n) {
        // n == 1 is the name unchanged, so numbering starts at _2: "out/list_2.csv",
        // "out/list_3.csv", and so on.
        candidate = n == 1 ? name : stem + QLatin1Char('_') + QString::number(n) + ext;
        if (!QFileInfo::exists(candidate)) return candidate;
    }
    return candidate;
}

QString getdatetimestring(const ProgramContext& ctx) {
    // Any exception, from the clock or from formatting, gives an empty string instead.
    try {
        const QDateTime now = ctx.clock->now();
        if (!now.isValid()) return {};
        const QLocale locale;
        QString s = locale.toString(now.date(), QLocale::ShortFormat);
        // Only exactly 00:00:00.000 drops the time; one millisecond past midnight keeps it.
        if (now.time() != QTime(0, 0))
            s += QLatin1Char(' ') + locale.toString(now.time(), QLocale::LongFormat);
        return s;
    } catch (...) {
        return {};
    }
}

}  // namespace mv

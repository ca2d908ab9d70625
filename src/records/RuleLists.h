#pragma once
// The six rule lists and three free texts the operator edits, each kept in a text file in the
// program folder: addstr.txt, remstr.txt, except.txt, never.txt, failed.txt, cats.txt,
// signature.txt, AckHeader.txt, AckFooter.txt; and the two texts of the message that asks a new
// subscriber to confirm, ConfirmSubject.txt and ConfirmText.txt.
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/ui/Ui.h"

namespace mv {

// One rule list: ordered items, sorted without regard to letter case (sorted lists), with a
// folded lookup set so that "is this address blocked" costs one hash lookup, not a scan.
class RuleList {
public:
    explicit RuleList(bool sorted = true) : sorted_(sorted) {}
    RuleList(bool sorted, QStringList items) : sorted_(sorted) { setItems(std::move(items)); }

    const QStringList& items() const { return items_; }
    int size() const { return int(items_.size()); }
    bool isEmpty() const { return items_.isEmpty(); }
    bool sorted() const { return sorted_; }
    // An unsorted list (the categories) becomes sorted once it is edited.
    void setSorted(bool sorted);

    // Replaces the items (sorted when the list is sorted).
    void setItems(QStringList items);
    // Adds an item where it sorts (at the end of an unsorted list); duplicates are kept.
    void add(const QString& item);
    void clear() { setItems({}); }

    // True when an item equals text without regard to letter case.
    bool containsNoCase(const QString& text) const;

    bool operator==(const RuleList& o) const { return items_ == o.items_ && sorted_ == o.sorted_; }

private:
    void sortItems();
    bool sorted_;
    QStringList items_;
    mutable QSet<QString> folded_;
    mutable bool foldedValid_ = false;
};

// How the list editor treats the lines of one list.
struct EditRules {
    bool lowerCase = false;
    bool commaToUnderscore = false;
    bool blankToUnderscore = false;
    bool upperCase = false;
};

// The result of the list editor's OK: the editor's lines, empty ones skipped, each checked for
// commas and blanks (the operator may drop the line or accept the underscore), cased, and
// collected into a list sorted without regard to letter case that ignores an item it already
// holds in another letter case.
QStringList editedListItems(const QStringList& lines, const EditRules& rules, ui::Prompter& prompter);

struct RuleLists {
    RuleList addstr{true, {QStringLiteral("ADD"), QStringLiteral("JOIN"), QStringLiteral("SUBSCRIBE")}};
    RuleList remstr{true, {QStringLiteral("REMOVE"), QStringLiteral("UNJOIN"), QStringLiteral("UNSUBSCRIBE")}};
    RuleList except{true,
                    {QStringLiteral(".."), QStringLiteral(".@"), QStringLiteral("@."), QStringLiteral("dasd"),
                     QStringLiteral("sdf")}};
    RuleList never{true, {QStringLiteral("unwanted@example-mailbox.invalid")}};
    RuleList failed{true, defaultFailedMarkers()};
    RuleList cats{false, {}};
    QStringList signature;
    QStringList ackHeader{QStringLiteral("Your mailing list changes have been "),
                          QStringLiteral("processed.  The result of this processing was:")};
    QStringList ackFooter{QStringLiteral("If this action was incorrect, please reply to this "),
                          QStringLiteral("e-mail and advise us of the problem."),
                          QString(),
                          QStringLiteral("Thank you"),
                          QString(),
                          QStringLiteral("Webmaster")};
    // The confirmation message: its subject (the first line counts) and its text, with the fields
    // of ConfirmationFields (%TOKEN%, %ADDRESS%, %CATEGORY%, %DAYS%) put in when it is sent.
    QStringList confirmSubject = defaultConfirmSubject();
    QStringList confirmText = defaultConfirmText();

    static QStringList defaultFailedMarkers();
    static QStringList defaultConfirmSubject();
    static QStringList defaultConfirmText();

    // Loads the files that exist in folder, in the fixed order (AckHeader, AckFooter, except,
    // remstr, addstr, cats, then onCategories, then signature, never, failed, ConfirmSubject,
    // ConfirmText; the last two are their defaults when missing); a file that is
    // missing leaves its list as it was. Throws FileError at the first file that exists but
    // cannot be read; the lists before it keep their new content.
    void load(const QString& folder, const std::function<void()>& onCategories = {});
    // Writes all nine files in the fixed order (AckFooter, AckHeader, except, remstr, addstr,
    // signature, cats, never, failed), then the two confirmation texts when their file exists or
    // they differ from their defaults (a program folder where nobody touched them gains no
    // files). Throws FileError at the first failure.
    void save(const QString& folder) const;
};

}  // namespace mv

/*
 * Gives each rule list its sort order and its case-blind lookup, turns the list editor's lines
 * into a list's items, and reads and writes all the lists and texts as files in one folder. A
 * RuleList keeps its items in case-blind sorted order, or in insertion order when unsorted. It
 * also keeps a case-folded set that is rebuilt lazily after any whole-list change and kept up to
 * date by add. RuleLists::load pushes file contents through setItems, so sorted lists come back
 * sorted whatever order the file holds. save writes the same files back in a fixed order.
 */
#include "records/RuleLists.h"

#include <QFileInfo>
#include <algorithm>

#include "records/TextFile.h"

namespace mv {

namespace {
// Orders without regard to letter case. On a case-blind tie it compares the folded forms, and
// items equal in both count as equal, so the stable sort keeps their input order.
bool lessNoCase(const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    if (c != 0) return c < 0;
    return a.toCaseFolded() < b.toCaseFolded();
}
}  // namespace

void RuleList::setSorted(bool sorted) {
    // Sorting only reorders the items, so the folded set stays valid and is not reset here.
    sorted_ = sorted;
    if (sorted_) sortItems();
}

void RuleList::sortItems() { std::stable_sort(items_.begin(), items_.end(), lessNoCase); }

void RuleList::setItems(QStringList items) {
    items_ = std::move(items);
    if (sorted_) sortItems();
    // Any whole-list replacement can change membership, so the folded set is rebuilt on the next
    // containsNoCase.
    foldedValid_ = false;
}

void RuleList::add(const QString& item) {
    if (sorted_) {
        // upper_bound puts the new item after any items that compare equal to it, the same place a
        // stable sort of the whole list would give it.
        items_.insert(std::upper_bound(items_.begin(), items_.end(), item, lessNoCase), item);
    } else {
        items_.append(item);
    }
    // While the set is not yet built there is nothing to update; the next lookup builds it from
    // items_ and so includes this item. A duplicate adds a second item but only one key.
    if (foldedValid_) folded_.insert(item.toCaseFolded());
}

bool RuleList::containsNoCase(const QString& text) const {
    if (!foldedValid_) {
        folded_.clear();
        folded_.reserve(items_.size());
        for (const QString& s : items_) folded_.insert(s.toCaseFolded());
        foldedValid_ = true;
    }
    return folded_.contains(text.toCaseFolded());
}

QStringList editedListItems(const QStringList& lines, const EditRules& rules, ui::Prompter& prompter) {
    // Collected, then sorted once (stably, as inserting each where it sorts would place it): a
    // list of 100,000 lines costs one sort, not 100,000 insertions.
    QStringList result;
    QSet<QString> held;
    for (QString line : lines) {
        // Empty lines are dropped before any prompt is shown.
        if (line.isEmpty()) continue;
        if (rules.commaToUnderscore && line.contains(QLatin1Char(','))) {
            // The operator's Cancel drops the whole line, not just the conversion. A line holding
            // both a comma and a blank can prompt twice.
            if (prompter.ask(ui::Icon::Information,
                             QStringLiteral("An entry contains a comma.  The comma character is not supported and will be "
                                            "converted to an underscore character (_)"),
                             ui::Buttons::OKCancel) != ui::Answer::OK)
                continue;
            line.replace(QLatin1Char(','), QLatin1Char('_'));
        }
        if (rules.blankToUnderscore && line.contains(QLatin1Char(' '))) {
            if (prompter.ask(ui::Icon::Information,
                             QStringLiteral("An entry contains a space.  The space character is not supported and will be "
                                            "converted to an underscore character (_)"),
                             ui::Buttons::OKCancel) != ui::Answer::OK)
                continue;
            line.replace(QLatin1Char(' '), QLatin1Char('_'));
        }
        if (rules.lowerCase) line = line.toLower();
        // Upper-casing runs after lower-casing, so with both rules set the line ends upper case.
        if (rules.upperCase) line = line.toUpper();
        // Duplicates are judged after the underscore and case changes. With no rules, the lines
        // "Foo", "", "FOO" give just "Foo": the first spelling wins.
        const QString key = line.toCaseFolded();
        if (held.contains(key)) continue;
        held.insert(key);
        result.append(line);
    }
    // A sorted RuleList does the single stable sort with lessNoCase, which is the order add would
    // have built.
    return RuleList(true, std::move(result)).items();
}

QStringList RuleLists::defaultFailedMarkers() {
    return {QStringLiteral("Delivery failure"), QStringLiteral("Delivery has failed"), QStringLiteral("Error delivering"),
            QStringLiteral("Failed mail"),      QStringLiteral("failure delivery"),    QStringLiteral("failure notice"),
            QStringLiteral("Mail delivery failed"), QStringLiteral("mail failed"),     QStringLiteral("Mail System Error"),
            QStringLiteral("no user"),          QStringLiteral("Nondeliverable mail"), QStringLiteral("Returned Mail"),
            QStringLiteral("Undeliverable"),    QStringLiteral("Undelivered"),         QStringLiteral("Unzustellbar")};
}

QStringList RuleLists::defaultConfirmSubject() {
    return {QStringLiteral("Please confirm your subscription %TOKEN%")};
}

QStringList RuleLists::defaultConfirmText() {
    return {QStringLiteral("We have received a request to add the e-mail address %ADDRESS% to our "),
            QStringLiteral("mailing list, %CATEGORY%."),
            QString(),
            QStringLiteral("To confirm it, reply to this message from %ADDRESS%, keeping its "),
            QStringLiteral("subject, or send us a message with this line:"),
            QString(),
            QStringLiteral("%TOKEN%"),
            QString(),
            QStringLiteral("If you did not ask to join, please ignore this message: the request "),
            QStringLiteral("lapses after %DAYS% days and your address will not be added."),
            QString(),
            QStringLiteral("Thank you"),
            QString(),
            QStringLiteral("Webmaster")};
}

void RuleLists::load(const QString& folder, const std::function<void()>& onCategories) {
    auto loadList = [&](const char* name, RuleList& list) {
        const QString path = folder + QLatin1String(name);
        // A missing file leaves the list as it was, so the member defaults or an earlier load stay
        // in place.
        if (QFileInfo::exists(path)) list.setItems(readLines(path));
    };
    auto loadText = [&](const char* name, QStringList& text) {
        const QString path = folder + QLatin1String(name);
        if (QFileInfo::exists(path)) text = readLines(path);
    };
    loadText("AckHeader.txt", ackHeader);
    loadText("AckFooter.txt", ackFooter);
    loadList("except.txt", except);
    loadList("remstr.txt", remstr);
    loadList("addstr.txt", addstr);
    loadList("cats.txt", cats);
    // Runs after cats is loaded and before the later files, so a caller sees the new categories
    // even if a later read throws.
    if (onCategories) onCategories();
    loadText("signature.txt", signature);
    loadList("never.txt", never);
    loadList("failed.txt", failed);
    // Written only once changed: a missing file means the default (also after a Cancel that
    // undoes an edit).
    confirmSubject = defaultConfirmSubject();
    // Reset before reading so that a missing file brings back the default, even when an earlier
    // load had set other text.
    confirmText = defaultConfirmText();
    loadText("ConfirmSubject.txt", confirmSubject);
    loadText("ConfirmText.txt", confirmText);
}

void RuleLists::save(const QString& folder) const {
    writeLines(folder + QStringLiteral("AckFooter.txt"), ackFooter);
    writeLines(folder + QStringLiteral("AckHeader.txt"), ackHeader);
    writeLines(folder + QStringLiteral("except.txt"), except.items());
    writeLines(folder + QStringLiteral("remstr.txt"), remstr.items());
    writeLines(folder + QStringLiteral("addstr.txt"), addstr.items());
    writeLines(folder + QStringLiteral("signature.txt"), signature);
    writeLines(folder + QStringLiteral("cats.txt"), cats.items());
    writeLines(folder + QStringLiteral("never.txt"), never.items());
    writeLines(folder + QStringLiteral("failed.txt"), failed.items());
    auto writeChanged = [&](const QString& name, const QStringList& text, const QStringList& byDefault) {
        const QString path = folder + name;
        // An existing file is rewritten even when the text is back to the default. Otherwise a
        // stale edited text would be read again at the next load.
        if (text != byDefault || QFileInfo::exists(path)) writeLines(path, text);
    };
    writeChanged(QStringLiteral("ConfirmSubject.txt"), confirmSubject, defaultConfirmSubject());
    writeChanged(QStringLiteral("ConfirmText.txt"), confirmText, defaultConfirmText());
}

}  // namespace mv

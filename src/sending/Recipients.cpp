#include "sending/Recipients.h"

#include <QHash>
#include <algorithm>

#include "platform/engine/EngineError.h"
#include "platform/engine/EntryScan.h"
#include "platform/text/CaseFold.h"
#include "processing/AddressRules.h"

namespace mv {

namespace {

const QString kCalculationFailed = QStringLiteral("An error was encountered calculating your recipeints!");

// Trimmed of blanks and control characters (codes up to 32), as trimText does, on stored bytes.
QByteArrayView trimmedBytes(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && uchar(s[b]) <= 32) ++b;
    while (e > b && uchar(s[e - 1]) <= 32) --e;
    return QByteArrayView(s.data() + b, qsizetype(e - b));
}

// Empties the working table; false (after both messages) when it cannot.
bool emptyTable(RecipientCalculation& c, engine::WorkingTable& temp) {
    try {
        temp.empty();
        return true;
    } catch (const engine::EngineError&) {
        c.prompter.error(QStringLiteral("Error encountered clearing your temporary table!"));
        c.prompter.error(kCalculationFailed);
        return false;
    }
}

// The busy cursor and the progress window for one calculation.
struct Run {
    explicit Run(RecipientCalculation& c) : c(c), busy(c.cursor) {}
    ~Run() {
        if (c.progress) c.progress(false, 0, QString(), 0);
    }
    void progress(qint64 position, const QString& address, qint64 total) const {
        if (c.progress) c.progress(true, position, QStringLiteral("Processing address, ") + address, total);
    }
    RecipientCalculation& c;
    ui::BusyCursor busy;
};

}  // namespace

bool calculateFromEntries(RecipientCalculation& c, const engine::EntryTable& table,
                          const engine::CategoryFilter& filter, GreetingField field,
                          engine::WorkingTable& temp, MailingCategories* categories) {
    const Run run(c);
    if (!emptyTable(c, temp)) return false;
    // The categories met (folded; the last one's bytes spare folding the same text again), and
    // the categories of the later entries of an address already taken.
    std::optional<QString> only;
    bool several = false;
    QByteArray lastCategory;
    QHash<QString, QSet<QString>> laterCategories;
    const auto fold = [](QByteArrayView utf8) { return foldCase(QString::fromUtf8(utf8)); };
    try {
        // The filter's entries by Index, then one walk of the table that takes those: two reads,
        // however many entries there are.
        std::vector<qint64> kept;
        const bool filtered = filter.active();
        if (filtered) kept = table.indexes(filter, engine::Field::Index);
        const qint64 total = filtered ? qint64(kept.size()) : table.recordCount();
        auto next = kept.cbegin();
        qint64 n = 0;
        engine::WorkingTable::Appender appender(temp);
        engine::scanEntries(table, 0, [&](const engine::RawEntry& e) {
            if (filtered) {
                while (next != kept.cend() && *next < e.index) ++next;
                if (next == kept.cend()) return false;
                if (*next != e.index) return true;
            }
            const QByteArrayView address = trimmedBytes(e.item);
            QByteArrayView name;
            if (field == GreetingField::FullName)
                name = trimmedBytes(e.name);
            else if (field == GreetingField::FirstName)
                name = trimmedBytes(e.salutation);
            // An address already there keeps its first name.
            const bool first = appender.appendUtf8(address, name);
            if (categories) {
                const QByteArrayView category(e.category.data(), qsizetype(e.category.size()));
                if (!several && (!only || category != QByteArrayView(lastCategory))) {
                    lastCategory = category.toByteArray();
                    const QString folded = fold(category);
                    if (!only)
                        only = folded;
                    else if (*only != folded)
                        several = true;
                }
                if (!first) laterCategories[fold(address)].insert(fold(category));
            }
            // The window shows at most every 50 ms: only every 256th entry makes its message.
            if ((n & 255) == 0 || n + 1 == total) run.progress(n, QString::fromUtf8(address), total);
            ++n;
            return true;
        });
        appender.commit();
        if (categories) {
            *categories = MailingCategories{true, filter, std::nullopt, {}};
            if (!several && only) {
                // Every entry has the same category: found again as stored (the letter case of the first).
                const std::optional<engine::Entry> any =
                    table.findFirst({}, true, false, filter, engine::Field::Index);
                categories->only = any ? any->Category : QString();
            }
            // An address with a later entry in another category than its first stands in several.
            for (auto it = laterCategories.cbegin(); several && it != laterCategories.cend(); ++it) {
                const std::optional<engine::Entry> firstEntry =
                    table.findFirst({engine::FieldMatch{engine::Field::Item, it.key()}}, true, false, filter,
                                    engine::Field::Index);
                const QString firstCategory = firstEntry ? foldCase(firstEntry->Category) : QString();
                if (!firstEntry || it.value().size() > 1 || !it.value().contains(firstCategory))
                    categories->several.insert(it.key());
            }
        }
        return true;
    } catch (const engine::EngineError&) {
        c.prompter.error(kCalculationFailed);
        return false;
    }
}

bool calculateManual(RecipientCalculation& c, const QStringList& lines, bool checkValidity,
                     const std::function<bool(const QString&)>& valid, engine::WorkingTable& temp,
                     QStringList& rejects) {
    const Run run(c);
    if (!emptyTable(c, temp)) return false;
    try {
        engine::WorkingTable::Appender appender(temp);
        const qint64 total = lines.size();
        for (qint64 i = 0; i < total; ++i) {
            QString address = trimText(lines.at(i));
            QString name;
            SMTPAddressToEmailName(address, name);
            run.progress(i + 1, address, total);
            if (checkValidity && !valid(address)) {
                rejects.append(address);
                continue;
            }
            appender.append(address, name);
        }
        appender.commit();
        return true;
    } catch (const engine::EngineError&) {
        c.prompter.error(kCalculationFailed);
        return false;
    }
}

QString uniqueRecipientsLabel(qint64 count) {
    return QString::number(count) + QStringLiteral(" Unique Recipients");
}

}  // namespace mv

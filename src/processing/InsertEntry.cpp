#include "processing/InsertEntry.h"

#include <QHash>
#include <algorithm>

#include "processing/ProcessingContext.h"
#include "platform/text/CaseFold.h"
#include "processing/AddressRules.h"

namespace mv {

namespace {

QString logText(const QString& action, const QString& address, const QString& category, const QString& comments,
               const QString& result) {
    return action + QLatin1Char(' ') + address + QLatin1Char(' ') + category + QStringLiteral(" [") + comments +
           QStringLiteral("] -> ") + result;
}

// Writes insertentry's log line when the call ends, however it ends (a failing lookup passes to
// the caller, but the line is still written, with whatever result was set by then).
class LogLine {
public:
    LogLine(ProcessingContext& ctx, const QString& action, const QString& address, const QString& category,
            const QString& comments, const QString& result)
        : ctx_(ctx),
          action_(action),
          address_(address),
          category_(category),
          comments_(comments),
          result_(result) {}
    ~LogLine() {
        try {
            ctx_.AddToLog(logText(action_, address_, category_, comments_, result_));
        } catch (...) {
            // The log never interrupts its callers.
        }
    }
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

private:
    ProcessingContext& ctx_;
    const QString& action_;
    const QString& address_;
    const QString& category_;
    const QString& comments_;
    const QString& result_;
};

void sendAck(ProcessingContext& ctx, AckKind kind, const QString& address, const QString& category) {
    // The mail layer sets the sender; until it does (and in runs without mail, such as tests that
    // leave it empty), no acknowledgement leaves.
    if (!ctx.sendAcknowledgement) return;
    ctx.sendAcknowledgement(
        address, acknowledgementText(kind, address, category, ctx.settings.MultipleCategorySupport));
}

bool meansEveryCategory(const QString& category) {
    return category.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0 ||
           category.compare(QLatin1String("ME"), Qt::CaseInsensitive) == 0;
}

// insertentry's first steps, which need no table: the address and the name taken apart, the
// salutation guessed. False when the address has no "@" (then nothing more happens).
bool prepareEntry(ProcessingContext& ctx, QString& address, QString& name, QString& salutation) {
    if (!address.contains(QLatin1Char('@'))) return false;
    SMTPAddressToEmailName(address, name);
    if (ctx.settings.GuessSalutation && salutation.isEmpty()) salutation = SalutationFromName(name);
    return true;
}

// The category policy; false when the category is refused (result::kInvalidCategory). The
// category is left as the table stores it, so that looking it up finds what was stored.
bool applyCategoryPolicy(ProcessingContext& ctx, bool add, QString& category) {
    const Settings& s = ctx.settings;
    if (!add && meansEveryCategory(category)) category.clear();
    if (category.isEmpty()) {
        if (add) category = s.defaultcategory;
    } else if (s.RestrictCategories && !ctx.lists.cats.isEmpty()) {
        const bool allowed = ctx.lists.cats.containsNoCase(category) || sameText(category, s.defaultcategory);
        if (!allowed) {
            if (s.WrongCategoryIsError) return false;
            category = s.AlternativeCategory;
        }
    }
    category.truncate(engine::kCategorySize);
    return true;
}

// Why an address that is not listed yet is not added (empty: it is added). An address too long
// for the table is refused like any other unusable address, rules or not.
QString additionRefusal(ProcessingContext& ctx, const QString& address, bool ignoreRules) {
    if (addressTooLong(address) ||
        (!ignoreRules && !validemailaddress(ctx.settings, ctx.lists.except, address, true)))
        return result::kInvalidAddress;
    if (!ignoreRules && ctx.lists.never.containsNoCase(address)) return result::kDisallowed;
    return {};
}

engine::Entry newEntry(ProcessingContext& ctx, const QString& address, const QString& category, const QString& name,
                       const QString& salutation, const QString& comments, int bounces) {
    engine::Entry e;
    e.Item = address;
    e.Category = category;
    e.Bounces = bounces;
    e.Comments = comments;
    e.Name = name;
    e.Salutation = salutation;
    e.SendRights = !ctx.settings.DefaultNoUserSend;
    return e;
}

}  // namespace

QString acknowledgementText(AckKind kind, const QString& address, const QString& category,
                            bool multipleCategories) {
    const bool named = multipleCategories && !category.isEmpty();
    const QString head = QStringLiteral("The e-mail address, ") + address;
    switch (kind) {
        case AckKind::Added:
            return named ? head + QStringLiteral(", was sucessfully added to the Mailing list, ") + category +
                               QLatin1Char('.')
                         : head + QStringLiteral(", was sucessfully added to our Mailing list");
        case AckKind::AlreadyContained:
            return named ? head + QStringLiteral(", is already contained in the Mailing list, ") + category +
                               QLatin1Char('.')
                         : head + QStringLiteral(", is already contained in our Mailing list");
        case AckKind::Removed:
            return named ? head + QStringLiteral(", was successfully removed from the Mailing list, ") +
                               category + QLatin1Char('.')
                         : head + QStringLiteral(", was successfully removed from our Mailing list");
        case AckKind::NoRecord:
            return named ? QStringLiteral("There is no record of the e-mail address, ") + address +
                               QStringLiteral(", in the Mailing list, ") + category + QLatin1Char('.')
                         : QStringLiteral("There is no record of the e-mail address, ") + address +
                               QStringLiteral(", in our Mailing list!");
    }
    return {};
}

bool addressTooLong(const QString& address) {
    return address.size() > engine::kItemSize;
}

std::optional<engine::Entry> LocateEmailAddress(engine::EntryTable& table, const QString& address) {
    return table.locateItem(address);
}

bool UserCanSend(engine::EntryTable& table, const QString& address) {
    const std::optional<engine::Entry> e = LocateEmailAddress(table, address);
    return e && e->SendRights;
}

void insertentry(ProcessingContext& ctx, bool add, QString address, QString category, QString name, QString salutation,
                 const QString& comments, int bounces, bool ignoreRules, bool acknowledge) {
    insertentry(ctx, add, std::move(address), std::move(category), std::move(name), std::move(salutation), comments,
                bounces, ignoreRules, acknowledge, {});
}

void insertentry(ProcessingContext& ctx, bool add, QString address, QString category, QString name, QString salutation,
                 const QString& comments, int bounces, bool ignoreRules, bool acknowledge, const HoldAddition& hold) {
    if (!prepareEntry(ctx, address, name, salutation)) return;
    const Settings& s = ctx.settings;
    const QString action = add ? QStringLiteral("ADD") : QStringLiteral("REMOVE");
    QString resultText;
    const LogLine logLine(ctx, action, address, category, comments, resultText);

    if (!applyCategoryPolicy(ctx, add, category)) {
        resultText = result::kInvalidCategory;
        ctx.AddToErrorsList(add, address, category);
        return;
    }

    engine::EntryTable& table = ctx.table;
    // The look-up and the write it decides on are one step: the write lock is taken first, so
    // that another copy sharing the table cannot add the same address in between.
    engine::WriteStep step(table);
    if (add) {
        const std::optional<engine::Entry> existing = s.MultipleCategorySupport
                                                          ? table.locateItemCategory(address, category)
                                                          : LocateEmailAddress(ctx.table, address);
        if (existing) {
            if (s.UpdateCommentsWhenEntryExists) {
                try {
                    table.setField(existing->Index, engine::Field::Comments, comments);
                } catch (...) {
                    // The comment is a courtesy; the entry stands either way.
                }
            }
            resultText = result::kExists;
            if (acknowledge) sendAck(ctx, AckKind::AlreadyContained, address, category);
            return;
        }
        if (const QString refused = additionRefusal(ctx, address, ignoreRules); !refused.isEmpty()) {
            resultText = refused;
            if (refused == result::kInvalidAddress) ctx.AddToErrorsList(add, address, category);
            return;
        }
        try {
            const engine::Entry e = newEntry(ctx, address, category, name, salutation, comments, bounces);
            if (hold) {
                resultText = hold(e, acknowledge);
                step.finish();
                return;
            }
            table.append(e);
            step.finish();
            resultText = result::kEntered;
            if (acknowledge) sendAck(ctx, AckKind::Added, address, category);
        } catch (...) {
            resultText = result::kInsertError;
            ctx.AddToErrorsList(add, address, category);
        }
        return;
    }

    // Removal: every entry of the address (or of the address in the category), at most 1000.
    const bool byCategory = s.MultipleCategorySupport && !category.isEmpty();
    int deleted = 0;
    for (int round = 0; round < 1000; ++round) {
        const std::optional<engine::Entry> found =
            byCategory ? table.locateItemCategory(address, category) : LocateEmailAddress(ctx.table, address);
        if (!found) {
            if (deleted == 0) {
                resultText = result::kNotFound;
                if (acknowledge) {
                    try {
                        sendAck(ctx, AckKind::NoRecord, address, category);
                    } catch (...) {
                    }
                }
            }
            break;
        }
        try {
            table.remove(found->Index);
        } catch (...) {
            resultText = result::kNotDeleted;
            ctx.AddToErrorsList(false, address, category);
            break;
        }
        ++deleted;
        resultText = result::kDeleted;
        if (acknowledge) {
            try {
                sendAck(ctx, AckKind::Removed, address, category);
            } catch (...) {
                // The entry is gone whatever the mail system says.
            }
        }
    }
    if (deleted > 0) {
        try {
            step.finish();
        } catch (...) {
            resultText = result::kNotDeleted;
            ctx.AddToErrorsList(false, address, category);
        }
    }
}

void AdditionBatch::hold(qint64 line, QString address, QString category, QString name, QString salutation,
                         QString comments, int bounces) {
    held_.push_back(Held{line, std::move(address), std::move(category), std::move(name), std::move(salutation),
                         std::move(comments), bounces});
}

bool AdditionBatch::apply(int& processed, const std::function<bool(qint64, const std::exception&)>& failed) {
    if (held_.empty()) return true;
    const std::vector<Held> held = std::exchange(held_, {});
    try {
        const qint64 start = ctx_.program.clock->steadyMs();
        applyTogether(held);
        pace(held.size(), ctx_.program.clock->steadyMs() - start);
        processed += int(held.size());
        return true;
    } catch (const std::exception&) {
    }
    // Nothing of the batch was kept: one at a time, each failing as it would alone.
    for (const Held& h : held) {
        try {
            insertentry(ctx_, true, h.address, h.category, h.name, h.salutation, h.comments, h.bounces, false, false);
            ++processed;
        } catch (const std::exception& e) {
            if (!failed(h.line, e)) return false;
        }
    }
    return true;
}

void AdditionBatch::pace(size_t size, qint64 ms) {
    if (pace_ != Pace::Shared || size < limit_) return;
    // At most twice as many or half as many as the last time: one slow moment of the server
    // must not make the batches tiny, nor one quick one make them long.
    const double wanted = ms > 0 ? double(size) * double(kSharedMs) / double(ms) : double(2 * size);
    const double bounded = std::clamp(wanted, double(size) / 2, double(size) * 2);
    limit_ = std::clamp(size_t(bounded), kSharedMin, kBatch);
}

void AdditionBatch::applyTogether(const std::vector<Held>& held) {
    const Settings& s = ctx_.settings;
    struct Outcome {
        QString address, category, comments, result;
        bool errorLine = false;
    };
    std::vector<Outcome> outcomes;
    outcomes.reserve(held.size());
    // What needs the table: the look-up of each addition that gets that far, and what it would add.
    struct Pending {
        size_t outcome;
        QString name, salutation;
        int bounces;
    };
    std::vector<Pending> pending;
    std::vector<engine::ItemLookup> wanted;
    for (const Held& h : held) {
        QString address = h.address, category = h.category, name = h.name, salutation = h.salutation;
        if (!prepareEntry(ctx_, address, name, salutation)) continue;
        const bool allowed = applyCategoryPolicy(ctx_, true, category);
        outcomes.push_back(Outcome{address, category, h.comments, QString(), false});
        if (!allowed) {
            outcomes.back().result = result::kInvalidCategory;
            outcomes.back().errorLine = true;
            continue;
        }
        pending.push_back(Pending{outcomes.size() - 1, name, salutation, h.bounces});
        wanted.push_back(engine::ItemLookup{address, s.MultipleCategorySupport ? std::optional(category) : std::nullopt});
    }

    engine::EntryTable& table = ctx_.table;
    engine::WriteStep step(table);
    const std::vector<qint64> listed = table.locateItems(wanted);
    // The additions made by this batch, by their folded address (and category), so that a later
    // one of the same address finds the earlier as the table would.
    QHash<QString, size_t> added;
    std::vector<engine::Entry> entries;
    std::vector<std::pair<qint64, QString>> comments;
    QHash<qint64, size_t> commented;
    for (size_t i = 0; i < pending.size(); ++i) {
        const Pending& p = pending[i];
        Outcome& o = outcomes[p.outcome];
        const QString key = s.MultipleCategorySupport ? foldCase(o.address) + QChar(0) + foldCase(o.category)
                                                      : foldCase(o.address);
        if (listed[i] != 0 || added.contains(key)) {
            if (s.UpdateCommentsWhenEntryExists) {
                if (listed[i] == 0) {
                    entries[added.value(key)].Comments = o.comments;
                } else if (auto c = commented.constFind(listed[i]); c != commented.constEnd()) {
                    comments[*c].second = o.comments;
                } else {
                    commented.insert(listed[i], comments.size());
                    comments.emplace_back(listed[i], o.comments);
                }
            }
            o.result = result::kExists;
            continue;
        }
        if (const QString refused = additionRefusal(ctx_, o.address, false); !refused.isEmpty()) {
            o.result = refused;
            o.errorLine = refused == result::kInvalidAddress;
            continue;
        }
        added.insert(key, entries.size());
        entries.push_back(newEntry(ctx_, o.address, o.category, p.name, p.salutation, o.comments, p.bounces));
        o.result = result::kEntered;
    }
    table.appendMany(entries);
    table.setTextMany(engine::Field::Comments, comments);
    step.finish();

    for (const Outcome& o : outcomes) {
        try {
            ctx_.AddToLog(logText(QStringLiteral("ADD"), o.address, o.category, o.comments, o.result));
        } catch (...) {
            // The log never interrupts its callers.
        }
        if (o.errorLine) ctx_.AddToErrorsList(true, o.address, o.category);
    }
}

}  // namespace mv

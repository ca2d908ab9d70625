#include "processing/InsertEntry.h"

#include "processing/ProcessingContext.h"
#include "platform/text/CaseFold.h"
#include "processing/AddressRules.h"

namespace mv {

namespace {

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
            ctx_.AddToLog(action_ + QLatin1Char(' ') + address_ + QLatin1Char(' ') + category_ +
                          QStringLiteral(" [") + comments_ + QStringLiteral("] -> ") + result_);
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
    if (!address.contains(QLatin1Char('@'))) return;
    SMTPAddressToEmailName(address, name);
    const Settings& s = ctx.settings;
    if (s.GuessSalutation && salutation.isEmpty()) salutation = SalutationFromName(name);

    const QString action = add ? QStringLiteral("ADD") : QStringLiteral("REMOVE");
    QString resultText;
    const LogLine logLine(ctx, action, address, category, comments, resultText);

    if (!add && meansEveryCategory(category)) category.clear();

    // Category policy.
    if (category.isEmpty()) {
        if (add) category = s.defaultcategory;
    } else if (s.RestrictCategories && !ctx.lists.cats.isEmpty()) {
        const bool allowed = ctx.lists.cats.containsNoCase(category) || sameText(category, s.defaultcategory);
        if (!allowed) {
            if (s.WrongCategoryIsError) {
                resultText = result::kInvalidCategory;
                ctx.AddToErrorsList(add, address, category);
                return;
            }
            category = s.AlternativeCategory;
        }
    }
    // The category as the table stores it, so that looking it up finds what was stored.
    category.truncate(engine::kCategorySize);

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
        // An address too long for the table is refused like any other unusable address, rules
        // or not.
        if (addressTooLong(address) ||
            (!ignoreRules && !validemailaddress(ctx.settings, ctx.lists.except, address, true))) {
            resultText = result::kInvalidAddress;
            ctx.AddToErrorsList(add, address, category);
            return;
        }
        if (!ignoreRules && ctx.lists.never.containsNoCase(address)) {
            resultText = result::kDisallowed;
            return;
        }
        try {
            engine::Entry e;
            e.Item = address;
            e.Category = category;
            e.Bounces = bounces;
            e.Comments = comments;
            e.Name = name;
            e.Salutation = salutation;
            e.SendRights = !s.DefaultNoUserSend;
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

}  // namespace mv

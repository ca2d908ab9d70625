/*
 * Builds the status lines shown before a mailing. mailingStatus reads the run record's summary and
 * its undelivered rows, and accountsStatus measures each transport account's window counts at a
 * single moment of the mail system's limit clock. Engine read errors become lines of text instead
 * of propagating.
 */
#include "sending/SendStatus.h"

#include <QFile>

#include "platform/Clock.h"
#include "platform/engine/EngineError.h"
#include "platform/mail/MailProfile.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/transport/SendCounts.h"
#include "sending/SendJournal.h"

namespace mv {

namespace {

QString windowText(int used, int limit, const char* window) {
    // A limit of zero or less means none, so only the count shows; e.g. (3, 10, "this hour") gives
    // "3 of 10 this hour", and (3, 0, "this hour") gives "3 this hour".
    if (limit > 0) return QStringLiteral("%1 of %2 %3").arg(used).arg(limit).arg(QLatin1String(window));
    return QStringLiteral("%1 %2").arg(used).arg(QLatin1String(window));
}

}  // namespace

QStringList mailingStatus(const QString& journalFile) {
    // A record file that cannot hold a run is reported without opening a journal.
    if (!SendJournal::mayHoldRun(journalFile)) return {QStringLiteral("No mailing is recorded")};
    try {
        const SendJournal journal(journalFile);
        const SendJournal::Summary s = journal.summary();
        if (s.state == SendJournal::RunState::None) return {QStringLiteral("No mailing is recorded")};
        QString head = QStringLiteral("Last mailing \"%1\": %2 recipients, %3 sent, %4 refused, %5 failed, %6 not yet sent")
                           .arg(s.message.subject)
                           .arg(s.total)
                           .arg(s.sent)
                           .arg(s.refused)
                           .arg(s.failed)
                           .arg(s.pending());
        // The stopped note appears only for a run still marked Running that has recipients left.
        if (s.state == SendJournal::RunState::Running && s.pending() > 0)
            head += QStringLiteral(" (stopped; the next mailing offers to continue it)");
        QStringList out{head};
        for (const SendJournal::Undelivered& u : journal.undelivered())
            out << QStringLiteral("%1: %2: %3")
                       .arg(u.state == SendJournal::RowState::Refused ? QStringLiteral("Refused")
                                                                      : QStringLiteral("Failed"),
                            u.email, u.reply);
        return out;
    } catch (const engine::EngineError& e) {
        return {QStringLiteral("The record of the last mailing cannot be read: ") + e.message()};
    }
}

QStringList accountsStatus(const mail::MailProfile& profile, mail::MailSystem& mail) {
    if (profile.transports.isEmpty())
        return {QStringLiteral("No mail account: messages are kept in the Outbox folder")};
    QStringList out;
    // now is taken once, so every account is measured against the same moment.
    const QDateTime now = mail.limitClock().now();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    for (const mail::TransportConfig& t : profile.transports) {
        QString line = QStringLiteral("Account %1: ").arg(t.label());
        try {
            // Fetched inside the try, so a failure is reported on this account's line and the loop
            // goes on with the next account.
            mail::SendCounts& counts = mail.sendCounts();
            const mail::WindowUse u = counts.use(t, nowMs);
            line += QStringList{windowText(u.minute, t.maxPerMinute, "this minute"),
                                windowText(u.hour, t.maxPerHour, "this hour"),
                                windowText(u.day, t.maxPerDay, "today")}
                        .join(QStringLiteral(", "));
            const qint64 opens = counts.opensAt(t, nowMs);
            // An opening later than now means the account is at a limit; the time shown is in
            // local time.
            if (opens > nowMs)
                line += QStringLiteral("; at its limit until %1")
                            .arg(QDateTime::fromMSecsSinceEpoch(opens).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        } catch (const engine::EngineError& e) {
            line += QStringLiteral("its counts cannot be read: ") + e.message();
        }
        out << line;
    }
    return out;
}

}  // namespace mv

/*
 * Held subscriptions: hold swaps an addition for a random token, stores the token's digest with
 * the entry and the request time in the pending table, and mails the token to the address. answer
 * later extracts tokens from a message, looks each up by digest and, for one that is valid,
 * replays insertentry with the stored entry. Only digests are stored and only their first eight
 * characters are logged. The constructor purges requests older than ConfirmDays days, the same
 * cutoff answer applies.
 */
#include "mailbox/Confirmation.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "platform/text/CaseFold.h"
#include "processing/InsertEntry.h"
#include "processing/ProcessingContext.h"

namespace mv {

namespace {

constexpr int kTokenDigits = 32;
constexpr qint64 kSecondsPerDay = 24 * 60 * 60;

// The log names a request by the start of its token's digest: enough to tell requests apart,
// nothing that could confirm one.
QString reference(const QString& digest) { return digest.left(8); }

// The first non-space character decides; a blank or all-space line is not quoted.
bool quoted(const QString& line) {
    for (QChar c : line) {
        if (c == QLatin1Char('>')) return true;
        if (!c.isSpace()) return false;
    }
    return false;
}

}  // namespace

QString newConfirmationToken() {
    // 32 digits / 8 = 4 words of 32 bits, each written as 8 hexadecimal digits.
    quint32 words[kTokenDigits / 8];
    QRandomGenerator::system()->fillRange(words);
    QString token = kConfirmationTokenPrefix;
    // The width 8 with '0' padding keeps every word at 8 digits: 0x1a gives "0000001a", so a token
    // is always the prefix and 32 lowercase digits.
    for (quint32 w : words) token += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return token;
}

QStringList confirmationTokens(const QStringList& lines) {
    // The lookarounds refuse a token inside a longer run of letters or digits, such as "xMVC-" or
    // 33 digits; the option lets "mvc-" and capital digits match as well.
    static const QRegularExpression token(
        QStringLiteral("(?<![0-9A-Za-z])") + QRegularExpression::escape(kConfirmationTokenPrefix) +
            QStringLiteral("([0-9A-Fa-f]{%1})(?![0-9A-Za-z])").arg(kTokenDigits),
        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (!line.contains(kConfirmationTokenPrefix, Qt::CaseInsensitive)) continue;
        if (i > 0 && quoted(line)) continue;
        for (const QRegularExpressionMatch& m : token.globalMatch(line)) {
            // Rebuilt with the canonical prefix and lowercase digits, so the digest matches the
            // one taken at hold and tokens differing only in case count once.
            const QString t = kConfirmationTokenPrefix + m.captured(1).toLower();
            if (!found.contains(t)) found << t;
        }
    }
    return found;
}

QString confirmationFields(QString text, const QString& token, const engine::Entry& entry, int days) {
    // One pass, so that a field's value (a category named "%TOKEN%") is never read as a field.
    static const QRegularExpression field(QStringLiteral("%(TOKEN|ADDRESS|CATEGORY|DAYS)%"));
    // Text between fields is copied unchanged; a %NAME% outside the four listed stays as written.
    QString out;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& m : field.globalMatch(text)) {
        out += QStringView(text).mid(from, m.capturedStart() - from);
        const QString name = m.captured(1);
        if (name == QLatin1String("TOKEN")) out += token;
        else if (name == QLatin1String("ADDRESS")) out += entry.Item;
        else if (name == QLatin1String("CATEGORY")) out += entry.Category;
        else out += QString::number(days);
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

Confirmation::Confirmation(ProcessingContext& ctx, SendFn send)
    : ctx_(ctx), pending_(ctx.table), send_(std::move(send)) {
    // ConfirmDays 7 gives a cutoff of now minus 604800 seconds.
    pending_.purge(now() - qint64(ctx_.settings.ConfirmDays) * kSecondsPerDay);
}

qint64 Confirmation::now() const { return ctx_.program.clock->now().toSecsSinceEpoch(); }

void Confirmation::insertentry(bool add, const QString& address, const QString& category, const QString& name,
                               const QString& salutation, const QString& comments, int bounces, bool ignoreRules,
                               bool acknowledge) {
    HoldAddition hold;
    // With add false the hold function stays empty, so nothing but an addition can be held.
    if (add) hold = [this](const engine::Entry& e, bool ack) { return this->hold(e, ack); };
    ::mv::insertentry(ctx_, add, address, category, name, salutation, comments, bounces, ignoreRules, acknowledge,
                      hold);
}

QString Confirmation::hold(const engine::Entry& entry, bool acknowledge) {
    // The scan answers no automatic message: with no question sent, nothing could be confirmed.
    if (!acknowledge) return QStringLiteral("Not Added: no confirmation is asked of an automatic message");
    const QString token = newConfirmationToken();
    const QString digest = PendingConfirmations::digest(token);
    // The request is stored before the message goes out, so it stays pending even when sending
    // fails.
    pending_.add(digest, entry, now());
    const int days = ctx_.settings.ConfirmDays;
    // Only the first line of confirmSubject is used; an empty list gives an empty subject, which
    // then becomes the token alone.
    QString subject = confirmationFields(ctx_.lists.confirmSubject.value(0), token, entry, days).trimmed();
    // Whatever the operator wrote, the subject carries the token: a plain reply then confirms.
    if (!subject.contains(token)) subject = subject.isEmpty() ? token : subject + QLatin1Char(' ') + token;
    const QString crlf = QStringLiteral("\r\n");
    const QString body = confirmationFields(ctx_.lists.confirmText.join(crlf), token, entry, days) + crlf;
    if (send_) send_(entry.Item, subject, body);
    return QStringLiteral("Confirmation requested (reference ") + reference(digest) + QLatin1Char(')');
}

bool Confirmation::answer(const RequestRecord& rec, const QString& automatic) {
    const QStringList tokens = confirmationTokens(rec.Memo1);
    // False lets the caller read the message as an ordinary request.
    if (tokens.isEmpty()) return false;
    const QString& sender = rec.edtsender;
    const QString head = QStringLiteral("Confirmation from ") + sender + QStringLiteral(" not applied: ");
    // A responder that quotes the subject is no owner saying yes; the token stays for the owner.
    if (!automatic.isEmpty()) {
        ctx_.AddToLog(head + QStringLiteral("it came in an automatic message (") + automatic + QLatin1Char(')'));
        // True marks the message as handled, so it is not read as a request either.
        return true;
    }
    const qint64 lapsedBefore = now() - qint64(ctx_.settings.ConfirmDays) * kSecondsPerDay;
    QString refusal;
    bool confirmed = false;
    // Every token is tried, so one message can confirm several requests; refusal keeps only the
    // first reason and is logged only when none succeeded.
    for (const QString& token : tokens) {
        const QString digest = PendingConfirmations::digest(token);
        const std::optional<PendingConfirmation> p = pending_.find(digest);
        QString why;
        const QString request = QStringLiteral("its request (reference ") + reference(digest) + QLatin1Char(')');
        if (!p) why = QStringLiteral("its token is not known (mistyped, or its request has lapsed)");
        else if (p->used) why = request + QStringLiteral(" was confirmed already");
        else if (p->requested < lapsedBefore) why = request + QStringLiteral(" has lapsed");
        else if (!sameText(sender, p->entry.Item))
            why = request + QStringLiteral(" is for another address, ") + p->entry.Item;
        if (!why.isEmpty()) {
            if (refusal.isEmpty()) refusal = why;
            continue;
        }
        // Marked used before the entry is added, so the same token sent again reports "confirmed
        // already".
        pending_.markUsed(digest);
        confirmed = true;
        ctx_.AddToLog(QStringLiteral("Confirmation received from ") + sender + QStringLiteral(" (reference ") +
                      reference(digest) + QLatin1Char(')'));
        const engine::Entry& e = p->entry;
        ::mv::insertentry(ctx_, true, e.Item, e.Category, e.Name, e.Salutation, e.Comments, 0, false, true);
    }
    if (!confirmed) ctx_.AddToLog(head + refusal);
    return true;
}

}  // namespace mv

#include "mailbox/RequestInterpretation.h"

#include "records/RuleLists.h"
#include "records/Settings.h"
#include "processing/AddressRules.h"
#include "processing/Bounce.h"
#include "processing/WordSplit.h"
#include "platform/mail/FailureNotice.h"

namespace mv {

namespace {

// The characters that end an address on both sides; a tab ends it on its left side only.
bool isAddressDelimiter(QChar c) {
    switch (c.unicode()) {
        case u' ':
        case u'!':
        case u'"':
        case u'&':
        case u'\'':
        case u'(':
        case u')':
        case u',':
        case u':':
        case u';':
        case u'<':
        case u'=':
        case u'>':
        case u'[':
        case u']':
            return true;
        default:
            return false;
    }
}

// Addresses longer than this are taken for noise, not for a member.
constexpr qsizetype kMaxAddressLength = 70;

}  // namespace

bool isDeliveryFailureSubject(const QString& subject, const RuleList& failed) {
    const QString upper = subject.toUpper();
    for (const QString& marker : failed.items()) {
        if (upper.contains(marker.toUpper())) return true;
    }
    return false;
}

bool isRequestLine(const QString& line, const RuleLists& lists, RequestRecord& rec) {
    QStringList words = splitWords(line, QLatin1Char(' '));
    if (words.isEmpty()) return false;
    const QString first = words.takeFirst().toUpper();
    // The unsubscribe words are consulted first: a word on both lists means removal.
    if (lists.remstr.containsNoCase(first)) {
        rec.chkdoadd = false;
    } else if (lists.addstr.containsNoCase(first)) {
        rec.chkdoadd = true;
    } else {
        return false;
    }
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words.at(i).contains(QLatin1Char('@'))) {
            rec.edtemail = words.takeAt(i);
            rec.edtname.clear();
            break;
        }
    }
    rec.edtcategory = words.isEmpty() ? QString() : words.first();
    return true;
}

void extractemailaddresses(const QStringList& lines, QStringList& list, const Settings& settings,
                           const RuleList& except) {
    list.clear();
    for (const QString& line : lines) {
        QStringView rest(line);
        for (;;) {
            const qsizetype at = rest.indexOf(QLatin1Char('@'));
            // An "@" first on what is left ends the line's work; none at all too.
            if (at < 1) break;
            qsizetype start = at;
            while (start > 0) {
                const QChar c = rest.at(start - 1);
                if (isAddressDelimiter(c) || c == QLatin1Char('\t')) break;
                --start;
            }
            qsizetype end = at + 1;
            while (end < rest.size() && !isAddressDelimiter(rest.at(end))) ++end;
            const QString candidate = rest.mid(start, end - start).toString();
            rest = end < rest.size() ? rest.mid(end) : QStringView();
            if (!candidate.isEmpty() && candidate.size() < kMaxAddressLength &&
                validemailaddress(settings, except, candidate, true))
                list.append(candidate);
        }
    }
}

Interpretation processEntry(RequestRecord& rec, BounceList& bounces, const Settings& settings,
                            const RuleLists& lists, const InsertEntryFn& insert, const AnswerFn& answer) {
    // A machine-readable report names its failed recipients itself: nothing else in it, neither
    // the list's own address nor the returned message's, may bounce.
    if (rec.report && settings.FailedMail) {
        for (const QString& address : std::as_const(rec.report->failed)) bounces.add(address);
        return Interpretation::DeliveryFailure;
    }
    const QString subject = rec.Memo1.isEmpty() ? QString() : rec.Memo1.first();
    if (settings.FailedMail && isDeliveryFailureSubject(subject, lists.failed)) {
        QStringList found;
        QStringList lines = rec.Memo1;
        if (rec.reportLines) lines = QStringList{subject} + *rec.reportLines;
        extractemailaddresses(lines, found, settings, lists.except);
        for (const QString& address : std::as_const(found)) {
            // Read as a notice, its sender and a mail system's mailbox named in its text (the
            // postmaster to write to) are no failed members.
            if (rec.reportLines && (mail::isMailSystemAddress(address) ||
                                    address.compare(rec.edtsender, Qt::CaseInsensitive) == 0))
                continue;
            bounces.add(address);
        }
        return Interpretation::DeliveryFailure;
    }
    if (answer && answer(rec)) return Interpretation::Request;
    const qsizetype lastLine = settings.ScanAllEmailLines ? rec.Memo1.size() : qMin<qsizetype>(2, rec.Memo1.size());
    for (qsizetype i = 0; i < lastLine; ++i) {
        if (!isRequestLine(rec.Memo1.at(i), lists, rec)) continue;
        const QString comments =
            QStringLiteral("Changed enacted by e-mail sent ") + rec.edtdate + QStringLiteral(" by ") + rec.edtsender;
        insert(rec.chkdoadd, rec.edtemail, rec.edtcategory, rec.edtname, QString(), comments, 0, false, true);
        return Interpretation::Request;
    }
    return Interpretation::None;
}

}  // namespace mv

// Returned-mail notices of any shape through the report reader: the delivery-status fields, the
// plain-text forms of the common servers and the return paths that carry a recipient. Whatever
// the bytes, the list's own addresses and a mail system's are never counted, every address
// counted is written in the message, and the text reader names only addresses of its text.
#include <cstdint>
#include <cstdlib>

#include <QRegularExpression>

#include "platform/mail/DeliveryReport.h"
#include "platform/mail/FailureNotice.h"
#include "platform/mail/Verp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mv::mail;
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString list = QStringLiteral("lists@example.org");
    const DeliveryReport report = readDeliveryReport(raw, list);
    for (const QString& a : report.failed() + report.blamedOnSender()) {
        if (a.isEmpty() || a.compare(list, Qt::CaseInsensitive) == 0 || isMailSystemAddress(a)) std::abort();
        if (verpRecipient(list, a)) std::abort();
    }
    if (!report.isReport && !report.recipients.isEmpty()) std::abort();
    // The header check a scan makes before it reads a notice, on the same bytes.
    (void)sentToReturnPath(raw, list);

    const QString text = QString::fromUtf8(raw);
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    const QStringList part = reportPartLines(lines);
    if (part != lines.mid(0, part.size())) std::abort();
    const FailureNoticeText notice = readFailureNoticeText(lines.value(0), lines.mid(1));
    for (const QString& a : notice.failed)
        if (!a.contains(QLatin1Char('@')) || !text.contains(a, Qt::CaseInsensitive)) std::abort();
    if (notice.kind != FailureNoticeText::Kind::Failure && !notice.failed.isEmpty()) std::abort();
    return 0;
}

// Returned-mail notices as the common mail servers and providers write them (one folder of
// samples per family): the addresses counted are those the notice names as failed, and nothing
// else it holds.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include "platform/mail/DeliveryReport.h"
#include "processing/Printers.h"

namespace mv::mail {
namespace {

// The list's own address, given to every readDeliveryReport call; the noisy variants below write
// it into the notice text, and it is in no expected list.
const QString kList = QStringLiteral("lists@example.org");

// The trailing slash lets a "family/file.eml" name be appended directly.
QString bouncesFolder() {
    return QStringLiteral(MAIL_TEST_DATA "/bounces/");
}

QByteArray readSample(const QString& name) {
    QFile f(bouncesFolder() + name);
    // A missing sample adds a non-fatal failure and the read gives empty bytes, so the loop goes
    // on with the other samples.
    if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "no sample " << name.toStdString();
    return f.readAll();
}

struct Sample {
    const char* file;
    const char* failed;  // the addresses a careful reader counts, comma-separated
    // Only verp/vacation sets this false.
    bool notice = true;  // read as a returned-mail notice (a delay warning is one that counts nothing)
};

// Every sample with what it names as failed.
const Sample kSamples[] = {
    {"dsn/no-report-type.eml", "gone@example.com"},
    {"dsn/capitals.eml", "Gone@Example.com"},
    {"dsn/action-failure.eml", "gone@example.com,full@example.net"},
    {"dsn/status-smtp-code.eml", "gone@example.com,nostatus@example.net"},
    {"dsn/x400-final.eml", "gone@example.com"},
    {"dsn/several-groups.eml", "one@example.com,two@example.net"},
    {"dsn/no-blank-lines.eml", "one@example.com,three@example.com"},
    {"dsn/expired.eml", "slow@example.com"},
    {"dsn/delayed-only.eml", ""},
    {"dsn/policy.eml", "gone@example.com"},
    {"dsn/text-names-others.eml", "gone@example.com"},
    {"dsn/bracketed-comment.eml", "gone@example.com"},
    {"dsn/forwarded.eml", "gone@example.com"},
    {"qmail/local.eml", "gone@example.net"},
    {"qmail/remote-two.eml", "first@example.com,second@example.com"},
    {"qmail/queue-too-long.eml", "slow@example.com"},
    {"qmail/attached.eml", "gone@example.net"},
    {"exim/failed.eml", "gone@example.com,old.member@example.net"},
    {"exim/generated.eml", "gone@example.com"},
    {"exim/delayed.eml", ""},
    {"postfix/bounce.eml", "gone@example.com,quota@example.net"},
    {"postfix/expanded.eml", "gone@example.com"},
    {"postfix/delayed.eml", ""},
    {"sendmail/fatal.eml", "gone@example.com"},
    {"sendmail/mixed.eml", "alias@example.com"},
    {"sendmail/warning.eml", ""},
    {"exchange/2003.eml", "gone@corp.example.com,away@corp.example.com"},
    {"exchange/2010.eml", "gone@corp.example.com"},
    {"exchange/mailto.eml", "gone@corp.example.com,left@corp.example.com"},
    {"exchange/delayed.eml", ""},
    {"exchange/cloud.eml", "gone@tenant.example.com"},
    {"exchange/cloud-german.eml", "gone@tenant.example.de"},
    {"exchange/cloud-html.eml", "gone@tenant.example.com"},
    {"groupwise/undeliverable.eml", "gone@gw.example.com,left@gw.example.com"},
    {"groupwise/transport.eml", "gone@gw.example.com"},
    {"domino/not-delivered.eml", "gone@notes.example.com"},
    {"domino/report.eml", "away@notes.example.com"},
    {"yahoo/unable.eml", "gone@yahoo.example"},
    {"yahoo/old.eml", "full@yahoo.example"},
    {"aol/fatal.eml", "gone@aol.example"},
    {"aol/screen.eml", "shy@aol.example"},
    {"iplanet/report.eml", "gone@ims.example.com,left@ims.example.com"},
    {"iplanet/delayed.eml", ""},
    {"smtp32/unknown.eml", "gone@smtp32.example.com"},
    {"smtp32/full.eml", "full@smtp32.example.com"},
    {"smtp32/recipients.eml", "gone@smtp32.example.com"},
    {"generic/english.eml", "gone@example.com"},
    {"generic/english-inline.eml", "gone@example.com"},
    {"generic/german.eml", "gone@example.de"},
    {"generic/french.eml", "gone@example.fr,parti@example.fr"},
    {"generic/spanish.eml", "gone@example.es"},
    {"generic/italian.eml", "gone@example.it"},
    {"generic/dutch.eml", "gone@example.nl"},
    {"generic/portuguese.eml", "gone@example.pt"},
    {"generic/german-delay.eml", ""},
    {"generic/keep-trying.eml", ""},
    {"providers/gmail-text.eml", "gone@example.com"},
    {"providers/gmail-old.eml", "gone@example.com"},
    {"providers/gmail-delay.eml", ""},
    {"providers/gmx.eml", "gone@example.de"},
    {"providers/courier.eml", "gone@example.net"},
    {"providers/mdaemon.eml", "gone@example.net"},
    {"providers/french.eml", "gone@orange.example"},
    {"providers/zimbra-delay.eml", ""},
    {"verp/any-text.eml", "ann@example.com"},
    {"verp/other-address-in-text.eml", "bob@example.net"},
    {"verp/delayed.eml", ""},
    {"verp/vacation.eml", "", false},
    {"verp/report.eml", "dee@example.com"},
};

// SkipEmptyParts turns "" into an empty list, for notices that name no failed address.
QStringList expected(const char* failed) {
    return QString::fromUtf8(failed).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

TEST(Bounces, EachFamilysNoticesNameTheirFailedRecipientsOnly) {
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.file);
        const DeliveryReport r = readDeliveryReport(readSample(QString::fromUtf8(s.file)), kList);
        EXPECT_EQ(r.isReport, s.notice);
        EXPECT_EQ(r.failed().join(QLatin1Char(',')).toStdString(), s.failed);
    }
}

// Every sample is in the table: a new one cannot go untested.
TEST(Bounces, EverySampleHasItsExpectedReading) {
    // Every .eml one folder below the bounces folder must have a row; a row without a file is
    // caught instead by readSample in the test above.
    QSet<QString> listed;
    for (const Sample& s : kSamples) listed.insert(QString::fromUtf8(s.file));
    QDir root(bouncesFolder());
    for (const QString& family : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& file :
             QDir(root.filePath(family)).entryList({QStringLiteral("*.eml")}, QDir::Files))
            EXPECT_TRUE(listed.contains(family + QLatin1Char('/') + file))
                << family.toStdString() << '/' << file.toStdString();
}

// Variants of the samples, as the same servers send them to other people: other domains and
// names, CRLF line ends, more addresses in the text that are no recipient's, the text of a
// single-part notice in base64. The labels follow the change.
struct Labelled {
    QString name;
    QByteArray raw;
    QStringList failed;
};

// Gives each sample as is, with CRLF and renamed, and single-part samples with a header/body blank
// line also noisy and in base64; only the renamed copy changes the expected addresses.
QList<Labelled> variants() {
    QList<Labelled> out;
    int n = 0;
    for (const Sample& s : kSamples) {
        const QByteArray raw = readSample(QString::fromUtf8(s.file));
        const QStringList failed = expected(s.failed);
        out.append({QString::fromUtf8(s.file), raw, failed});
        QByteArray crlf = raw;
        crlf.replace("\n", "\r\n");
        out.append({QString::fromUtf8(s.file) + QStringLiteral(" crlf"), crlf, failed});
        ++n;
        const QByteArray domain = "mail" + QByteArray::number(n) + ".example";
        QByteArray renamed = raw;
        renamed.replace("example.com", domain).replace("gone@", "m" + QByteArray::number(n) + ".left@");
        QStringList renamedFailed;
        // Each address is taken by value, so the replacements leave failed untouched for the other
        // variants.
        for (QString a : failed)
            renamedFailed << a.replace(QLatin1String("example.com"), QString::fromLatin1(domain))
                                 .replace(QLatin1String("gone@"), QStringLiteral("m%1.left@").arg(n));
        out.append({QString::fromUtf8(s.file) + QStringLiteral(" renamed"), renamed, renamedFailed});
        // A single-part notice whose text also names the list, its sender and a postmaster.
        const qsizetype blank = raw.indexOf("\n\n");
        // The multipart check is on the lowercased bytes, so any capitalisation of the header
        // matches; the text goes right after the first blank line, at the start of the body.
        if (!raw.toLower().contains("content-type: multipart") && blank > 0) {
            QByteArray noisy = raw;
            noisy.insert(
                blank + 2,
                "Sent by Example Lists <lists@example.org> (lists+bounces=example.org@example.org);\n"
                "questions to postmaster@mx.example.net.\n\n");
            out.append({QString::fromUtf8(s.file) + QStringLiteral(" noisy"), noisy, failed});
        }
        // A single-part notice with its text in base64.
        if (!raw.toLower().contains("content-type: multipart") && blank > 0) {
            // Keeps the headers with the last one's newline (blank + 1), adds MIME headers only
            // when absent, and drops an 8bit transfer encoding so only the base64 one remains.
            QByteArray head = raw.left(blank + 1);
            if (!head.contains("MIME-Version")) head += "MIME-Version: 1.0\n";
            if (!head.contains("Content-Type")) head += "Content-Type: text/plain; charset=utf-8\n";
            head.replace("Content-Transfer-Encoding: 8bit\n", "");
            head += "Content-Transfer-Encoding: base64\n\n";
            // The whole body after the blank line is encoded and wrapped at 76 characters a line,
            // the MIME limit for base64.
            const QByteArray body = raw.mid(blank + 2).toBase64();
            for (qsizetype i = 0; i < body.size(); i += 76) head += body.mid(i, 76) + '\n';
            out.append({QString::fromUtf8(s.file) + QStringLiteral(" base64"), head, failed});
        }
    }
    return out;
}

// Over the whole mix, nearly every address counted is one that failed, and nearly every one that
// failed is counted.
TEST(Bounces, PrecisionAndRecallOverAMixOfNotices) {
    const QList<Labelled> mix = variants();
    // Each sample gives at least three readings, so 100 needs at least 34 rows in the table.
    ASSERT_GE(mix.size(), 100);
    qsizetype counted = 0, labelled = 0, right = 0;
    QStringList wrong;
    for (const Labelled& m : mix) {
        QSet<QString> truth;
        // Addresses compare in lower case and as sets, so order and case do not count here, unlike
        // the exact test above.
        for (const QString& a : m.failed) truth.insert(a.toLower());
        QSet<QString> got;
        for (const QString& a : readDeliveryReport(m.raw, kList).failed()) got.insert(a.toLower());
        counted += got.size();
        labelled += truth.size();
        right += (got & truth).size();
        if (got != truth) wrong << m.name;
    }
    // Precision is right over counted, recall right over labelled: with 200 labelled, 198 counted
    // and 196 right, precision is 196/198 ≈ 0.990 and recall 0.98. An empty denominator counts as
    // 1.0.
    const double precision = counted ? double(right) / double(counted) : 1.0;
    const double recall = labelled ? double(right) / double(labelled) : 1.0;
    std::printf("%lld notices, %lld addresses failed, %lld counted: precision %.3f, recall %.3f\n",
                static_cast<long long>(mix.size()), static_cast<long long>(labelled),
                static_cast<long long>(counted), precision, recall);
    // Readings whose set differs are printed by name and variant, so a drop in either score points
    // to its samples.
    if (!wrong.isEmpty()) std::printf("read otherwise: %s\n", qPrintable(wrong.join(QStringLiteral(", "))));
    EXPECT_GE(precision, 0.95) << wrong.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(recall, 0.95) << wrong.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace mv::mail

#include "transfer/DelimitedText.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "app/TextFile.h"
#include "processing/AddressRules.h"
#include "processing/WordSplit.h"

namespace mv {

QByteArray readImportFile(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) throw FileError(QStringLiteral("\"%1\" is a folder, not a file").arg(path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    // Read to the end rather than to the size seen at the start: a file that shrinks or grows
    // meanwhile is read as it ends up.
    QByteArray data;
    char buf[1 << 16];
    for (;;) {
        const qint64 got = f.read(buf, sizeof buf);
        if (got < 0)
            throw FileError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, f.errorString()));
        if (got == 0) break;
        data.append(buf, got);
    }
    return data;
}

QString decodeImportText(const QByteArray& data) {
    auto utf16 = [&](QStringDecoder::Encoding e) {
        QStringDecoder d(e, QStringDecoder::Flag::Stateless);
        return splitLines(QString(d.decode(QByteArrayView(data).sliced(2)))).join(QLatin1Char('\n'));
    };
    if (data.startsWith("\xFF\xFE")) return utf16(QStringDecoder::Utf16LE);
    if (data.startsWith("\xFE\xFF")) return utf16(QStringDecoder::Utf16BE);
    // UTF-8 (a byte-order mark dropped), and Windows-1252 for a line that is not UTF-8.
    const QByteArray body = data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data;
    return splitLines(body).join(QLatin1Char('\n'));
}

QStringList importLines(const QString& text) {
    if (text.isEmpty()) return {};
    return text.split(QLatin1Char('\n'));
}

QString lineFault(QStringView line) {
    if (line.size() > kMaxRecordLength)
        return QStringLiteral("The line is longer than %1 characters").arg(kMaxRecordLength);
    if (line.contains(QChar(0))) return QStringLiteral("The line holds a NUL character (not a text file?)");
    return {};
}

namespace {

bool isBlank(QChar c, QChar delimiter) {
    return c != delimiter && (c == QLatin1Char(' ') || c == QLatin1Char('\t'));
}

// Reads a quoted field whose opening quote is at q. On success returns true, with value the
// unquoted text (and any text between the closing quote and the next delimiter or line end) and
// end at that delimiter or line end; lines counts the line breaks inside. False when the quote
// is not closed within limit.
bool readQuoted(QStringView text, qsizetype q, QChar delimiter, qsizetype limit, QString& value, qsizetype& end,
                qint64& lines) {
    const qsizetype n = text.size();
    qsizetype k = q + 1;
    value.clear();
    lines = 0;
    for (;;) {
        if (k >= n || k >= limit) return false;
        const QChar c = text[k];
        if (c == QLatin1Char('"')) {
            if (k + 1 < n && text[k + 1] == QLatin1Char('"')) {
                value += c;
                k += 2;
                continue;
            }
            ++k;
            break;
        }
        if (c == QLatin1Char('\n')) ++lines;
        value += c;
        ++k;
    }
    // Text after the closing quote (not RFC 4180, but spreadsheets never write it): kept.
    qsizetype e = k;
    while (e < n && text[e] != delimiter && text[e] != QLatin1Char('\n')) ++e;
    value += text.mid(k, e - k);
    value = trimText(value);
    end = e;
    return true;
}

}  // namespace

QList<DelimitedRecord> splitRecords(QStringView text, QChar delimiter, qsizetype maxRecords) {
    QList<DelimitedRecord> records;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    qint64 line = 0;
    while (pos < n && (maxRecords < 0 || records.size() < maxRecords)) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), pos);
        if (lineEnd < 0) lineEnd = n;
        const QStringView physical = text.mid(pos, lineEnd - pos);
        DelimitedRecord r;
        r.line = line;
        r.fault = lineFault(physical);
        if (!r.fault.isEmpty() || physical.isEmpty() || physical == QStringView(&delimiter, 1)) {
            records.append(r);
            pos = lineEnd + 1;
            ++line;
            continue;
        }
        // Fields, with quoted ones allowed to run over line breaks.
        const qsizetype limit = pos + kMaxRecordLength;
        qsizetype p = pos;
        qint64 extraLines = 0;
        bool plain = false;
        for (;;) {
            qsizetype q = p;
            while (q < n && isBlank(text[q], delimiter)) ++q;
            qsizetype end = 0;
            if (q < n && text[q] == QLatin1Char('"')) {
                QString value;
                qint64 inner = 0;
                if (!readQuoted(text, q, delimiter, limit, value, end, inner)) {
                    plain = true;
                    break;
                }
                extraLines += inner;
                r.fields.append(value);
            } else {
                end = p;
                while (end < n && text[end] != delimiter && text[end] != QLatin1Char('\n')) ++end;
                QString word = trimText(text.mid(p, end - p));
                if (word.startsWith(QLatin1Char('"'))) word.remove(0, 1);
                if (word.endsWith(QLatin1Char('"'))) word.chop(1);
                r.fields.append(word);
            }
            p = end;
            // A delimiter that ends the line closes the record without another field.
            if (p < n && text[p] == delimiter && p + 1 < n && text[p + 1] != QLatin1Char('\n')) {
                ++p;
                continue;
            }
            if (p < n && text[p] == delimiter) ++p;
            break;
        }
        if (plain) {
            // An unclosed quote: the line as it stands.
            r.fields = splitWords(physical, delimiter);
            pos = lineEnd + 1;
            ++line;
        } else {
            pos = p + 1;
            line += 1 + extraLines;
        }
        records.append(r);
    }
    return records;
}

}  // namespace mv

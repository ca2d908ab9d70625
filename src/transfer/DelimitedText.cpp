#include "transfer/DelimitedText.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "records/TextFile.h"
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
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder d(data.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                         QStringDecoder::Flag::Stateless);
        return d.decode(QByteArrayView(data).sliced(2));
    }
    // UTF-8 (a byte-order mark dropped), and Windows-1252 for a line that is not UTF-8.
    const QByteArrayView body = data.startsWith("\xEF\xBB\xBF") ? QByteArrayView(data).sliced(3) : data;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString whole = utf8.decode(body);
    if (!utf8.hasError()) return whole;
    QString out;
    out.reserve(body.size());
    const qsizetype n = body.size();
    for (qsizetype pos = 0; pos < n;) {
        qsizetype end = pos;
        while (end < n && body[end] != '\r' && body[end] != '\n') ++end;
        out += decodeLine(body.sliced(pos, end - pos).toByteArray());
        pos = end;
        while (pos < n && (body[pos] == '\r' || body[pos] == '\n')) out += QLatin1Char(body[pos++]);
    }
    return out;
}

QStringList importLines(const QString& text) {
    return splitLines(text);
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

bool isBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// The length of the line break at k: 2 for CR LF, 1 for CR or LF, 0 at the end of the text.
qsizetype breakLength(QStringView text, qsizetype k) {
    if (k >= text.size()) return 0;
    return text[k] == QLatin1Char('\r') && k + 1 < text.size() && text[k + 1] == QLatin1Char('\n') ? 2 : 1;
}

// The end of the line from p on: its line break or the end of the text.
qsizetype lineEndFrom(QStringView text, qsizetype p) {
    while (p < text.size() && !isBreak(text[p])) ++p;
    return p;
}

// The end of the field that starts at p: the next delimiter or line break.
qsizetype fieldEnd(QStringView text, qsizetype p, QChar delimiter) {
    while (p < text.size() && text[p] != delimiter && !isBreak(text[p])) ++p;
    return p;
}

// Reads a quoted field whose opening quote is at q: the text up to the closing quote, a doubled
// quote standing for one. Closed on its own line, any text after the closing quote up to the
// next delimiter or line end is kept with it. It may run over line breaks only when its closing
// quote is followed by the delimiter or a line end (blanks between allowed), as spreadsheets
// write it: otherwise the opening quote was an ordinary character, and a stray quote of one line
// would take the lines after it into one value. Returns false then, and when the quote is not
// closed before limit. On success, end is the delimiter or line end after the field and lines
// counts the line breaks inside it.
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
        if (isBreak(c)) {
            const qsizetype b = breakLength(text, k);
            ++lines;
            value += text.mid(k, b);
            k += b;
            continue;
        }
        value += c;
        ++k;
    }
    const qsizetype e = fieldEnd(text, k, delimiter);
    if (lines > 0) {
        qsizetype b = k;
        while (b < e && isBlank(text[b], delimiter)) ++b;
        if (b < e) return false;
    }
    // Text after the closing quote (not RFC 4180, but spreadsheets never write it): kept.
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
        const qsizetype lineEnd = lineEndFrom(text, pos);
        const QStringView physical = text.mid(pos, lineEnd - pos);
        DelimitedRecord r;
        r.line = line;
        r.fault = lineFault(physical);
        if (!r.fault.isEmpty() || physical.isEmpty() || physical == QStringView(&delimiter, 1)) {
            records.append(r);
            pos = lineEnd + breakLength(text, lineEnd);
            ++line;
            continue;
        }
        // Fields, a quoted one allowed to run over line breaks.
        const qsizetype limit = pos + kMaxRecordLength;
        qsizetype p = pos;
        for (;;) {
            qsizetype q = p;
            while (q < n && isBlank(text[q], delimiter)) ++q;
            QString value;
            qsizetype end = 0;
            qint64 inner = 0;
            const bool quoted = q < n && text[q] == QLatin1Char('"');
            if (quoted && readQuoted(text, q, delimiter, limit, value, end, inner)) {
                line += inner;
                r.fields.append(value);
            } else {
                // Plain, or a quote that quotes nothing: the word up to the delimiter or line end.
                end = fieldEnd(text, p, delimiter);
                QString word = trimText(text.mid(p, end - p));
                if (word.startsWith(QLatin1Char('"'))) word.remove(0, 1);
                if (word.endsWith(QLatin1Char('"'))) word.chop(1);
                r.fields.append(word);
            }
            p = end;
            if (p < n && text[p] == delimiter) {
                ++p;
                // A delimiter that ends the line closes the record without another field.
                if (p < n && !isBreak(text[p])) continue;
            }
            break;
        }
        pos = p + breakLength(text, p);
        ++line;
        records.append(r);
    }
    return records;
}

void appendDelimitedValue(QByteArray& line, QByteArrayView value, QByteArrayView delimiter) {
    const char d = delimiter.size() == 1 ? delimiter.front() : '"';
    bool quote = delimiter.size() > 1 && value.indexOf(delimiter) >= 0;
    for (qsizetype i = 0; !quote && i < value.size(); ++i) {
        const char c = value[i];
        quote = c == d || c == '"' || c == '\r' || c == '\n';
    }
    if (!quote) {
        line += value;
        return;
    }
    line += '"';
    for (const char c : value) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

}  // namespace mv

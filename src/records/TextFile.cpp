/*
 * Reads and writes line-based text files. readLines loads the whole file with QFile, then
 * splitLines cuts the bytes at each break and decodes every line on its own through decodeLine, so
 * one bad line does not change how the others are read. writeLines encodes each line as UTF-8 and
 * writes the result through QSaveFile in chunks, replacing the target only on commit. Every
 * failure throws FileError carrying the path and Qt's error text.
 */
#include "records/TextFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace mv {

QString decodeLine(const QByteArray& raw) {
    // A stateless decoder keeps each call independent. Any invalid sequence sets hasError, and
    // then the whole line is decoded by the fallback below; for example, bytes 0x41 0xE9 are not
    // valid UTF-8 and come out as "A" followed by U+00E9.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(raw);
    if (!utf8.hasError()) return s;
    // Windows-1252: Latin-1 with printable characters in 0x80..0x9F.
    static const char16_t cp1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                        0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    QString out;
    out.reserve(raw.size());
    for (char ch : raw) {
        const auto b = static_cast<unsigned char>(ch);
        // Bytes outside 0x80..0x9F keep their own value as the code point; a byte in that range
        // indexes the table at b - 0x80.
        out += (b >= 0x80 && b < 0xA0) ? QChar(cp1252[b - 0x80]) : QChar(b);
    }
    return out;
}

QStringList splitLines(const QByteArray& data) {
    QStringList lines;
    qsizetype pos = 0;
    const qsizetype n = data.size();
    // Example: "a\r\nb\n\nc" gives "a", "b", "", "c". A break at the very end adds no empty line,
    // because the loop stops once pos reaches n.
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && data[end] != '\r' && data[end] != '\n') ++end;
        lines << decodeLine(data.mid(pos, end - pos));
        // A CR directly followed by LF is consumed as one break; a lone CR or lone LF is one break
        // each.
        if (end < n && data[end] == '\r' && end + 1 < n && data[end + 1] == '\n') ++end;
        pos = end + 1;
    }
    return lines;
}

// The same rules applied to text that is already decoded, so no decoding step.
QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n')) ++end;
        lines << text.mid(pos, end - pos);
        if (end < n && text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n')) ++end;
        pos = end + 1;
    }
    return lines;
}

QStringList readLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    const QByteArray data = f.readAll();
    // readAll can fail after a successful open, so the error state is checked separately.
    if (f.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, f.errorString()));
    return splitLines(data);
}

void writeLines(const QString& path, const QStringList& lines) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, f.errorString()));
    QByteArray out;
    for (const QString& line : lines) {
        out += line.toUtf8();
        out += "\r\n";
        // Flushes once the buffer passes 1 << 20 bytes, so memory stays bounded for large lists; a
        // short write ends the loop.
        if (out.size() > (1 << 20)) {
            if (f.write(out) != out.size()) break;
            out.clear();
        }
    }
    // Without commit, QSaveFile discards its temporary file, so a throw here leaves the old file
    // untouched.
    if (f.write(out) != out.size() || !f.commit())
        throw FileError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, f.errorString()));
}

}  // namespace mv

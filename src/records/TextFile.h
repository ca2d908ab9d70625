#pragma once
// Plain text files of lines: read with any line break (CR, LF or CR LF; a last line without a
// break counts), written with CR LF after every line, the last included, through a temporary
// file that replaces the old one only when complete. UTF-8 on disk; a line that is not UTF-8 is
// read as Windows-1252, as an 8-bit editor would have written it.
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace mv {

class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// Throws FileError when the file cannot be opened or read.
QStringList readLines(const QString& path);
// Splits text into lines by the same rules.
QStringList splitLines(const QByteArray& data);
QStringList splitLines(const QString& text);
// Throws FileError when the file cannot be written; the old file then stays as it was.
void writeLines(const QString& path, const QStringList& lines);
// A line of text from 8-bit bytes.
QString decodeLine(const QByteArray& raw);

}  // namespace mv

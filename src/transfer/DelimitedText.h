#pragma once
// Address files as operators have them: decoding (UTF-8 with or without a byte-order mark,
// UTF-16 with one, else Windows-1252, line by line), any line break, and the splitting of
// delimited records into fields; and the writing of a value that reads back the same.
//
// Fields are split at the delimiter, trimmed of blanks and control characters, and lose one
// leading and one trailing double quote. A field that opens with a double quote is read as
// spreadsheets write it (RFC 4180): the delimiter and line breaks inside the quotes belong to
// the value and a doubled quote stands for one, so "Smith, Jo" stays one field. A quote that
// closes nothing is an ordinary character, and that field ends at the delimiter or its own line
// break: one not closed within the length of a record, or closed on a later line but not
// followed there by the delimiter or a line end (a stray quote must not take the lines after it
// into one value). The lines after it are still read as records of their own.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace mv {

// A record longer than this (characters) is refused as a fault of its line: no field of an
// entry comes near it, and a file that has one is not an address list.
constexpr qsizetype kMaxRecordLength = 64 * 1024;

// The bytes of a file. Throws FileError for a missing or unreadable file or a folder.
QByteArray readImportFile(const QString& path);

// The text of a file's bytes, line breaks as they are (a quoted value keeps its own).
QString decodeImportText(const QByteArray& data);

// The physical lines of decoded text, at any line break (what the single-column import reads).
QStringList importLines(const QString& text);

// One record of a delimited file.
struct DelimitedRecord {
    QStringList fields;  // empty for an empty line or a line that is only the delimiter
    qint64 line = 0;     // zero-based number of the line it starts on
    QString fault;       // why the record cannot be read (a NUL character, too long); fields empty
};

// The records of decoded text; at most maxRecords of them when maxRecords >= 0.
QList<DelimitedRecord> splitRecords(QStringView text, QChar delimiter, qsizetype maxRecords = -1);

// The fault of a line as a record would have it (empty when the line is fine).
QString lineFault(QStringView line);

// Appends one value of a delimited line (UTF-8) as spreadsheets write it, so that the reading
// above gives it back: in double quotes, each inner quote doubled, when it holds the delimiter,
// a double quote or a line break; as it is otherwise.
void appendDelimitedValue(QByteArray& line, QByteArrayView value, QByteArrayView delimiter);

}  // namespace mv

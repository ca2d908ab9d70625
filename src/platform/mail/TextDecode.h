#pragma once
// Turning the bytes of a mail part into text without losing or inventing characters: missing,
// us-ascii and iso-8859-1 labels (and UTF-8 that is not valid UTF-8) are read as windows-1252,
// which is what such mail really carries; C1 control characters that a Latin-1 decoding leaves
// behind become the windows-1252 characters they stand for (the euro sign, curly quotes).
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mv::mail {

// bytes in the named charset (empty or unknown names handled as above) as text.
QString decodeText(const QByteArray& bytes, const QByteArray& charset);
// windows-1252 bytes as text (the five unassigned bytes become U+FFFD).
QString fromWindows1252(const QByteArray& bytes);
// Replaces C1 controls U+0080..U+009F by their windows-1252 meaning.
QString fixC1(QString text);
// Decoded header text as it is read, logged and stored: C1 controls as fixC1 does, and every
// other control character (line breaks and tabs included) and the Unicode line and paragraph
// separators as a blank, so that an encoded word cannot carry a line break into a request, a
// log line or a record written to a file.
QString headerText(QString text);
// Line breaks of any kind (CR LF, LF, CR) as CR LF.
QString toCrLf(const QString& text);
// The lines of a text split at line breaks of any kind (CR LF, LF, CR). Every break ends a line,
// so a text that ends with one has an empty last line, and an empty text is one empty line.
QStringList textLines(const QString& text);

// The text of an HTML document: tags dropped, block elements and <br> as line breaks, script,
// style and head left out, character references decoded, white space collapsed as a browser
// does (kept inside <pre>). Lines are separated by "\n".
QString htmlToText(const QString& html);

}  // namespace mv::mail

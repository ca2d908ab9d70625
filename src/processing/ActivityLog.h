#pragma once
// The activity log: one text line per thing the processing did, trimmed to LogLimit lines, and
// the error list of refused add and remove requests. Both are kept in memory for the whole run
// and stored in log.txt and errors.txt in the program folder. A long run (a mailbox check) also
// appends its new lines to log.txt as it goes, so that a run that is killed leaves them behind.
#include <QString>
#include <QStringList>
#include <deque>
#include <string>
#include <string_view>

namespace mv {

class ActivityLog {
public:
    // The three header lines of a fresh log.
    static QStringList headerLines();

    ActivityLog() { setLines(headerLines()); }

    // Appends a line, then drops lines from the top while more than limit remain (limit < 0: no
    // limit). Amortised O(1): dropping from the front of a deque shifts nothing.
    void AddToLog(const QString& line, int limit);
    QStringList lines() const;
    void setLines(const QStringList& lines);
    int size() const { return int(starts_.size()); }
    void clear();
    QString line(int i) const;

    // log.txt: replaces the log when the file exists. Throws FileError.
    void loadFrom(const QString& path);
    // Writes the whole log, replacing the file. Throws FileError.
    void saveTo(const QString& path);
    // Brings the file up to date without rewriting it: appends the lines added since the log was
    // last loaded from, saved to or flushed to that file. A file that does not hold the rest of
    // the log (another file, or the log was cleared or edited since) is written whole instead.
    // The file may keep lines that the LogLimit has trimmed from the log; the next saveTo drops
    // them. Never throws: the log never interrupts its callers, and the save at the end of the
    // run writes what a failed flush left out.
    void flushTo(const QString& path) noexcept;

private:
    // The lines in UTF-8, end to end in one buffer, and where each starts: a scan of a large
    // folder logs hundreds of thousands of lines, which as one string each would cost several
    // times their text.
    std::string text_;
    std::deque<size_t> starts_;
    // The file that holds every line of the log but the last unflushed_ (empty: none does).
    QString file_;
    size_t unflushed_ = 0;

    void append(const QString& line);
    std::string_view view(size_t i) const;
};

class ErrorList {
public:
    // "ADD" or "REMOVE", a space, the address, and a space and the category when there is one.
    // Does nothing for an empty address.
    void AddToErrorsList(bool add, const QString& address, const QString& category);
    const QStringList& lines() const { return lines_; }
    void setLines(const QStringList& lines) { lines_ = lines; }
    void removeAt(int i) { lines_.removeAt(i); }
    int size() const { return int(lines_.size()); }

    void loadFrom(const QString& path);
    void saveTo(const QString& path) const;

private:
    QStringList lines_;
};

}  // namespace mv

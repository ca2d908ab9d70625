#include "processing/ActivityLog.h"

#include "app/TextFile.h"

namespace mv {

QStringList ActivityLog::headerLines() {
    const QString stars(63, QLatin1Char('*'));
    return {stars, QString(28, QLatin1Char(' ')) + QStringLiteral("Mailing List Log"), stars};
}

void ActivityLog::AddToLog(const QString& line, int limit) {
    try {
        lines_.push_back(line);
        if (limit >= 0)
            while (lines_.size() > size_t(limit)) lines_.pop_front();
    } catch (...) {
        // The log never interrupts its callers.
    }
}

QStringList ActivityLog::lines() const {
    QStringList out;
    out.reserve(qsizetype(lines_.size()));
    for (const QString& l : lines_) out << l;
    return out;
}

void ActivityLog::setLines(const QStringList& lines) {
    lines_.assign(lines.begin(), lines.end());
}

void ActivityLog::loadFrom(const QString& path) {
    setLines(readLines(path));
}

void ActivityLog::saveTo(const QString& path) const {
    writeLines(path, lines());
}

void ErrorList::AddToErrorsList(bool add, const QString& address, const QString& category) {
    if (address.isEmpty()) return;
    QString line = (add ? QStringLiteral("ADD ") : QStringLiteral("REMOVE ")) + address;
    if (!category.isEmpty()) line += QLatin1Char(' ') + category;
    lines_ << line;
}

void ErrorList::loadFrom(const QString& path) {
    lines_ = readLines(path);
}

void ErrorList::saveTo(const QString& path) const {
    writeLines(path, lines_);
}

}  // namespace mv

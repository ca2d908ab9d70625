#include "processing/ActivityLog.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>

#include "records/TextFile.h"

namespace mv {

QStringList ActivityLog::headerLines() {
    const QString stars(63, QLatin1Char('*'));
    return {stars, QString(28, QLatin1Char(' ')) + QStringLiteral("Mailing List Log"), stars};
}

void ActivityLog::append(const QString& line) {
    starts_.push_back(text_.size());
    try {
        const QByteArray utf8 = line.toUtf8();
        text_.append(utf8.constData(), size_t(utf8.size()));
    } catch (...) {
        starts_.pop_back();
        throw;
    }
}

std::string_view ActivityLog::view(size_t i) const {
    const size_t start = starts_[i];
    const size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
    return std::string_view(text_).substr(start, end - start);
}

QString ActivityLog::line(int i) const {
    const std::string_view v = view(size_t(i));
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

void ActivityLog::clear() {
    text_.clear();
    starts_.clear();
    file_.clear();
    unflushed_ = 0;
}

void ActivityLog::AddToLog(const QString& line, int limit) {
    try {
        append(line);
        ++unflushed_;
        if (limit < 0 || starts_.size() <= size_t(limit)) return;
        while (starts_.size() > size_t(limit)) starts_.pop_front();
        unflushed_ = std::min(unflushed_, starts_.size());
        if (starts_.empty()) {
            text_.clear();
            return;
        }
        // The text of dropped lines is given back once it is most of the buffer, so trimming
        // stays amortised O(1) per line.
        const size_t unused = starts_.front();
        if (unused > text_.size() / 2) {
            text_.erase(0, unused);
            for (size_t& s : starts_) s -= unused;
        }
    } catch (...) {
        // The log never interrupts its callers.
    }
}

QStringList ActivityLog::lines() const {
    QStringList out;
    out.reserve(qsizetype(starts_.size()));
    for (size_t i = 0; i < starts_.size(); ++i) out << line(int(i));
    return out;
}

void ActivityLog::setLines(const QStringList& lines) {
    clear();
    for (const QString& l : lines) append(l);
}

void ActivityLog::loadFrom(const QString& path) {
    setLines(readLines(path));
    file_ = path;
}

void ActivityLog::saveTo(const QString& path) {
    // Written straight from the buffer: no second copy of a long log on the way out.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, f.errorString()));
    std::string out;
    bool ok = true;
    for (size_t i = 0; i < starts_.size() && ok; ++i) {
        out += view(i);
        out += "\r\n";
        if (out.size() > (1u << 20)) {
            ok = f.write(out.data(), qint64(out.size())) == qint64(out.size());
            out.clear();
        }
    }
    if (!ok || f.write(out.data(), qint64(out.size())) != qint64(out.size()) || !f.commit())
        throw FileError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, f.errorString()));
    file_ = path;
    unflushed_ = 0;
}

void ActivityLog::flushTo(const QString& path) noexcept {
    try {
        if (unflushed_ == 0) return;
        if (file_ != path) {
            saveTo(path);
            return;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) return;
        std::string out;
        // A last line cut short (a run killed while writing it) is ended first, so that the new
        // lines start on lines of their own.
        const qint64 size = f.size();
        char last = '\n';
        if (size > 0 && !(f.seek(size - 1) && f.getChar(&last))) return;
        if (last != '\n') out += "\r\n";
        for (size_t i = starts_.size() - unflushed_; i < starts_.size(); ++i) {
            out += view(i);
            out += "\r\n";
        }
        if (f.write(out.data(), qint64(out.size())) != qint64(out.size())) {
            file_.clear();  // what it holds now is unknown: the next flush writes it whole
            return;
        }
        unflushed_ = 0;
    } catch (...) {
    }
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

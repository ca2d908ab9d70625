#include "platform/Clock.h"

#include <QElapsedTimer>
#include <algorithm>

namespace mv {

QDate SystemClock::today() const {
    // Per thread, so that no lock is needed; the instant is UTC, which costs no time zone work.
    thread_local QDate day;
    thread_local qint64 validFrom = 0, validUntil = 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms >= validFrom && ms < validUntil) return day;
    day = QDateTime::fromMSecsSinceEpoch(ms).date();
    // Good until the next local midnight, and for a minute at most (the time zone may change).
    validFrom = ms;
    validUntil = std::min(QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch(), ms + 60'000);
    return day;
}

qint64 SystemClock::steadyMs() const {
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
}

}  // namespace mv

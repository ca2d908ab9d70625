#pragma once
// The one source of time for the whole program: date stamps, throttles, group commits and the
// scan timers read it instead of the wall clock, so that tests can move time by hand.
#include <QDateTime>

namespace mv {

class Clock {
public:
    virtual ~Clock() = default;
    // The current local time.
    virtual QDateTime now() const = 0;
    // Milliseconds of a steady clock: only differences mean anything.
    virtual qint64 steadyMs() const = 0;
    // Today's local date.
    virtual QDate today() const { return now().date(); }
};

// The real clock.
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 steadyMs() const override;
    // Asked for every entry written (the daily tally), so the local date is worked out at most
    // once a minute: each local time costs the C library a look at the time zone file.
    QDate today() const override;
};

// A clock that stands still until a test moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0)))
        : now_(std::move(start)) {}
    QDateTime now() const override { return now_; }
    qint64 steadyMs() const override { return steady_; }
    void advanceMs(qint64 ms) {
        now_ = now_.addMSecs(ms);
        steady_ += ms;
    }
    void setNow(const QDateTime& t) { now_ = t; }

private:
    QDateTime now_;
    qint64 steady_ = 0;
};

}  // namespace mv

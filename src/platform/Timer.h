#pragma once
// A repeating timer the program's schedules run on: the real one is a QTimer, the test one
// fires when a test moves its manual clock, so that "a check every 60 minutes" is tested without
// waiting an hour.
#include <QObject>
#include <QTimer>
#include <functional>

#include "platform/Clock.h"

namespace mv {

class Timer {
public:
    virtual ~Timer() = default;
    virtual void setInterval(qint64 ms) = 0;
    virtual qint64 interval() const = 0;
    // Starts (or restarts) the timer: it fires one interval from now, then every interval.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // Run at every firing.
    std::function<void()> onTimeout;
};

// A QTimer of a window (the window owns it and outlives this).
class QtTimer final : public Timer {
public:
    explicit QtTimer(QTimer& timer) : timer_(timer) {
        connection_ = QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTimeout) onTimeout();
        });
    }
    ~QtTimer() override { QObject::disconnect(connection_); }
    QtTimer(const QtTimer&) = delete;
    QtTimer& operator=(const QtTimer&) = delete;
    void setInterval(qint64 ms) override { timer_.setInterval(int(qBound(qint64(0), ms, qint64(INT_MAX)))); }
    qint64 interval() const override { return timer_.interval(); }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer& timer_;
    QMetaObject::Connection connection_;
};

// Fires while a test advances the clock past its due time.
class ManualTimer final : public Timer {
public:
    explicit ManualTimer(ManualClock& clock) : clock_(clock) {}
    void setInterval(qint64 ms) override { interval_ = ms; }
    qint64 interval() const override { return interval_; }
    void start() override {
        active_ = true;
        due_ = clock_.steadyMs() + interval_;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    // Moves the clock by ms, firing at each due time met on the way (the firing itself may
    // move the clock, as a long check does).
    void advance(qint64 ms) {
        const qint64 end = clock_.steadyMs() + ms;
        while (active_ && due_ <= end) {
            clock_.advanceMs(qMax<qint64>(0, due_ - clock_.steadyMs()));
            // The next firing, unless the handler stops or restarts the timer.
            due_ = clock_.steadyMs() + qMax<qint64>(1, interval_);
            if (onTimeout) onTimeout();
        }
        if (clock_.steadyMs() < end) clock_.advanceMs(end - clock_.steadyMs());
    }

private:
    ManualClock& clock_;
    qint64 interval_ = 0;
    qint64 due_ = 0;
    bool active_ = false;
};

}  // namespace mv

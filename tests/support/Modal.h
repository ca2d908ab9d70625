#pragma once
// Acts on the next modal dialog of type T once it is shown: the way to drive a form's own nested
// exec() headless. Fails the test when no such dialog shows within three seconds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace mv::test {

template <class T>
void onModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            act(w);
        } else if (clock->elapsed() > 3000) {
            timer->stop();
            ADD_FAILURE() << "The expected dialog never showed";
        } else {
            return;
        }
        timer->deleteLater();
        delete clock;
    });
    timer->start(10);
}

}  // namespace mv::test

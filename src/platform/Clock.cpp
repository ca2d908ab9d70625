#include "platform/Clock.h"

#include <QElapsedTimer>

namespace mv {

qint64 SystemClock::steadyMs() const {
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
}

}  // namespace mv

/*
 * Keeps the longest wait between timer ticks; start() comes first, on a thread whose event loop
 * then turns.
 */
#include "stallmeter.h"

#include <algorithm>

StallMeter::StallMeter()
{
    m_timer.setInterval(10);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

void StallMeter::start()
{
    m_clock.start();
    m_lastTickNs = 0;
    m_longestNs = 0;
    m_timer.start();
}

void StallMeter::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    m_longestNs = std::max(m_longestNs, now - m_lastTickNs);
    m_lastTickNs = now;
}

double StallMeter::longestGapMs() const
{
    // With ticks at 10 and 20 ms and a read at 95, the open gap of 75 wins.
    return double(std::max(m_longestNs, m_clock.nsecsElapsed() - m_lastTickNs)) / 1e6;
}

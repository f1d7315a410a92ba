#pragma once

#include <QElapsedTimer>
#include <QTimer>

// How long the thread's event loop went without a turn: a 10 ms timer, and the largest gap between its ticks
// (or between the start and the first tick, the last tick and the end). A window whose thread gets to its
// event loop this often repaints and answers the user without a visible stall.
class StallMeter
{
public:
    StallMeter();
    void start();
    // The longest gap so far, in milliseconds, the one still open included.
    double longestGapMs() const;

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTickNs = 0;
    qint64 m_longestNs = 0;
};

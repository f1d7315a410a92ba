#pragma once

#include <QtGlobal>

#include <memory>

// ContentChecksum's checksum of a content that comes in pieces: the same value as of the whole, without the
// whole ever being held.
class RunningChecksum
{
public:
    RunningChecksum();
    ~RunningChecksum();
    RunningChecksum(const RunningChecksum&) = delete;
    RunningChecksum& operator=(const RunningChecksum&) = delete;

    void add(const char* data, qint64 size);
    // As if nothing had been added.
    void reset();
    quint64 value() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

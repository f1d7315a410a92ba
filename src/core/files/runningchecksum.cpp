#include "runningchecksum.h"

// The state's size, for holding it without an allocation of the library's own.
#ifndef XXH_STATIC_LINKING_ONLY
#define XXH_STATIC_LINKING_ONLY
#endif
#include <xxhash.h>

struct RunningChecksum::State
{
    XXH64_state_t xxh;
};

RunningChecksum::RunningChecksum() : m_state(std::make_unique<State>())
{
    reset();
}

RunningChecksum::~RunningChecksum() = default;

void RunningChecksum::add(const char* data, qint64 size)
{
    XXH64_update(&m_state->xxh, data, size_t(size));
}

void RunningChecksum::reset()
{
    XXH64_reset(&m_state->xxh, 0);
}

quint64 RunningChecksum::value() const
{
    return quint64(XXH64_digest(&m_state->xxh));
}

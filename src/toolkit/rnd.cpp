// rnd.cpp: Rnd and Randomize over a PCG32 generator (64-bit state, 32-bit output).
//
// Rnd takes the top 24 bits of an output and scales them by 2^-24: every value is an
// exact float, evenly spaced in [0, 1), and 1.0 can never come out. Randomize seeds from the
// clock (real-time and monotonic nanoseconds, the process id and a call counter, stirred
// with splitmix64) unless a seed has been fixed with SetRandomizeSeed. Before the first
// Randomize the generator runs from a fixed start seed, so an unseeded program repeats.
// FromSeed is the one place where the generator is seeded.
#include "toolkit/rnd.h"

#include "platform/trace.h"

#include <ctime>
#include <unistd.h>

namespace toolkit {
namespace {

std::uint64_t SplitMix64(std::uint64_t* state)
{
    std::uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class Pcg32 {
public:
    static Pcg32 FromSeed(std::uint64_t seed)
    {
        Pcg32 g;
        g.m_increment = (SplitMix64(&seed) << 1) | 1; // the stream: any odd number
        g.m_state = 0;
        g.Next();
        g.m_state += SplitMix64(&seed);
        g.Next();
        return g;
    }

    std::uint32_t Next()
    {
        const std::uint64_t old = m_state;
        m_state = old * 6364136223846793005ull + m_increment;
        const auto xorShifted = static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27);
        const auto rotation = static_cast<std::uint32_t>(old >> 59);
        return (xorShifted >> rotation) | (xorShifted << ((32 - rotation) & 31));
    }

private:
    std::uint64_t m_state = 0;
    std::uint64_t m_increment = 1;
};

constexpr std::uint64_t kStartSeed = 0x5EED;

struct RndState {
    Pcg32 generator = Pcg32::FromSeed(kStartSeed);
    std::optional<std::uint64_t> fixedSeed;
    std::uint64_t randomizeCalls = 0;
};

RndState& State()
{
    static RndState state;
    return state;
}

std::uint64_t Nanoseconds(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return std::uint64_t(t.tv_sec) * 1000000000ull + std::uint64_t(t.tv_nsec);
}

// Different at every call, also for two calls in the same nanosecond or two processes.
std::uint64_t ClockSeed(std::uint64_t call)
{
    std::uint64_t mix = Nanoseconds(CLOCK_REALTIME);
    std::uint64_t seed = SplitMix64(&mix);
    mix ^= Nanoseconds(CLOCK_MONOTONIC);
    seed ^= SplitMix64(&mix);
    mix ^= (std::uint64_t(getpid()) << 32) ^ call;
    return seed ^ SplitMix64(&mix);
}

} // namespace

float Rnd()
{
    platform::trace::Scope scope;
    const float value = float(State().generator.Next() >> 8) * 0x1p-24f;
    if (scope.Outer())
        platform::trace::Line("Rnd -> %.9g", double(value));
    return value;
}

void Randomize()
{
    platform::trace::Scope scope;
    RndState& state = State();
    const std::uint64_t call = ++state.randomizeCalls;
    state.generator = Pcg32::FromSeed(state.fixedSeed ? *state.fixedSeed : ClockSeed(call));
    if (scope.Outer())
        platform::trace::Line("Randomize");
}

void SetRandomizeSeed(std::optional<std::uint64_t> seed) { State().fixedSeed = seed; }

} // namespace toolkit

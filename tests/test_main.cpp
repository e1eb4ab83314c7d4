// test_main.cpp: the test programs' main: GoogleTest, plus a watch that ends a test which
// hangs. A test still running after VORTEL_TEST_HANG_SECONDS (default 120) is named on
// stderr and the process aborts, so a hang costs minutes at most and says where it was,
// also in runs outside ctest (the shuffled unit run of scripts/test).
//
// The watch is a POSIX timer of the process with a real-time signal of its own: no thread
// (death tests fork), and SIGALRM stays the tests' own.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// The message the signal handler writes, made when each test starts.
char g_message[1024];
std::size_t g_messageLength = 0;

void OnHang(int)
{
    // Only async-signal-safe calls here.
    ssize_t ignored = write(STDERR_FILENO, g_message, g_messageLength);
    (void)ignored;
    std::abort();
}

class HangWatch final : public ::testing::EmptyTestEventListener {
public:
    explicit HangWatch(long seconds)
        : m_seconds(seconds)
    {
        const int signal = SIGRTMIN + 4;
        struct sigaction action { };
        action.sa_handler = OnHang;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
        sigevent event {};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = signal;
        m_ready = timer_create(CLOCK_MONOTONIC, &event, &m_timer) == 0;
    }
    ~HangWatch() override
    {
        if (m_ready)
            timer_delete(m_timer);
    }

    void OnTestStart(const ::testing::TestInfo& test) override
    {
        const int length = std::snprintf(g_message, sizeof g_message,
            "\n*** %s.%s has run for %ld s: it hangs. Ending the test program "
            "(VORTEL_TEST_HANG_SECONDS sets the limit).\n",
            test.test_suite_name(), test.name(), m_seconds);
        g_messageLength = length < 0 ? 0 : std::min(std::size_t(length), sizeof g_message - 1);
        Arm(m_seconds);
    }
    void OnTestEnd(const ::testing::TestInfo&) override { Arm(0); }

private:
    void Arm(long seconds)
    {
        if (!m_ready)
            return;
        itimerspec spec {};
        spec.it_value.tv_sec = seconds;
        timer_settime(m_timer, 0, &spec, nullptr);
    }

    long m_seconds;
    timer_t m_timer {};
    bool m_ready = false;
};

long HangSeconds()
{
    const char* text = std::getenv("VORTEL_TEST_HANG_SECONDS");
    const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
    return seconds > 0 ? seconds : 120;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The listeners own it and delete it after the last test.
    ::testing::UnitTest::GetInstance()->listeners().Append(new HangWatch(HangSeconds()));
    return RUN_ALL_TESTS();
}

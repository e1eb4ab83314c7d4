// test_main.cpp: the test programs' main: GoogleTest, plus a watch that ends a test which
// hangs. A test still running after VORTEL_TEST_HANG_SECONDS (default 120) is named on
// stderr and the process aborts, so a hang costs minutes at most and says where it was,
// also in runs outside ctest (the shuffled unit run of scripts/test).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

namespace {

class HangWatch final : public ::testing::EmptyTestEventListener {
public:
    explicit HangWatch(std::chrono::seconds limit)
        : m_limit(limit)
        , m_thread([this] { Watch(); })
    {
    }
    ~HangWatch() override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void OnTestStart(const ::testing::TestInfo& test) override
    {
        const std::lock_guard lock(m_mutex);
        m_running = std::string(test.test_suite_name()) + "." + test.name();
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        ++m_started;
        m_wake.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const std::lock_guard lock(m_mutex);
        m_running.clear();
    }

private:
    void Watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (m_running.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const unsigned long started = m_started;
            if (m_wake.wait_until(lock, m_deadline) != std::cv_status::timeout)
                continue;
            if (m_stop || m_running.empty() || started != m_started)
                continue;
            std::fprintf(stderr,
                "\n*** %s has run for %lld s: it hangs. Ending the test program "
                "(VORTEL_TEST_HANG_SECONDS sets the limit).\n",
                m_running.c_str(), static_cast<long long>(m_limit.count()));
            std::fflush(stderr);
            std::abort();
        }
    }

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_running;
    std::chrono::steady_clock::time_point m_deadline {};
    unsigned long m_started = 0;
    bool m_stop = false;
    std::thread m_thread;
};

std::chrono::seconds HangLimit()
{
    const char* text = std::getenv("VORTEL_TEST_HANG_SECONDS");
    const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 120);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The listeners own it and delete it after the last test.
    ::testing::UnitTest::GetInstance()->listeners().Append(new HangWatch(HangLimit()));
    return RUN_ALL_TESTS();
}

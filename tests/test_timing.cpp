// The monotonic clock and the sleep estimator, on an injected clock and timer.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/timing.h"

namespace {

// A fake clock: every read advances it by 1 us (so spins end), every timer
// wait by the request plus the configured lateness.
int64_t fake_now;
double fake_late;
std::vector<double> fake_waits;

int64_t fake_clock() { return fake_now += 1000; }
void fake_wait(double seconds)
{
    fake_waits.push_back(seconds);
    fake_now += (int64_t)((seconds + fake_late) * 1e9);
}

struct SleepTest : ::testing::Test {
    void SetUp() override
    {
        fake_now = 0;
        fake_late = 0.001;
        fake_waits.clear();
        time_sleep_reset();
        time_sleep_set_hooks(fake_clock, fake_wait);
    }
    void TearDown() override
    {
        time_sleep_set_hooks(nullptr, nullptr);
        time_sleep_reset();
    }
    // Sleeps and returns the elapsed fake time in seconds.
    double sleep(double seconds)
    {
        int64_t t0 = fake_now;
        time_sleep(seconds);
        return (double)(fake_now - t0) * 1e-9;
    }
};

TEST_F(SleepTest, ShortRequestsOnlySpin)
{
    for (double s : {0.0, 0.001, 0.0049}) {
        double took = sleep(s);
        EXPECT_TRUE(fake_waits.empty()) << s;
        EXPECT_GE(took, s);
        EXPECT_LT(took, s + 0.0001);
    }
}

TEST_F(SleepTest, FirstWaitKeepsBackFiveMillisecondsThenLearns)
{
    double took = sleep(0.020);
    ASSERT_EQ(fake_waits.size(), 1u);
    EXPECT_NEAR(fake_waits[0], 0.015, 1e-9);
    EXPECT_GE(took, 0.020);
    EXPECT_LT(took, 0.0201);
    // The timer is 1 ms late every time: the estimate settles near 1 ms, and
    // waits grow towards the request less that.
    for (int i = 0; i < 200; i++) sleep(0.020);
    time_sleep_stats s = time_sleep_get_stats();
    EXPECT_NEAR(s.mean, 0.001, 0.0002);
    EXPECT_LT(s.estimate, 0.0015);
    EXPECT_GT(fake_waits.back(), 0.018);
}

TEST_F(SleepTest, OvershootEndsAtOnce)
{
    fake_late = 0.010;  // the wait ends after the deadline
    double took = sleep(0.020);
    EXPECT_EQ(fake_waits.size(), 1u);
    EXPECT_NEAR(took, 0.025, 0.0001);  // no further wait, no spin to speak of
}

TEST_F(SleepTest, OneLongStallIsForgotten)
{
    for (int i = 0; i < 100; i++) sleep(0.015);
    fake_late = 3.0;  // the machine was suspended during one wait
    sleep(0.015);
    fake_late = 0.001;
    size_t before = fake_waits.size();
    for (int i = 0; i < 10; i++) sleep(0.015);
    // Later requests still sleep on the timer instead of spinning.
    EXPECT_EQ(fake_waits.size(), before + 10);
    EXPECT_LT(time_sleep_get_stats().estimate, 0.005);
}

TEST_F(SleepTest, NanosecondFormCutsToMilliseconds)
{
    time_sleep_ns(20999999);  // 20 ms
    ASSERT_EQ(fake_waits.size(), 1u);
    EXPECT_NEAR(fake_waits[0], 0.015, 1e-9);
}

TEST(TimeNs, StartsNearZeroOnEachThread)
{
    int64_t t0 = time_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    int64_t t1 = time_ns();
    EXPECT_GE(t1 - t0, 30000000);
    int64_t fresh = -1;
    std::thread([&] { fresh = time_ns(); }).join();
    EXPECT_GE(fresh, 0);
    EXPECT_LT(fresh, 5000000);  // its own epoch, not the main thread's
}

TEST(TimeSleep, RealClockSleepsAtLeastTheRequest)
{
    int64_t t0 = time_ns();
    time_sleep(0.012);
    EXPECT_GE(time_ns() - t0, 12000000);
}

}  // namespace

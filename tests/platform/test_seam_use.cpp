// The firmware reaches time and threads only through the seam (qf_seam.h): no direct sleep,
// clock or wall-clock read, timed wait or thread start in its folders, so the stepped clock drives
// all of it and the board's clock is read in one place.
#include <gtest/gtest.h>

#include "firmware_lines.h"

namespace {

using fw_lines::Rule;

const std::vector<Rule> &rules()
{
    static const std::vector<Rule> r = {
        {"sleep", std::regex(R"(\b(sleep|usleep|nanosleep|clock_nanosleep)\s*\()")},
        {"sleep", std::regex(R"(\bthis_thread\s*::\s*sleep_(for|until)\b)")},
        {"clock", std::regex(R"(\b(clock_gettime|gettimeofday|timerfd_create)\s*\()")},
        {"clock", std::regex(R"(\b(steady_clock|system_clock|high_resolution_clock)\b)")},
        {"wall clock", std::regex(R"(\b(time|ftime|localtime|localtime_r|gmtime|gmtime_r|ctime|ctime_r|mktime|timegm)\s*\()")},
        {"timed wait", std::regex(R"(\.\s*(wait_for|wait_until)\s*\()")},
        {"timed wait", std::regex(R"(\b(pthread_cond_timedwait|sem_timedwait|mq_timedreceive)\s*\()")},
        {"thread", std::regex(R"(\b(pthread_create|pthread_setname_np)\s*\()")},
        {"thread", std::regex(R"(\bstd\s*::\s*(thread|jthread|async)\b)")},
    };
    return r;
}

TEST(SeamUse, FirmwareCallsNoTimeOrThreadFunctionDirectly)
{
    size_t files = 0;
    const auto found = fw_lines::findings(rules(), files);
    EXPECT_GT(files, 50u) << "the firmware folders were found";
    EXPECT_TRUE(found.empty()) << "use qf_sleep_us/qf_busy_wait_us/qf_clock_ns/qf_wall_time_utc/qf_cond/qf_thread_start:\n"
                               << fw_lines::listed(found);
}

TEST(SeamUse, TheRulesCatchWhatTheyName)
{
    struct Case {
        const char *line;
        bool caught;
    };
    const Case cases[] = {
        {"    usleep(100 * 1000);", true},
        {"    std::this_thread::sleep_for(std::chrono::milliseconds(1));", true},
        {"    auto t = std::chrono::steady_clock::now();", true},
        {"    cond.wait_for(lk, std::chrono::milliseconds(100));", true},
        {"    if (pthread_create(&t, nullptr, fn, nullptr) != 0) {", true},
        {"    std::thread(worker).detach();", true},
        {"    clock_gettime(CLOCK_MONOTONIC, &ts);", true},
        {"    time_t now = time(nullptr);", true},
        {"    const time_t now = std::time(nullptr);", true},
        {"    gmtime_r(&now, &t);", true},
        {"    const tm *t = localtime(&now);", true},
        {"    qf_wall_time_utc(&t);", false},
        {"    strftime(buf, sizeof buf, \"Date: %a\", &t);", false},
        {"    const uint32_t lines = shutter_time(level);", false},
        {"    qf_sleep_ms(10);", false},
        {"    sleep_ms(5);  // the busy-wait delay of qf_delay.h", false},
        {"    std::puts(\"**** Isp run pthread_create failed.\");", false},
        {"    // usleep(1) would do here", false},
        {"    const uint64_t now = qf_clock_ns();", false},
    };
    for (const Case &c : cases) EXPECT_EQ(fw_lines::caught(rules(), c.line), c.caught) << c.line;
}

}  // namespace

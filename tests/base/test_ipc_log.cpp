// The log queue, read by a second process over a real System V queue.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/ipc_log.h"
#include "qf_seam.h"
#include "qf_test.h"

namespace {

struct Received {
    long type;
    std::string text;
};

// Reads one message in a forked child (another process, as the real reader is) and hands it
// back through a pipe.
Received read_in_other_process(int id)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        struct {
            long mtype;
            char mtext[2048];
        } m{};
        alarm(20);
        ssize_t n = msgrcv(id, &m, sizeof m.mtext, 0, MSG_NOERROR);
        if (n < 0) _exit(1);
        (void)!write(fds[1], &m.mtype, sizeof m.mtype);
        (void)!write(fds[1], m.mtext, static_cast<size_t>(n));
        _exit(0);
    }
    close(fds[1]);
    Received r{0, {}};
    EXPECT_EQ(read(fds[0], &r.type, sizeof r.type), static_cast<ssize_t>(sizeof r.type));
    char buf[2048];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    return r;
}

class LogQueue : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qft::unit_root();
        ASSERT_EQ(ipc_log_msg_client_init(), 0);
    }
    static void TearDownTestSuite() { ipc_ipcs_del_msq(g_stLogMan.s32MsgId); }
    int queue() const { return msgget(ftok(qf_path(LOG_MSG_PATH).c_str(), LOG_MSG_PROJ_ID), 0); }
};

TEST_F(LogQueue, MessageCarriesPrefixAndLevel)
{
    int id = queue();
    ASSERT_GE(id, 0);
    ASSERT_EQ(ipc_log_msg_send(2, "isp/af/zoomtrack", "FZ_RunLineMain", 321, "zoom %d->%d", 10, 20), 0);
    Received r = read_in_other_process(id);
    EXPECT_EQ(r.type, 2);
    EXPECT_EQ(r.text, "isp/af/zoomtrack FZ_RunLineMain(321)=>zoom 10->20");  // no terminating zero sent
}

TEST_F(LogQueue, LongTextIsCutAt1023Bytes)
{
    int id = queue();
    std::string big(3000, 'x');
    ASSERT_EQ(ipc_log_msg_send(3, "f", "g", 1, "%s", big.c_str()), 0);
    Received r = read_in_other_process(id);
    EXPECT_EQ(r.text.size(), 1023u);
    EXPECT_EQ(r.text.substr(0, 7), "f g(1)=");
}

TEST_F(LogQueue, LevelBelowOneStillPosts)
{
    int id = queue();
    ASSERT_EQ(ipc_log_msg_send(0, "f", "g", 1, "x"), 0);
    EXPECT_EQ(read_in_other_process(id).type, 1);
}

TEST_F(LogQueue, FullQueueLosesTheMessageWithoutBlocking)
{
    int posted = 0, failed = 0;
    // The default queue holds 16 KiB: a few dozen 1 KiB posts fill it.
    std::string big(900, 'y');
    for (int i = 0; i < 200 && failed == 0; ++i) (ipc_log_msg_send(2, "f", "g", i, "%s", big.c_str()) == 0 ? posted : failed)++;
    EXPECT_GT(posted, 0);
    EXPECT_EQ(failed, 1);  // returned at once instead of waiting for a reader
    msqid_ds ds{};
    ASSERT_EQ(msgctl(queue(), IPC_STAT, &ds), 0);
    // Empty it for the other tests.
    log_msg_s m;
    ipc_ipcs_clear_msg(queue(), &m, sizeof m.mtext);
    ASSERT_EQ(msgctl(queue(), IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_qnum, 0u);
}

TEST(LogQueueClosed, PostWithoutAQueueFailsQuietly)
{
    int saved = g_stLogMan.s32MsgId;
    g_stLogMan.s32MsgId = -1;
    EXPECT_EQ(ipc_log_msg_send(2, "f", "g", 1, "lost"), -1);
    g_stLogMan.s32MsgId = saved;
}

}  // namespace

// The log queue: the client that posts, and a reader that the program carries but never starts.
#include "base/ipc_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include "qf_seam.h"

log_manager_s g_stLogMan = {-1, {}, PTHREAD_RWLOCK_INITIALIZER, 0};

int ipc_ipcs_msg_init(const char *path, int proj_id)
{
    key_t key = ftok(qf_path(path).c_str(), proj_id);
    if (key < 0) {
        std::printf("ftok faild !\n");
        return -1;
    }
    int id = msgget(key, IPC_CREAT | 0666);
    if (id < 0) {
        std::printf("msg get faild !\n");
        return -2;
    }
    return id;
}

int ipc_ipcs_msg_send(int msgid, log_msg_s *msg, size_t text_size, int wait)
{
    if (!msg || text_size > LOG_MSG_TEXT_MAX) return -1;
    return msgsnd(msgid, msg, text_size, wait ? 0 : IPC_NOWAIT);
}

int ipc_ipcs_msg_recv(int msgid, log_msg_s *msg, size_t size, int wait)
{
    if (!msg) return -1;
    if (size > LOG_MSG_TEXT_MAX) size = LOG_MSG_TEXT_MAX;
    // A longer message from another sender is cut rather than jamming the reader.
    ssize_t n = msgrcv(msgid, msg, size, 0, (wait ? 0 : IPC_NOWAIT) | MSG_NOERROR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int ipc_ipcs_clear_msg(int msgid, log_msg_s *msg, size_t size)
{
    for (int i = 0; i < 1024; ++i)
        if (ipc_ipcs_msg_recv(msgid, msg, size, 0) < 0) break;
    return 0;
}

int ipc_ipcs_del_msq(int msgid) { return msgctl(msgid, IPC_RMID, nullptr) == 0 ? 0 : -1; }

void ipc_log_lock_init(void) { pthread_rwlock_init(&g_stLogMan.lock, nullptr); }

int ipc_log_msg_client_init(void)
{
    // Zero the manager before its lock is made, and keep -1 for "no queue": id 0 is a valid queue.
    g_stLogMan.s32MsgId = -1;
    g_stLogMan.exit = 0;
    ipc_log_lock_init();
    int id = ipc_ipcs_msg_init(LOG_MSG_PATH, LOG_MSG_PROJ_ID);
    if (id < 0) {
        std::printf("%s %d,msg init failure,id:%d\n", "ipc_log_msg_client_init", 200, id);
        return -1;
    }
    pthread_rwlock_wrlock(&g_stLogMan.lock);
    g_stLogMan.s32MsgId = id;
    pthread_rwlock_unlock(&g_stLogMan.lock);
    return 0;
}

int ipc_log_msg_send(int level, const char *file, const char *function, int line, const char *format, ...)
{
    static thread_local log_msg_s msg;
    if (level < 1) level = 1;  // a message type must be positive
    msg.mtype = level;
    char prefix[256];
    std::snprintf(prefix, sizeof prefix, "%s %s(%d)=>", file ? file : "", function ? function : "", line);
    char text[LOG_MSG_TEXT_MAX];
    int n = std::snprintf(text, sizeof text, "%s", prefix);
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) < sizeof text - 1) {
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text + n, sizeof text - static_cast<size_t>(n), format, ap);
        va_end(ap);
    }
    size_t len = std::strlen(text);  // at most 1023
    std::memcpy(msg.mtext, text, len);

    pthread_rwlock_wrlock(&g_stLogMan.lock);
    int r = -1;
    if (g_stLogMan.s32MsgId >= 0) r = ipc_ipcs_msg_send(g_stLogMan.s32MsgId, &msg, len, 0);
    pthread_rwlock_unlock(&g_stLogMan.lock);
    return r;
}

void ipc_log_msg_print(int level, const char *text)
{
    switch (level) {
    case 4: std::printf("\033[0;31m%s\033[0m", text); break;
    case 2: std::printf("\033[1;33m%s\033[0m", text); break;
    case 3: std::printf("\033[0;32m%s\033[0m", text); break;
    default: std::printf("\033[0m%s\033[0m", text); break;
    }
}

namespace {

void *ipc_log_msg_proc_task(void *)
{
    g_stLogMan.thread = pthread_self();
    static log_msg_s msg;
    ipc_ipcs_clear_msg(g_stLogMan.s32MsgId, &msg, LOG_MSG_TEXT_MAX);
    while (!g_stLogMan.exit) {
        // No lock around the receive: a blocked reader holding it would stop every poster.
        int n;
        {
            qf_blocking_scope blocked;
            n = ipc_ipcs_msg_recv(g_stLogMan.s32MsgId, &msg, LOG_MSG_TEXT_MAX - 1, 1);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        msg.mtext[n] = '\0';
        ipc_log_msg_print(static_cast<int>(msg.mtype), msg.mtext);
    }
    return nullptr;
}

}  // namespace

int ipc_log_msg_server_init(void)
{
    int id = ipc_ipcs_msg_init(LOG_MSG_PATH, LOG_MSG_PROJ_ID);
    if (id < 0) {
        std::printf("%s %d,msg init failure,id:%d\n", "ipc_log_msg_server_init", 170, id);
        return -1;
    }
    g_stLogMan.s32MsgId = id;
    if (qf_thread_start("log_msg", ipc_log_msg_proc_task, nullptr) != 0) {
        std::printf("%s %d log msg proc task create failure !\n", "ipc_log_msg_server_init", 178);
        return -1;
    }
    return 0;
}

void ipc_log_msg_uninit(void)
{
    g_stLogMan.exit = 1;
    qf_sleep_ms(100);
    pthread_rwlock_destroy(&g_stLogMan.lock);
}

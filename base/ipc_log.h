// The log queue: a System V message queue keyed by ("/qf/app", 111); messages carry the level as
// their type and at most 1024 bytes of text.
#pragma once

#include <cstddef>
#include <pthread.h>
#include <sys/types.h>

constexpr size_t LOG_MSG_TEXT_MAX = 1024;
constexpr int LOG_MSG_PROJ_ID = 111;
#define LOG_MSG_PATH "/qf/app"

struct log_msg_s {
    long mtype;  // the level
    char mtext[LOG_MSG_TEXT_MAX];
};

struct log_manager_s {
    int s32MsgId;  // -1 while the queue is not open
    pthread_t thread;
    pthread_rwlock_t lock;
    unsigned char exit;
};

extern log_manager_s g_stLogMan;

int ipc_ipcs_msg_init(const char *path, int proj_id);
int ipc_ipcs_msg_send(int msgid, log_msg_s *msg, size_t text_size, int wait);
int ipc_ipcs_msg_recv(int msgid, log_msg_s *msg, size_t size, int wait);
int ipc_ipcs_clear_msg(int msgid, log_msg_s *msg, size_t size);
int ipc_ipcs_del_msq(int msgid);

void ipc_log_lock_init(void);
int ipc_log_msg_client_init(void);
int ipc_log_msg_send(int level, const char *file, const char *function, int line, const char *format, ...)
    __attribute__((format(printf, 5, 6)));

// Reader side: present, but nothing in the program starts it.
int ipc_log_msg_server_init(void);
void ipc_log_msg_print(int level, const char *text);
void ipc_log_msg_uninit(void);

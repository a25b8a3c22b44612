// The system configuration file "/qf/app/sys.config": four text fields as JSON.
#include <cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_util.h"
#include "qf_seam.h"
#include "qf_sys.h"

sys_config_s MY_CONFIG = {"Quillfern", "T9Q4470_B15F", "QF_HARDWARE", "/qf"};

namespace {

constexpr size_t kJsonMax = 5120;

void *(*s2j_malloc)(size_t) = std::malloc;
void (*s2j_free)(void *) = std::free;

struct field_s {
    const char *key;
    char *(*field)(sys_config_s &);
};

// The keys in the order they are written.
constexpr field_s kFields[] = {
    {"username", [](sys_config_s &c) { return c.username; }},
    {"productname", [](sys_config_s &c) { return c.productname; }},
    {"hardware_vs", [](sys_config_s &c) { return c.hardware_vs; }},
    {"basepath", [](sys_config_s &c) { return c.basepath; }},
};

// Names that become part of the attribute library's path: letters, digits, '_', '.', '-', and
// never "..".
bool name_is_safe(const char *s)
{
    if (!*s || std::strstr(s, "..")) return false;
    for (const char *p = s; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

void s2j_init(void *(*malloc_fn)(size_t), void (*free_fn)(void *))
{
    s2j_malloc = malloc_fn ? malloc_fn : std::malloc;
    s2j_free = free_fn ? free_fn : std::free;
    cJSON_Hooks hooks{s2j_malloc, s2j_free};
    cJSON_InitHooks(&hooks);
}

long file_size2(const char *path)
{
    int fd = qf_file_open_regular(qf_path(path));
    if (fd < 0) return -1;
    off_t end = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    return static_cast<long>(end);
}

int qf_param_s2j_sysconfig(void)
{
    cJSON *root = cJSON_CreateObject();
    if (!root) return -1;
    for (const auto &f : kFields) cJSON_AddStringToObject(root, f.key, f.field(MY_CONFIG));
    char *text = cJSON_Print(root);
    cJSON_Delete(root);
    if (!text) return -1;
    int r = qf_file_write_atomic(qf_path(SYS_CONFIG_PATH), text, std::strlen(text), 0644);
    cJSON_free(text);
    return r;
}

int qf_param_j2s_sysconfig(void)
{
    // One byte more than is read, to tell a file that is longer than that.
    char *s8JsonStr = static_cast<char *>(s2j_malloc(kJsonMax + 1));
    if (!s8JsonStr) return -1;
    std::memset(s8JsonStr, 0, kJsonMax + 1);
    const std::string path = qf_path(SYS_CONFIG_PATH);
    long n = qf_file_read(path, s8JsonStr, kJsonMax);
    if (n < 0) {
        s2j_free(s8JsonStr);
        return -1;
    }
    if (n > static_cast<long>(kJsonMax - 1)) {
        struct stat st{};
        const long long size = ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : n;
        std::printf("**** sys.config holds %lld bytes, more than %zu: only its first %zu are read\n", size, kJsonMax - 1,
                    kJsonMax - 1);
        s8JsonStr[kJsonMax - 1] = '\0';
    }
    cJSON *root = cJSON_Parse(s8JsonStr);
    s2j_free(s8JsonStr);
    sys_config_s cfg = MY_CONFIG;
    if (!root) std::printf("**** sys.config is not JSON: not used, the defaults stand\n");
    if (root) {
        for (const auto &f : kFields) {
            cJSON *item = cJSON_GetObjectItem(root, f.key);  // ignores letter case
            if (!cJSON_IsString(item) || !item->valuestring) continue;
            char *dst = f.field(cfg);
            std::snprintf(dst, SYS_CONFIG_FIELD, "%.39s", item->valuestring);
        }
        cJSON_Delete(root);
    }
    // The user and product names name the library to load: anything that could step out of the
    // library folder is refused.
    static const sys_config_s defaults = {"Quillfern", "T9Q4470_B15F", "QF_HARDWARE", "/qf"};
    if (!name_is_safe(cfg.username)) {
        std::printf("**** sys.config username \"%s\" refused, default used\n", cfg.username);
        std::memcpy(cfg.username, defaults.username, sizeof cfg.username);
    }
    if (!name_is_safe(cfg.productname)) {
        std::printf("**** sys.config productname \"%s\" refused, default used\n", cfg.productname);
        std::memcpy(cfg.productname, defaults.productname, sizeof cfg.productname);
    }
    MY_CONFIG = cfg;
    return 0;
}

int qf_param_init(void)
{
    // Something other than a file in its place (a FIFO, a folder) counts as missing. A file that
    // is there but cannot be looked at is left as it is (said why): the defaults stand.
    const int kind = qf_file_check(qf_path(SYS_CONFIG_PATH));
    if (kind == 1) {
        qf_param_j2s_sysconfig();
        std::printf("%s->%s->%s->%s\n", MY_CONFIG.username, MY_CONFIG.productname, MY_CONFIG.hardware_vs, MY_CONFIG.basepath);
    } else if (kind == QF_FILE_MISSING) {
        qf_param_s2j_sysconfig();
    }
    return 0;
}

// Binding of the per-product attribute library and the fetch of the block records.
#include "attr_binding.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "qf_seam.h"
#include "qf_sys.h"

char attr_array[100];
attr_text_fn _user_name_get, _product_name_get;
attr_time_fn _libtime_get;

namespace {
void *attr_handle;
constexpr size_t kGuard = 256;
constexpr unsigned char kGuardByte = 0xA5;
}  // namespace

int qf_attr_lib_open(void)
{
    std::snprintf(attr_array, sizeof attr_array, "/qf/lib/libattr_%s_%s.so", MY_CONFIG.productname, MY_CONFIG.username);
    // The logical name is what the messages show; the file opened lies under the root folder.
    std::string mapped = qf_path(attr_array);
    attr_handle = dlopen(mapped.c_str(), RTLD_LAZY);
    if (!attr_handle) {
        std::printf("**** %s dlopen failed!\n", attr_array);
        return -1;
    }
    _user_name_get = reinterpret_cast<attr_text_fn>(dlsym(attr_handle, "qf_user_name_get"));
    _product_name_get = reinterpret_cast<attr_text_fn>(dlsym(attr_handle, "qf_product_name_get"));
    _libtime_get = reinterpret_cast<attr_time_fn>(dlsym(attr_handle, "qf_attr_libtime_get"));
    std::printf("open so lib successed->%s\n", attr_array);
    return 0;
}

int qf_attr_fetch(const char *symbol, void *record, size_t size)
{
    if (!attr_handle) return -1;
    using fetch_fn = int (*)(void *);
    auto fn = reinterpret_cast<fetch_fn>(dlsym(attr_handle, symbol));
    if (!fn) return -1;
    // The library fills "the whole record" with no size agreed at run time: fetch into a buffer
    // with a guard tail, and count a record written past its end as a failed fetch.
    std::vector<unsigned char> buf(size + kGuard, 0);
    std::memset(buf.data() + size, kGuardByte, kGuard);
    int r = fn(buf.data());
    for (size_t i = size; i < buf.size(); ++i)
        if (buf[i] != kGuardByte) return -1;
    std::memcpy(record, buf.data(), size);
    return r;
}

void attr_text_get(attr_text_fn fn, char *field, size_t size)
{
    if (!field || size == 0) return;
    std::memset(field, 0, size);
    if (!fn) return;
    // Called with room to spare: a library with a longer text must not overrun the field.
    char buf[256] = {};
    fn(buf);
    buf[sizeof buf - 1] = '\0';
    std::snprintf(field, size, "%s", buf);
}

void attr_time_get(char date[12], char time[9])
{
    std::memset(date, 0, 12);
    std::memset(time, 0, 9);
    if (!_libtime_get) return;
    char d[256] = {}, t[256] = {};
    _libtime_get(d, t);
    d[sizeof d - 1] = t[sizeof t - 1] = '\0';
    std::snprintf(date, 12, "%s", d);
    std::snprintf(time, 9, "%s", t);
}

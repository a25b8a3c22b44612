// Binding of the per-product attribute library and the fetch of the block records.
#include "attr_binding.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "qf_seam.h"
#include "qf_sys.h"

char attr_array[100];
attr_text_fn _user_name_get, _product_name_get;
attr_time_fn _libtime_get;

namespace {
void *attr_handle;
constexpr size_t kGuard = 256;
constexpr unsigned char kGuardByte = 0xA5;

bool read_at(int fd, void *dst, size_t len, uint64_t off)
{
    return ::pread(fd, dst, len, static_cast<off_t>(off)) == static_cast<ssize_t>(len);
}

// The dynamic loader maps a library's segments straight from the file: a segment that reaches
// past the end of a cut-short file faults (SIGBUS) inside dlopen instead of failing. So the file
// must hold every segment its program headers name. Empty when whole, else why not.
std::string elf_not_whole(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0) return "cannot be read";
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    ElfW(Ehdr) eh{};
    if (size < sizeof eh || !read_at(fd, &eh, sizeof eh, 0)) return "shorter than an ELF header";
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
    if (eh.e_ident[EI_CLASS] != (sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32)) return "built for another word size";
    if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0) return "no usable program headers";
    const uint64_t table_end = static_cast<uint64_t>(eh.e_phoff) + uint64_t{eh.e_phnum} * sizeof(ElfW(Phdr));
    if (eh.e_phoff > size || table_end > size) return "program headers past the end of the file";
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph{};
        if (!read_at(fd, &ph, sizeof ph, eh.e_phoff + uint64_t{i} * sizeof ph)) return "program headers unreadable";
        const uint64_t off = ph.p_offset, len = ph.p_filesz;
        if (off > size || len > size - off) return "a segment reaches past the end of the file";
    }
    return {};
}
}  // namespace

int qf_attr_lib_open(void)
{
    std::snprintf(attr_array, sizeof attr_array, "/qf/lib/libattr_%s_%s.so", MY_CONFIG.productname, MY_CONFIG.username);
    // The logical name is what the messages show; the file opened lies under the root folder.
    std::string mapped = qf_path(attr_array);
    // Checked through a descriptor that never waits: the loader's own open would hang on a FIFO.
    const int fd = qf_file_open_regular(mapped);
    if (fd < 0) {
        std::printf("**** %s dlopen failed!\n", attr_array);
        return -1;
    }
    const std::string cut = elf_not_whole(fd);
    ::close(fd);
    if (!cut.empty()) {
        std::printf("**** %s: %s\n", attr_array, cut.c_str());
        std::printf("**** %s dlopen failed!\n", attr_array);
        return -1;
    }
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

// The saved-settings file "/qf/fac/visca.txt": the raw 1024-byte image of the settings mirror,
// little-endian words in word order. It is replaced whole (temporary file, flush, rename) and
// read back only when it holds exactly one image.
#include <bit>
#include <cstdio>
#include <cstring>

#include "file_util.h"
#include "qf_seam.h"
#include "visca_engine.h"

static_assert(std::endian::native == std::endian::little, "the file image is the mirror's own bytes");

namespace {
constexpr const char VISCA_FILE[] = "/qf/fac/visca.txt";
}

int qf_visca_para_rw(int mode, visca_info_s *image)
{
    if (!image) return -1;
    const std::string path = qf_path(VISCA_FILE);
    if (mode == 0) {
        long n = qf_file_read_exact(path, image, sizeof *image);
        if (n < 0) return -1;  // missing: the caller takes the defaults
        if (n != static_cast<long>(sizeof *image)) {
            std::printf("**** visca.txt holds %ld bytes, not %zu: not used\n", n, sizeof *image);
            return -1;
        }
        return 0;
    }
    if (qf_file_write_atomic(path, image, sizeof *image, 0644) != 0) {
        std::printf("open visca.txt is faild!\n");
        return -1;
    }
    return 0;
}

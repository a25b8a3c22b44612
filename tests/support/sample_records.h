// The block records of the sample attribute library, fetched as start-up fetches them, for tests
// that bring blocks up in-process.
#pragma once

#include <dlfcn.h>

#include <string>

#include "isp_attr.h"
#include "qf_test.h"
#include "vo_attr.h"
#include "vpss_attr.h"

namespace qft {

struct SampleRecords {
    isp_attr_s isp;
    vpss_attr_s vpss;
    vo_attr_s vo;
};

// Fills `rec` from build/lib's sample library; false with the reason when it cannot.
inline bool load_sample_records(SampleRecords &rec, std::string &why)
{
    const std::string lib = build_dir() + "/lib/libattr_T9Q4470_B15F_Quillfern.so";
    void *h = dlopen(lib.c_str(), RTLD_NOW);  // kept open: the ISP record points into it
    if (!h) {
        why = dlerror();
        return false;
    }
    auto isp = reinterpret_cast<int (*)(isp_attr_s *)>(dlsym(h, "qf_isp_attr_libget"));
    auto vpss = reinterpret_cast<int (*)(vpss_attr_s *)>(dlsym(h, "qf_vpss_attr_libget"));
    auto vo = reinterpret_cast<int (*)(vo_attr_s *)>(dlsym(h, "qf_vo_attr_libget"));
    if (!isp || !vpss || !vo) {
        why = "a record function is missing from " + lib;
        return false;
    }
    if (isp(&rec.isp) != 0 || vpss(&rec.vpss) != 0 || vo(&rec.vo) != 0) {
        why = "a record fetch failed";
        return false;
    }
    return true;
}

}  // namespace qft

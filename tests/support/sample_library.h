// The sample attribute library in the build, its records fetched as start-up fetches them.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "app_attr.h"
#include "qf_test.h"

namespace qft {

// build/lib's sample library, opened once and kept open (the ISP record points into it); null,
// with the reason, when it does not open.
inline void *sample_library(std::string &why)
{
    static std::string failure;
    static void *const h = [] {
        void *p = dlopen((build_dir() + "/lib/libattr_T9Q4470_B15F_Quillfern.so").c_str(), RTLD_NOW);
        if (!p) failure = dlerror();
        return p;
    }();
    if (!h) why = failure;
    return h;
}

// One record fetched through the sample library's `getter` ("qf_isp_attr_libget", ...), as
// start-up fetches it; false with the reason when it cannot be.
template <class Rec>
bool sample_record(const char *getter, Rec &rec, std::string &why)
{
    void *h = sample_library(why);
    if (!h) return false;
    auto get = reinterpret_cast<int (*)(Rec *)>(dlsym(h, getter));
    if (!get) {
        why = std::string(getter) + " is missing from the sample library";
        return false;
    }
    if (get(&rec) != 0) {
        why = std::string(getter) + " failed";
        return false;
    }
    return true;
}

// The VISCA defaults of the sample library's application record; throws when it cannot be read.
inline visca_info_s sample_visca_defaults()
{
    static const visca_info_s d = [] {
        app_attr_s a{};
        std::string why;
        if (!sample_record("qf_app_attr_libget", a, why)) throw std::runtime_error(why);
        return a.visca;
    }();
    return d;
}

}  // namespace qft

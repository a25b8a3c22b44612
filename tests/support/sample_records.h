// The block records of the sample attribute library, fetched as start-up fetches them, for tests
// that bring blocks up in-process.
#pragma once

#include <string>

#include "isp_attr.h"
#include "sample_library.h"
#include "vo_attr.h"
#include "vpss_attr.h"

namespace qft {

struct SampleRecords {
    isp_attr_s isp;
    vpss_attr_s vpss;
    vo_attr_s vo;
};

// Fills `rec` from the sample library; false with the reason when it cannot.
inline bool load_sample_records(SampleRecords &rec, std::string &why)
{
    return sample_record("qf_isp_attr_libget", rec.isp, why) && sample_record("qf_vpss_attr_libget", rec.vpss, why) &&
           sample_record("qf_vo_attr_libget", rec.vo, why);
}

}  // namespace qft

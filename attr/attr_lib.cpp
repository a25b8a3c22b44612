// Exports of the sample attribute library, under the names qf_camera looks up.
// Build variants (test fixtures only) are chosen with compile definitions:
//   ATTR_FAIL_ISP   the ISP record fetch reports failure (after filling the record)
//   ATTR_NO_TEXT    the user-name text function and the VO record function are not exported
//   ATTR_SENSOR=n   the sensor type of the SNS slice
#include <cstdio>
#include <cstring>

#include "attr_lib.h"

#ifndef ATTR_USER_NAME
#define ATTR_USER_NAME "Quillfern"
#endif
#ifndef ATTR_PRODUCT_NAME
#define ATTR_PRODUCT_NAME "T9Q4470_B15F"
#endif

#define ATTR_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef ATTR_NO_TEXT
ATTR_EXPORT void qf_user_name_get(char *buf)
{
    std::snprintf(buf, 40, "%s", ATTR_USER_NAME);
}
#endif

ATTR_EXPORT void qf_product_name_get(char *buf)
{
    std::snprintf(buf, 20, "%s", ATTR_PRODUCT_NAME);
}

// Build date and time in two buffers of 12 and 9 bytes ("Dec 16 2026", "11:29:04").
ATTR_EXPORT void qf_attr_libtime_get(char *date, char *time)
{
    if (date) std::snprintf(date, 12, "%s", __DATE__);
    if (time) std::snprintf(time, 9, "%s", __TIME__);
}

ATTR_EXPORT int qf_isp_attr_libget(isp_attr_s *attr)
{
    if (!attr) return -1;
    sample_isp_attr(attr);
#ifdef ATTR_FAIL_ISP
    return -1;  // reports failure after filling: start-up must go on with what it got
#else
    return 0;
#endif
}

ATTR_EXPORT int qf_vpss_attr_libget(vpss_attr_s *attr)
{
    if (!attr) return -1;
    sample_vpss_attr(attr);
    return 0;
}

ATTR_EXPORT int qf_osd_attr_libget(osd_attr_s *attr)
{
    if (!attr) return -1;
    sample_osd_attr(attr);
    return 0;
}

#ifndef ATTR_NO_TEXT
ATTR_EXPORT int qf_vo_attr_libget(vo_attr_s *attr)
{
    if (!attr) return -1;
    sample_vo_attr(attr);
    return 0;
}
#endif

ATTR_EXPORT int qf_app_attr_libget(app_attr_s *attr)
{
    if (!attr) return -1;
    sample_app_attr(attr);
    return 0;
}

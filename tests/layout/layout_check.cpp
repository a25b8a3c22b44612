// Compiled once natively and once with -m32 (nothing to run): every shared record's size and
// offsets are asserted in its header, so including them all checks the layout on both.
#include "app_attr.h"
#include "block_entries.h"
#include "block_tables.h"
#include "isp_attr.h"
#include "isp_result.h"
#include "osd_attr.h"
#include "osd_result.h"
#include "qf_gpio_dev.h"
#include "sys_result.h"
#include "value_sets.h"
#include "zoomtrack_curve.h"
#include "vo_attr.h"
#include "vo_result.h"
#include "vpss_attr.h"
#include "vpss_result.h"

static_assert(sizeof(void *) == 8 || sizeof(void *) == 4);

// The shared result record: eighteen areas, each written only by its owner sub-block by copying
// its private result record over the area with the locked publish; everyone else reads the words
// named beside each record (the readers below) or takes a copy of an area or of the whole record.
#pragma once

#include <cstring>
#include <mutex>
#include <type_traits>

#include "isp_result.h"
#include "osd_result.h"
#include "vo_result.h"
#include "vpss_result.h"

struct sys_result_s {
    sns_result_s sns;
    vi_result_s vi;
    ae_result_s ae;
    af_result_s af;
    awb_result_s awb;
    dpc_result_s dpc;
    icr_result_s icr;
    image_result_s image;
    gamma_result_s gamma;
    denoise_result_s denoise;
    sharp_result_s sharp;
    shading_result_s shading;
    title_result_s title;
    menu_result_s menu;
    privacymask_result_s privacymask;
    scaler_result_s scaler;
    vout_result_s vout;
    venc_result_s venc;
};
QF_ASSERT_SIZE(sys_result_s, 2784);
QF_ASSERT_OFFSET(sys_result_s, sns, 0);
QF_ASSERT_OFFSET(sys_result_s, vi, 132);
QF_ASSERT_OFFSET(sys_result_s, ae, 152);
QF_ASSERT_OFFSET(sys_result_s, af, 608);
QF_ASSERT_OFFSET(sys_result_s, awb, 708);
QF_ASSERT_OFFSET(sys_result_s, dpc, 760);
QF_ASSERT_OFFSET(sys_result_s, icr, 768);
QF_ASSERT_OFFSET(sys_result_s, image, 836);
QF_ASSERT_OFFSET(sys_result_s, gamma, 868);
QF_ASSERT_OFFSET(sys_result_s, denoise, 880);
QF_ASSERT_OFFSET(sys_result_s, sharp, 908);
QF_ASSERT_OFFSET(sys_result_s, shading, 912);
QF_ASSERT_OFFSET(sys_result_s, title, 916);
QF_ASSERT_OFFSET(sys_result_s, menu, 2004);
QF_ASSERT_OFFSET(sys_result_s, privacymask, 2012);
QF_ASSERT_OFFSET(sys_result_s, scaler, 2744);
QF_ASSERT_OFFSET(sys_result_s, vout, 2768);
QF_ASSERT_OFFSET(sys_result_s, venc, 2780);

extern sys_result_s sys_result;

// The record has no lock of its own in the design; publication and whole-record snapshots take
// this short lock so a copy is never torn inside one area (a reader may still see one area
// newer than another). Single words read in place need no lock.
std::mutex &sys_result_lock();

// An owner publishes its private result record over its area (a whole-record copy).
template <typename Area>
inline void sys_result_publish(Area &area, const Area &priv)
{
    std::lock_guard lk(sys_result_lock());
    std::memcpy(&area, &priv, sizeof(Area));
}

// The SHARP owner publishes its first byte only.
inline void sys_result_publish_bytes(void *area, const void *priv, size_t n)
{
    std::lock_guard lk(sys_result_lock());
    std::memcpy(area, priv, n);
}

// One 32-bit word of an area (of the live record or of a reader's snapshot), read in place: a
// single word needs no lock and is never torn by an owner publishing meanwhile. Words past the
// area's end read 0.
template <typename Area>
    requires(!std::is_pointer_v<Area>)
inline uint32_t sys_result_word(const Area &area, size_t word)
{
    static_assert(sizeof(Area) % 4 == 0, "areas are whole words");
    if (word >= sizeof(Area) / 4) return 0;
    return __atomic_load_n(reinterpret_cast<const uint32_t *>(&area) + word, __ATOMIC_RELAXED);
}

// One byte of an area, likewise; past its end 0.
template <typename Area>
    requires(!std::is_pointer_v<Area>)
inline uint8_t sys_result_byte(const Area &area, size_t byte)
{
    if (byte >= sizeof(Area)) return 0;
    return __atomic_load_n(reinterpret_cast<const uint8_t *>(&area) + byte, __ATOMIC_RELAXED);
}

// An area's address handed in an info record reads through the same readers; a null one reads 0.
template <typename Area>
inline uint32_t sys_result_word(const Area *area, size_t word)
{
    return area ? sys_result_word(*area, word) : 0;
}
template <typename Area>
inline uint8_t sys_result_byte(const Area *area, size_t byte)
{
    return area ? sys_result_byte(*area, byte) : 0;
}

// The one word whose address an info record hands (the exposure control's zoom position),
// likewise; a null address reads 0.
inline uint32_t sys_result_word(const uint32_t *field)
{
    return field ? __atomic_load_n(field, __ATOMIC_RELAXED) : 0;
}

// A reader's copy of one area, taken whole under the lock, for fields that belong together (a
// picture's width and height): never a mix of two publications. A null address gives zeros.
template <typename Area>
    requires(!std::is_pointer_v<Area>)
inline Area sys_result_read(const Area &area)
{
    Area out;
    std::lock_guard lk(sys_result_lock());
    std::memcpy(&out, &area, sizeof out);
    return out;
}
template <typename Area>
inline Area sys_result_read(const Area *area)
{
    return area ? sys_result_read(*area) : Area{};
}

// A reader's copy of the whole record.
inline void sys_result_snapshot(sys_result_s &out)
{
    std::lock_guard lk(sys_result_lock());
    std::memcpy(&out, &sys_result, sizeof out);
}

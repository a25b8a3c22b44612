// The encoder stream thread: waits for encoded frames of its channels and hands each to the
// RTSP server's queue before releasing it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/select.h>
#include <unistd.h>

#include "qf_seam.h"
#include "rtp.h"
#include "venc.h"

venc_getstream_para_s gs_stPara;
pthread_t gs_VencPid;

namespace {

constexpr int kSelectTimeoutS = 2;
// After a failing call on a readable channel, a pause keeps the loop from spinning.
constexpr uint64_t kRetryPauseUs = 10000;

}  // namespace

HI_S32 Sample_StartGetStream(HI_S32 count)
{
    gs_stPara.bThreadStart = HI_TRUE;
    gs_stPara.s32Cnt = count;
    return qf_thread_start("venc_stream", Sample_VENC_GetVencStreamProc, &gs_stPara);
}

void *Sample_VENC_GetVencStreamProc(void *arg)
{
    gs_VencPid = pthread_self();
    auto *para = static_cast<venc_getstream_para_s *>(arg);
    const HI_S32 total = para->s32Cnt;
    if (total >= VENC_MAX_CHN_NUM || total < 0) {
        std::puts("input count invaild");
        return nullptr;
    }
    HI_S32 fds[VENC_MAX_CHN_NUM] = {};
    HI_S32 maxfd = 0;
    for (VENC_CHN i = 0; i < total; ++i) {
        mpi_venc_chn_attr_s attr{};
        HI_S32 s32Ret = HI_MPI_VENC_GetChnAttr(i, &attr);
        if (s32Ret != HI_SUCCESS) {
            std::printf("HI_MPI_VENC_GetChnAttr chn[%d] failed with %#x!\n", i, static_cast<unsigned>(s32Ret));
            return nullptr;
        }
        fds[i] = HI_MPI_VENC_GetFd(i);
        if (fds[i] < 0) {
            std::printf("HI_MPI_VENC_GetFd failed with %#x!\n", static_cast<unsigned>(fds[i]));
            return nullptr;
        }
        if (fds[i] > maxfd) maxfd = fds[i];
    }

    while (para->bThreadStart == HI_TRUE) {
        fd_set read_fds;
        FD_ZERO(&read_fds);
        for (HI_S32 i = 0; i < total; ++i) FD_SET(fds[i], &read_fds);
        timeval tv{kSelectTimeoutS, 0};
        int r;
        {
            qf_blocking_scope blocked;
            r = select(maxfd + 1, &read_fds, nullptr, nullptr, &tv);
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            std::puts("select failed!");
            break;
        }
        if (r == 0) {
            std::puts("get venc stream time out, exit thread");
            continue;
        }
        for (VENC_CHN i = 0; i < total; ++i) {
            if (!FD_ISSET(fds[i], &read_fds)) continue;
            mpi_venc_stream_s stream;
            std::memset(&stream, 0, sizeof stream);
            mpi_venc_chn_stat_s stat{};
            HI_S32 s32Ret = HI_MPI_VENC_Query(i, &stat);
            if (s32Ret != HI_SUCCESS) {
                std::printf("HI_MPI_VENC_Query chn[%d] failed with %#x!\n", i, static_cast<unsigned>(s32Ret));
                qf_sleep_us(kRetryPauseUs);
                break;
            }
            if (stat.u32CurPacks == 0) {
                std::puts("NOTE: Current  frame is NULL!");
                continue;
            }
            stream.pstPack = static_cast<mpi_venc_pack_s *>(std::malloc(sizeof(mpi_venc_pack_s) * stat.u32CurPacks));
            if (!stream.pstPack) {
                std::puts("malloc stream pack failed!");
                qf_sleep_us(kRetryPauseUs);
                break;
            }
            stream.u32PackCount = stat.u32CurPacks;
            s32Ret = HI_MPI_VENC_GetStream(i, &stream, -1);
            if (s32Ret != HI_SUCCESS) {
                std::free(stream.pstPack);
                stream.pstPack = nullptr;
                std::printf("HI_MPI_VENC_GetStream failed with %#x!\n", static_cast<unsigned>(s32Ret));
                qf_sleep_us(kRetryPauseUs);
                break;
            }
            saveStream(&stream);
            s32Ret = HI_MPI_VENC_ReleaseStream(i, &stream);
            if (s32Ret != HI_SUCCESS) {
                std::free(stream.pstPack);
                stream.pstPack = nullptr;
                qf_sleep_us(kRetryPauseUs);
                break;
            }
            std::free(stream.pstPack);
            stream.pstPack = nullptr;
        }
    }
    return nullptr;
}

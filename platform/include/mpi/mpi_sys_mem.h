// Platform memory: blocks of the media memory zone and mappings of their physical addresses.
#pragma once

#include "hi_types.h"

HI_S32 HI_MPI_SYS_MmzAlloc(HI_U32 *pu32PhyAddr, HI_VOID **ppVirtAddr, const HI_CHAR *pstrMmb, const HI_CHAR *pstrZone,
                           HI_U32 u32Len);
HI_S32 HI_MPI_SYS_MmzFree(HI_U32 u32PhyAddr, HI_VOID *pVirtAddr);
// Maps `u32Size` bytes from a physical address; null when the range is not platform memory.
HI_VOID *HI_MPI_SYS_Mmap(HI_U32 u32PhyAddr, HI_U32 u32Size);
HI_S32 HI_MPI_SYS_Munmap(HI_VOID *pVirAddr, HI_U32 u32Size);

// Basic types of the media platform interface, in the platform's naming.
#pragma once

#include <cstdint>

typedef int32_t HI_S32;
typedef uint32_t HI_U32;
typedef int16_t HI_S16;
typedef uint16_t HI_U16;
typedef int8_t HI_S8;
typedef uint8_t HI_U8;
typedef char HI_CHAR;
typedef uint64_t HI_U64;
typedef int64_t HI_S64;
typedef void HI_VOID;
typedef float HI_FLOAT;
typedef double HI_DOUBLE;

typedef enum { HI_FALSE = 0, HI_TRUE = 1 } HI_BOOL;

#define HI_SUCCESS 0
#define HI_FAILURE (-1)

// Error codes of the simulated platform: non-zero, with a non-zero low byte, so that an exit
// status built from one can never read as success.
#define QF_ERR_NOT_READY 0xA0008010u  // called out of order (object not configured or started)
#define QF_ERR_ILLEGAL_PARAM 0xA0008003u
#define QF_ERR_NULL_PTR 0xA0008006u
#define QF_ERR_EXIST 0xA0008004u
#define QF_ERR_UNEXIST 0xA0008005u
#define QF_ERR_NOT_PERM 0xA0008009u
#define QF_ERR_NOMEM 0xA000800Cu
#define QF_ERR_BUSY 0xA0008012u
#define QF_ERR_TIMEOUT 0xA0008013u
#define QF_ERR_INJECTED 0xA00080F1u  // default code of an injected failure

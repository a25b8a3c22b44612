// The signed package's layout and its Ed25519 check; shared by qf_upgrade and the signing tool.
#include <cstring>
#include <sodium.h>

#include "package.h"

long qf_package_signed_length(const uint8_t *data, size_t len, const uint8_t *public_key)
{
    while (len > 0 && (data[len - 1] == 0x1A || data[len - 1] == 0x00)) --len;
    if (len < PKG_SIG_LEN + PKG_MARKER_LEN) return -1;
    if (std::memcmp(data + len - PKG_MARKER_LEN, PKG_MARKER, PKG_MARKER_LEN) != 0) return -1;
    size_t body = len - PKG_MARKER_LEN - PKG_SIG_LEN;
    if (sodium_init() < 0) return -1;
    if (crypto_sign_verify_detached(data + body, data, body, public_key) != 0) return -1;
    return static_cast<long>(body);
}

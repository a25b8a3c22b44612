// Authenticity of a firmware package: the gzip'd tar, a 64-byte Ed25519 signature of those bytes,
// and the marker "QFSIG001"; 0x1A or 0x00 padding after the marker (added by the transfer) is
// ignored.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr char PKG_MARKER[] = "QFSIG001";
constexpr size_t PKG_MARKER_LEN = 8;
constexpr size_t PKG_SIG_LEN = 64;
constexpr size_t PKG_KEY_LEN = 32;
constexpr const char *PKG_KEY_PATH = "/qf/app/upgrade.pub";

// The largest package the module takes. The download stops as soon as the bytes received would
// pass it; the check refuses a larger file. Tests may lower it.
constexpr uint32_t PKG_MAX_SIZE = 256u * 1024 * 1024;
extern std::atomic<uint32_t> g_package_max;

// Package check results.
constexpr int PKG_OK = 0;
constexpr int PKG_NOT_AUTHENTIC = -5;

// The length of the signed tar.gz inside `data` when its signature verifies with `public_key`,
// else -1.
long qf_package_signed_length(const uint8_t *data, size_t len, const uint8_t *public_key);

// Checks the package file with the key file (paths of the system, mapped under the root folder
// here) and, when it is authentic, cuts the file back to its tar.gz bytes. PKG_OK or
// PKG_NOT_AUTHENTIC.
int qf_package_verify(const std::string &package_path, const std::string &key_path);

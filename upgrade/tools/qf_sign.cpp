// qf_sign: makes an Ed25519 key pair for firmware packages and turns a tar.gz into a package that
// qf_upgrade accepts (the tar.gz, its 64-byte signature, then "QFSIG001").
//
//   qf_sign keygen PUBLIC_KEY SECRET_KEY      32 raw bytes public (install as /qf/app/upgrade.pub),
//                                             64 raw bytes secret (mode 0600; keep it off the module)
//   qf_sign sign SECRET_KEY IN.tar.gz OUT     writes the signed package
//   qf_sign verify PUBLIC_KEY PACKAGE         exit 0 when the package is authentic
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "package.h"

namespace {

bool read_file(const std::string &path, std::vector<uint8_t> &out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// Whole file to a temporary beside it, flushed, then renamed over the target.
bool write_file(const std::string &path, const std::vector<uint8_t> &data, mode_t mode)
{
    std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    ::fchmod(fileno(f), mode);
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0 &&
              ::fsync(fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    std::remove(tmp.c_str());
    return false;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: qf_sign keygen PUBLIC_KEY SECRET_KEY\n"
                 "       qf_sign sign SECRET_KEY IN.tar.gz OUT\n"
                 "       qf_sign verify PUBLIC_KEY PACKAGE\n");
    return 2;
}

int keygen(const std::string &pub_path, const std::string &sec_path)
{
    std::vector<uint8_t> pk(crypto_sign_PUBLICKEYBYTES), sk(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(pk.data(), sk.data());
    if (!write_file(sec_path, sk, 0600) || !write_file(pub_path, pk, 0644)) {
        std::fprintf(stderr, "qf_sign: cannot write the key files\n");
        return 1;
    }
    sodium_memzero(sk.data(), sk.size());
    return 0;
}

int sign(const std::string &sec_path, const std::string &in_path, const std::string &out_path)
{
    std::vector<uint8_t> sk, body;
    if (!read_file(sec_path, sk) || sk.size() != crypto_sign_SECRETKEYBYTES) {
        std::fprintf(stderr, "qf_sign: %s is not a secret key of %u bytes\n", sec_path.c_str(),
                     static_cast<unsigned>(crypto_sign_SECRETKEYBYTES));
        return 1;
    }
    if (!read_file(in_path, body)) {
        std::fprintf(stderr, "qf_sign: cannot read %s\n", in_path.c_str());
        return 1;
    }
    std::vector<uint8_t> sig(crypto_sign_BYTES);
    crypto_sign_detached(sig.data(), nullptr, body.data(), body.size(), sk.data());
    sodium_memzero(sk.data(), sk.size());
    body.insert(body.end(), sig.begin(), sig.end());
    body.insert(body.end(), PKG_MARKER, PKG_MARKER + PKG_MARKER_LEN);
    if (!write_file(out_path, body, 0644)) {
        std::fprintf(stderr, "qf_sign: cannot write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}

int verify(const std::string &pub_path, const std::string &pkg_path)
{
    std::vector<uint8_t> pk, pkg;
    if (!read_file(pub_path, pk) || pk.size() != PKG_KEY_LEN || !read_file(pkg_path, pkg)) {
        std::fprintf(stderr, "qf_sign: cannot read the key or the package\n");
        return 1;
    }
    long body = qf_package_signed_length(pkg.data(), pkg.size(), pk.data());
    if (body < 0) {
        std::printf("not authentic\n");
        return 1;
    }
    std::printf("authentic: %ld bytes of archive\n", body);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (sodium_init() < 0) {
        std::fprintf(stderr, "qf_sign: libsodium cannot start\n");
        return 1;
    }
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "keygen" && argc == 4) return keygen(argv[2], argv[3]);
    if (cmd == "sign" && argc == 5) return sign(argv[2], argv[3], argv[4]);
    if (cmd == "verify" && argc == 4) return verify(argv[2], argv[3]);
    return usage();
}

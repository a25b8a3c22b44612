// What benchmarks that run the real programs share: a fresh root folder, the sample attribute
// library, a VISCA host on loopback and qf_camera as a child process.
#pragma once

#include <dlfcn.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace qfb {

// An empty folder of this run's own under the temp directory, `<name>.XXXXXX` (mkdtemp), so two
// runs on one machine never share or delete each other's folders: its path, or "" on failure.
// It is removed once this program has ended, however it ends (a helper process waits for that),
// or earlier by remove_folder.
std::string run_folder(const std::string &name);
void remove_folder(const std::string &path);

// A fresh root folder laid out by scripts/mkroot in a run_folder(name): its path, or "" on failure.
std::string make_root(const std::string &name);

// A fresh root folder made the root of this process's own platform calls (QF_ROOT), for
// benchmarks that bring blocks up in-process; false on failure.
bool in_process_root(const std::string &name);

// The sample attribute library as the programs load it, or nullptr.
void *attr_library();

// One record fetched through the sample library's `getter` ("qf_vo_attr_libget", ...), as
// start-up fetches it; false when it cannot be.
template <class Rec>
bool attr_record(const char *getter, Rec &rec)
{
    void *h = attr_library();
    auto get = h ? reinterpret_cast<int (*)(Rec *)>(dlsym(h, getter)) : nullptr;
    return get && get(&rec) == 0;
}

// A UDP host on loopback, as a VISCA controller is.
struct udp_host {
    int fd = -1;
    udp_host();
    ~udp_host();
    udp_host(const udp_host &) = delete;
    udp_host &operator=(const udp_host &) = delete;
    void send(uint16_t port, const uint8_t *b, size_t n) const;
    void send(uint16_t port, std::initializer_list<uint8_t> b) const;
    // One datagram within `ms`: its length, or -1.
    int recv(uint8_t *buf, size_t cap, int ms) const;
    void drain() const;
};

// qf_camera started in `root` (output to /dev/null): its pid, or -1.
pid_t start_camera(const std::string &root);

// True once the camera answers the ready poll on channel 0 (within about 30 s).
bool camera_ready();

// Kills and reaps a child; leaves `pid` at -1.
void stop_child(pid_t &pid);

}  // namespace qfb

#include "h264_frames.h"

#include <fstream>
#include <iterator>

#include "rtsp_client.h"

namespace qfb {

std::vector<AccessUnit> load_access_units(const std::string &file)
{
    std::ifstream f(file, std::ios::binary);
    const Nal all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<AccessUnit> units;
    AccessUnit cur;
    for (const Nal &nal : rtsptest::split_annexb(all)) {
        Nal with = {0, 0, 0, 1};
        with.insert(with.end(), nal.begin(), nal.end());
        cur.push_back(with);
        const uint8_t type = nal[0] & 0x1F;
        if (type == 1 || type == 5) {
            units.push_back(std::move(cur));
            cur.clear();
        }
    }
    return units;
}

}  // namespace qfb

// The QT17R filter changer: a carrier of three slots moved by a stepper behind its own AN41908.
#include "ircut.h"

namespace sim {

IrcutPath qt17r_path()
{
    IrcutPath p;
    p.slot = "ircut";
    return p;
}

std::string qt17r_report() { return std::string(); }

}  // namespace sim

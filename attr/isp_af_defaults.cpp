// Sample autofocus tuning, for the focus statistics of the simulated module: weighted sums of
// a few hundred thousand on the chart in focus, a percent or two of frame-to-frame noise.
#include "attr_lib.h"

void sample_isp_autofocus_attr(autofocus_attr_s *af)
{
    uint32_t *w = af->au32Word;
    // Words 0..68: the focus statistics' configuration; word 14 the filter field (normal light).
    w[14] = 0x9BFF;
    w[69] = 4000;   // highlight count of a spot-lit night scene
    w[70] = 800;    // ISO below which the light is normal
    w[71] = 3200;   // ISO from which bright spots count as spot lights
    w[72] = 30;     // zones changing at once that hold the search (sensitivity 4)
    w[74] = 12;     // monitoring: percent change of a measure
    w[75] = 3000;   //   and absolute change
    w[79] = 8;      // step adaptation: percent rise per evaluation
    w[80] = 20000;  //   on a measure at least this sharp
    w[81] = 48;     // first round's starting step at tele
    w[82] = 1;      // search rounds evaluate every second frame
    w[83] = 0, w[84] = 12000, w[85] = 1600;  // first-round drop and margin at the starting step
    w[86] = 96;     // step upper bound at tele, speed 7
    w[88] = 0, w[89] = 24000, w[90] = 3200;  // at the upper-bound step
    // Step lower bound at tele (normal light), where the first round closes in on the peak; also the
    // second round's first threshold.
    w[91] = 16;
    w[92] = 0, w[93] = 0, w[94] = 8000, w[95] = 1200;  // second-round drop and margin
    w[96] = 12;     // second round's step at tele (normal light)
    w[106] = 16;    // low light: coarser lower bound
    w[111] = 16;    //   and second-round step
}

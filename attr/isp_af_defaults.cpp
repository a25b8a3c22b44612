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
    // After a zoom, the focus is checked a step either side of the stop before any search: about
    // half the depth of focus (3.9 steps at tele, 2.9 in the middle, 1.9 at wide), so that a stop
    // the tracking left a little off stays inside it. The fine measures fall some 3 % a side there
    // at the peak; a step nearer rises at most 8 % while the stop is within the depth of focus.
    w[112] = 2;     // step at tele
    w[113] = 1;     //   at wide
    w[114] = 2;     // percent both sides together fall below a focused stop
    w[115] = 12;    // percent a step nearer rises when the stop is beyond the depth of focus
    w[116] = 2;     // percent between the sides that starts the search toward the sharper
    // A stop a few steps off (a move that ended off the scene's curve, a scene that moved a little)
    // is climbed toward the sharper side a check step at a time, up to some three depths of focus,
    // before the full search.
    w[117] = 6;     // most check steps climbed
}

// Colour conversions of Varnelt checked against independent implementations.
//
// The reference tables below are printed by scripts/varnelt_reference.py:
// Python's colorsys for HLS, colorspacious for sRGB, XYZ, chromaticity and
// CIELAB, colormath for CIELUV, and the published Hunter formulas evaluated on
// colorspacious' XYZ (neither package has them).
//
// Varnelt's CIELAB and CIELUV take the white point chromaticity (xw, yw, zw) =
// (0.3127, 0.3290, 0.3583) as the reference white's X, Y and Z, a white of
// luminance 0.329 rather than 1. Their values for X, Y, Z are therefore the
// standard L*a*b* and L*u*v* of (X, Y, Z) / yw against the white
// (xw / yw, 1, zw / yw), which is how the tables were made; the sRGB white gets
// L of about 152, not 100. Varnelt's Hunter scales take Y on 0..1, so their
// L, a, b are the standard ones (Y on 0..100) divided by 10.
//
// Tolerances are in each table's own units and cover where the references
// differ from Varnelt's constants: colorspacious inverts the rounded
// XYZ-to-sRGB matrix where Varnelt rounds the forward one (about 1e-4 in XYZ,
// a few hundredths in CIELAB and CIELUV), and the reference Hunter scale uses
// colormath's illuminant C (1/Xn = 1.0196, 1/Zn = 0.8458) where the classic
// constants are 1.02 and 0.847.
#include "varnelt.h"  // first, to show that the public header stands alone

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "afx.h"

namespace {

using Case = double[6];  // three inputs, then three expected results

// RGB bytes; colorsys hue (fraction of a turn), lightness, saturation.
const Case kHLSOfRGB[] = {
    {0, 0, 0, 0, 0, 0},
    {255, 255, 255, 0, 1, 0},
    {255, 0, 0, 0, 0.5, 1},
    {0, 255, 0, 0.333333333, 0.5, 1},
    {0, 0, 255, 0.666666667, 0.5, 1},
    {255, 255, 0, 0.166666667, 0.5, 1},
    {0, 255, 255, 0.5, 0.5, 1},
    {255, 0, 255, 0.833333333, 0.5, 1},
    {128, 128, 128, 0, 0.501960784, 0},
    {200, 100, 50, 0.0555555556, 0.490196078, 0.6},
    {255, 0, 1, 0.999346405, 0.5, 1},
    {1, 0, 0, 0, 0.00196078431, 1},
    {10, 10, 10, 0, 0.0392156863, 0},
    {11, 12, 13, 0.583333333, 0.0470588235, 0.0833333333},
    {254, 255, 255, 0.5, 0.998039216, 1},
    {64, 32, 200, 0.698412698, 0.454901961, 0.724137931},
    {178, 131, 233, 0.743464052, 0.71372549, 0.698630137},
    {87, 164, 60, 0.290064103, 0.439215686, 0.464285714},
    {41, 178, 213, 0.533914729, 0.498039216, 0.677165354},
    {24, 244, 29, 0.337121212, 0.525490196, 0.909090909},
    {118, 202, 165, 0.426587302, 0.62745098, 0.442105263},
    {237, 222, 230, 0.911111111, 0.9, 0.294117647},
    {44, 254, 176, 0.438095238, 0.584313725, 0.990566038},
    {148, 251, 2, 0.235609103, 0.496078431, 0.984189723},
    {26, 136, 160, 0.529850746, 0.364705882, 0.720430108},
    {119, 215, 165, 0.413194444, 0.654901961, 0.545454545},
    {227, 234, 117, 0.176638177, 0.688235294, 0.735849057},
    {208, 162, 231, 0.777777778, 0.770588235, 0.58974359},
    {229, 123, 57, 0.0639534884, 0.560784314, 0.767857143},
    {72, 250, 184, 0.438202247, 0.631372549, 0.946808511},
};
// Hue in 1/256 turns, lightness and saturation in 1/255; colorsys RGB in 0..1.
const Case kRGBOfHLS[] = {
    {1, 104, 32, 0.459023453, 0.359061899, 0.356662822},
    {104, 80, 83, 0.211610919, 0.415840062, 0.300961169},
    {143, 135, 225, 0.114186851, 0.652681661, 0.944636678},
    {30, 44, 30, 0.192848904, 0.180795848, 0.152249135},
    {167, 117, 25, 0.41384083, 0.421572232, 0.503806228},
    {27, 194, 8, 0.76828912, 0.762777778, 0.753279508},
    {37, 161, 54, 0.709434833, 0.688699539, 0.553310265},
    {252, 169, 144, 0.853194925, 0.472295271, 0.508004614},
    {209, 16, 14, 0.0654901961, 0.0593002691, 0.066189927},
    {93, 220, 90, 0.814302191, 0.911188005, 0.831711361},
    {159, 131, 46, 0.426005383, 0.473977316, 0.601445598},
    {219, 155, 14, 0.629373318, 0.586312957, 0.623654364},
    {184, 142, 81, 0.504077278, 0.416101499, 0.697623991},
    {253, 20, 11, 0.0818146867, 0.0750480584, 0.075523837},
    {127, 86, 109, 0.193094963, 0.48141484, 0.474657343},
    {120, 151, 245, 0.200307574, 0.984006151, 0.837062668},
    {101, 139, 30, 0.491580161, 0.598615917, 0.530882353},
    {154, 197, 15, 0.75916955, 0.769622261, 0.785928489},
    {130, 225, 92, 0.839907728, 0.920818916, 0.924798155},
    {224, 134, 29, 0.579454056, 0.471526336, 0.552472126},
    {0, 255, 255, 1, 1, 1},
    {43, 128, 0, 0.501960784, 0.501960784, 0.501960784},
    {128, 0, 200, 0, 0, 0},
    {213, 64, 255, 0.498039216, 0, 0.501960784},
    {255, 200, 100, 0.868896578, 0.699730873, 0.703695694},
};
// sRGB bytes; colorspacious XYZ (Y of white 1).
const Case kXYZOfSRGB[] = {
    {0, 0, 0, 0, 0, 0},
    {255, 255, 255, 0.950471667, 0.999957033, 1.08897821},
    {255, 0, 0, 0.412395589, 0.212586231, 0.0192972155},
    {0, 255, 0, 0.357583431, 0.715170304, 0.119183865},
    {0, 0, 255, 0.180492647, 0.0722004986, 0.950497125},
    {255, 255, 0, 0.76997902, 0.927756534, 0.13848108},
    {0, 255, 255, 0.538076078, 0.787370802, 1.06968099},
    {255, 0, 255, 0.592888236, 0.284786729, 0.969794341},
    {128, 128, 128, 0.205169289, 0.215851225, 0.23506738},
    {200, 100, 50, 0.289518228, 0.216228203, 0.0566512972},
    {255, 0, 1, 0.412450373, 0.212608146, 0.019585717},
    {1, 0, 0, 0.000125173189, 6.45256574e-05, 5.85722561e-06},
    {10, 10, 10, 0.00288493798, 0.00303513942, 0.0033053427},
    {11, 12, 13, 0.00342118652, 0.00363134286, 0.00432824113},
    {254, 255, 255, 0.946802211, 0.998065461, 1.0888065},
    {64, 32, 200, 0.1305572, 0.0629305847, 0.551699379},
    {178, 131, 233, 0.41183206, 0.315795225, 0.810151138},
    {87, 164, 60, 0.1802086, 0.289021686, 0.0890340675},
    {41, 178, 213, 0.288438498, 0.371149831, 0.685937407},
    {24, 244, 29, 0.329476313, 0.649815673, 0.119675549},
    {118, 202, 165, 0.353819393, 0.488072393, 0.431524268},
    {237, 222, 230, 0.753270903, 0.759569523, 0.855527847},
    {44, 254, 176, 0.443150177, 0.745507276, 0.531271197},
    {148, 251, 2, 0.467191504, 0.752913705, 0.121266682},
    {26, 136, 160, 0.155746538, 0.203652685, 0.363673288},
    {119, 215, 165, 0.386982348, 0.552371751, 0.442186418},
    {227, 234, 117, 0.643104249, 0.764573927, 0.281968392},
    {208, 162, 231, 0.533550947, 0.450181778, 0.81477865},
    {229, 123, 57, 0.401338728, 0.311176739, 0.0776165416},
    {72, 250, 184, 0.455078581, 0.732067192, 0.570779577},
};
// XYZ; colorspacious sRGB in 0..1, unclamped.
const Case kSRGBOfXYZ[] = {
    {0.9505, 1, 1.089, 1.00000655, 1.00002376, 1.00000697},
    {0, 0, 0, 0, 0, 0},
    {0.2, 0.3, 0.4, -0.1612416, 0.654236015, 0.64431304},
    {0.002, 0.002, 0.002, 0.031132032, 0.024506656, 0.023480808},
    {0.1, 0.5, 0.1, -6.387648, 0.928581494, 0.095038374},
    {0.3, 0.25, 0.2, 0.727504251, 0.469138723, 0.457885488},
    {0.7, 0.4, 0.9, 1.08516322, 0.364671195, 0.958737911},
};
// sRGB bytes; CIELAB.
const Case kCIELABOfSRGB[] = {
    {0, 0, 0, 0, 0, 0},
    {255, 255, 255, 152.029862, 0.0143715704, 0.00290435174},
    {255, 0, 0, 84.2854053, 116.052747, 97.377067},
    {0, 255, 0, 134.266619, -124.839633, 120.504741},
    {0, 0, 255, 53.969068, 114.716352, -156.226511},
    {255, 255, 0, 147.884305, -31.2166666, 136.875365},
    {0, 255, 255, 139.162151, -69.6435804, -20.461365},
    {255, 0, 255, 94.5518308, 142.332908, -88.1173366},
    {128, 128, 128, 84.7962084, 0.0086210855, 0.00174223582},
    {200, 100, 50, 84.8548535, 52.6065407, 65.7398809},
    {255, 0, 1, 84.2888512, 116.062173, 97.0084727},
    {1, 0, 0, 0.177160448, 0.794945113, 0.279989694},
    {10, 10, 10, 8.32870011, 0.00208083029, 0.000420515151},
    {11, 12, 13, 9.82746461, -0.326134907, -1.35990457},
    {254, 255, 255, 151.923843, -0.461924779, -0.164658613},
    {64, 32, 200, 50.8364353, 85.6158368, -115.713309},
    {178, 131, 233, 98.4268326, 54.848451, -65.2166495},
    {87, 164, 60, 95.0971284, -62.778271, 65.8087973},
    {41, 178, 213, 104.756109, -33.781301, -40.1374547},
    {24, 244, 29, 129.542361, -118.551425, 112.16917},
    {118, 202, 165, 116.298251, -49.2308511, 15.3112894},
    {237, 222, 230, 137.314018, 9.42547143, -2.9819916},
    {44, 254, 176, 136.361996, -95.1104274, 34.6309794},
    {148, 251, 2, 136.864893, -87.3002234, 124.181948},
    {26, 136, 160, 82.8604849, -29.7837477, -30.5457059},
    {119, 215, 165, 121.870021, -57.4525979, 23.1794892},
    {227, 234, 117, 137.649983, -26.4346636, 80.2643782},
    {208, 162, 231, 112.782048, 42.3794215, -40.96513},
    {229, 123, 57, 97.8662623, 52.569744, 76.2056136},
    {72, 250, 184, 135.440838, -86.1453524, 27.5240611},
};
// sRGB bytes; CIELUV.
const Case kCIELUVOfSRGB[] = {
    {0, 0, 0, 0, -0, -0},
    {255, 255, 255, 152.029862, 0.0241236013, 0.0020074496},
    {255, 0, 0, 84.2854053, 277.202415, 59.7867376},
    {0, 255, 0, 134.266619, -127.122681, 164.391028},
    {0, 0, 255, 53.969068, -15.7025614, -217.781942},
    {255, 255, 0, 147.884305, 11.7542092, 162.609814},
    {0, 255, 255, 139.162151, -107.617483, -23.2144433},
    {255, 0, 255, 94.5518308, 131.803426, -170.392974},
    {128, 128, 128, 84.7962084, 0.0134551851, 0.00111967552},
    {200, 100, 50, 84.8548535, 126.767501, 63.1303556},
    {255, 0, 1, 84.2888512, 277.110786, 59.6527173},
    {1, 0, 0, 0.177159605, 0.582652123, 0.125665823},
    {10, 10, 10, 8.32870011, 0.0013215709, 0.000109974748},
    {11, 12, 13, 9.82746461, -0.606850748, -0.920354266},
    {254, 255, 255, 151.923843, -0.823833934, -0.180882369},
    {64, 32, 200, 50.8364353, -4.30252667, -172.373826},
    {178, 131, 233, 98.4268326, 24.9744391, -119.415621},
    {87, 164, 60, 95.0971284, -58.2415091, 93.4159054},
    {41, 178, 213, 104.756109, -70.8618524, -62.9332697},
    {24, 244, 29, 129.542361, -120.480888, 155.09216},
    {118, 202, 165, 116.298251, -60.5383358, 32.3741933},
    {237, 222, 230, 137.314018, 12.4153013, -6.60636515},
    {44, 254, 176, 136.361996, -112.993874, 69.5394084},
    {148, 251, 2, 136.864893, -77.7549467, 161.124292},
    {26, 136, 160, 82.8604849, -57.0929599, -45.4835921},
    {119, 215, 165, 121.870021, -68.1624328, 45.7207212},
    {227, 234, 117, 137.649983, 1.24445881, 112.25525},
    {208, 162, 231, 112.782048, 31.5208123, -76.1522162},
    {229, 123, 57, 97.8662623, 133.539177, 76.2211886},
    {72, 250, 184, 135.440838, -104.563614, 57.7072416},
};
// sRGB bytes; Hunter.
const Case kHunterOfSRGB[] = {
    {0, 0, 0, 0, 0, 0},
    {255, 255, 255, 9.99978516, -0.539450381, 0.552656027},
    {255, 0, 0, 4.61070744, 7.89253292, 2.98136831},
    {0, 255, 0, 8.45677423, -7.25564263, 5.08818369},
    {0, 0, 255, 2.68701505, 7.28495492, -19.0729844},
    {255, 255, 0, 9.63201191, -2.5923111, 5.89449414},
    {0, 255, 255, 8.8733917, -4.70897145, -0.926339754},
    {255, 0, 255, 5.33654129, 10.487119, -7.02761904},
    {128, 128, 128, 4.64597918, -0.250632908, 0.256768356},
    {200, 100, 50, 4.65003444, 2.9726902, 2.53514008},
    {255, 0, 1, 4.61094508, 7.8934147, 2.97784103},
    {1, 0, 0, 0.080327864, 0.137503912, 0.0519414756},
    {10, 10, 10, 0.550920994, -0.0297200925, 0.0304476349},
    {11, 12, 13, 0.602606245, -0.0415264453, -0.0034241173},
    {254, 255, 255, 9.99032262, -0.572372309, 0.540936388},
    {64, 32, 200, 2.50859691, 4.89733971, -11.2709916},
    {178, 131, 233, 5.61956605, 3.24311763, -4.60432477},
    {87, 164, 60, 5.37607372, -3.42743288, 2.78429367},
    {41, 178, 213, 6.09220675, -2.21356969, -2.40291446},
    {24, 244, 29, 8.06111452, -6.81500178, 4.76647624},
    {118, 202, 165, 6.98621781, -3.18944134, 1.23403268},
    {237, 222, 230, 8.71532858, 0.170590889, 0.289055099},
    {44, 254, 176, 8.63427632, -5.95282604, 2.40238543},
    {148, 251, 2, 8.67706002, -5.57839882, 5.24944544},
    {26, 136, 160, 4.51278943, -1.73942758, -1.61316806},
    {119, 215, 165, 7.43217163, -3.7159997, 1.6809463},
    {227, 234, 117, 8.74399181, -2.17867466, 4.21394007},
    {208, 162, 231, 6.70955869, 2.44816009, -2.49436892},
    {229, 123, 57, 5.57832178, 3.07629633, 3.08276391},
    {72, 250, 184, 8.55609252, -5.48347226, 2.04077978},
};
// sRGB bytes; Hunter 1948.
const Case kHunter1948OfSRGB[] = {
    {0, 0, 0, 0, -0, -0},
    {255, 255, 255, 9.99978516, -0.356648871, 0.558762314},
    {255, 0, 0, 4.61070744, 10.1277614, 2.65980776},
    {0, 255, 0, 8.45677423, -8.81052708, 7.44047676},
    {0, 0, 255, 2.68701505, -0.529676466, -5.54922688},
    {255, 255, 0, 9.63201191, 0.187789226, 7.51815919},
    {0, 255, 255, 8.8733917, -6.71893081, -0.998493703},
    {255, 0, 255, 5.33654129, 5.202289, -4.11781622},
    {128, 128, 128, 4.64597918, -0.165701883, 0.259605385},
    {200, 100, 50, 4.65003444, 5.27674971, 2.63634618},
    {255, 0, 1, 4.61094508, 10.1247922, 2.65609135},
    {1, 0, 0, 0.080327864, 0.17644612, 0.0463392395},
    {10, 10, 10, 0.550920994, -0.0196489572, 0.0307840503},
    {11, 12, 13, 0.602606245, -0.053260637, -0.00395587601},
    {254, 255, 255, 9.99032262, -0.404888604, 0.546895778},
    {64, 32, 200, 2.50859691, -0.13567778, -4.3627529},
    {178, 131, 233, 5.61956605, 1.03893314, -3.47294696},
    {87, 164, 60, 5.37607372, -3.52865405, 3.7332129},
    {41, 178, 213, 6.09220675, -3.88730736, -2.30454944},
    {24, 244, 29, 8.06111452, -8.22487659, 6.91854493},
    {118, 202, 165, 6.98621781, -3.68535901, 1.41055084},
    {237, 222, 230, 8.71532858, 0.375415883, 0.283910534},
    {44, 254, 176, 8.63427632, -7.40027516, 2.98681344},
    {148, 251, 2, 8.67706002, -5.38119832, 7.28509558},
    {26, 136, 160, 4.51278943, -2.94621067, -1.56863645},
    {119, 215, 165, 7.43217163, -4.24040891, 1.97163965},
    {227, 234, 117, 8.74399181, -0.356258984, 5.11488819},
    {208, 162, 231, 6.70955869, 1.3667531, -2.14359669},
    {229, 123, 57, 5.57832178, 5.83592003, 3.26505069},
    {72, 250, 184, 8.55609252, -6.77302839, 2.47580105},
};
// XYZ; colorspacious chromaticity x, y.
const Case kChromaticityOfXYZ[] = {
    {0.2, 0.3, 0.4, 0.222222222, 0.333333333, 0.444444444},
    {0.002, 0.002, 0.002, 0.333333333, 0.333333333, 0.333333333},
    {0.1, 0.5, 0.1, 0.142857143, 0.714285714, 0.142857143},
    {0.3, 0.25, 0.2, 0.4, 0.333333333, 0.266666667},
    {0.7, 0.4, 0.9, 0.35, 0.2, 0.45},
};
// XYZ; colorsys HLS (unit) of colorspacious' sRGB.
const Case kHLSOfXYZ[] = {
    {0.15, 0.2, 0.3, 0.517647682, 0.378282745, 0.506829508},
    {0.25, 0.2, 0.1, 0.0403204009, 0.507221804, 0.398112831},
    {0.5, 0.5, 0.2, 0.10630317, 0.644023265, 0.668106504},
    {0.3, 0.2, 0.6, 0.770701543, 0.584143396, 0.527951462},
};
// Hue in 1/256 turns, lightness and saturation in 1/255; colorspacious XYZ of colorsys' sRGB.
const Case kXYZOfHLS[] = {
    {0, 128, 255, 0.41255891, 0.212825219, 0.0196218925},
    {43, 128, 255, 0.762770899, 0.924034487, 0.138429729},
    {128, 64, 128, 0.0690292152, 0.095402105, 0.125740979},
    {170, 200, 255, 0.401157473, 0.340186091, 0.990589869},
    {230, 100, 30, 0.125877502, 0.114176924, 0.142602448},
};
// sRGB bytes; standard CIELAB for the white (0.9505, 1.0, 1.089).
const Case kStandardCIELABOfSRGB[] = {
    {255, 255, 255, 99.9983386, 0.00219313062, -0.00153025086},
    {128, 128, 128, 53.5840168, 0.00131559503, -0.000917952817},
    {255, 0, 0, 53.2313871, 80.1104201, 67.2227127},
    {0, 0, 255, 32.3026979, 79.1892564, -107.85335},
    {1, 0, 0, 0.0582857873, 0.261513166, 0.0921161651},
};
// sRGB bytes; standard CIELUV for the white (0.9505, 1.0, 1.089).
const Case kStandardCIELUVOfSRGB[] = {
    {255, 255, 255, 99.9983386, 0.00221333452, -0.00277196164},
    {128, 128, 128, 53.5840168, 0.00118601324, -0.00148535307},
    {255, 0, 0, 53.2313871, 175.063006, 37.7568021},
    {0, 0, 255, 32.3026979, -9.40303694, -130.352735},
    {1, 0, 0, 0.0582855101, 0.19168459, 0.0413416705},
};

using Conversion = void (*)(float, float, float, float*, float*, float*, unsigned char);

// How a flags byte relates a conversion to a reference table: input i is
// passed as row[i] * in[i], result j is expected as row[3 + j] * out[j] (the
// first one capped at `cap` when that is not 0) within tolerance * out[j].
using Scale = std::array<double, 3>;
struct Scaling {
    unsigned char flags;
    Scale in;
    Scale out;
    double cap;
    const char* why;
};

constexpr Scale kSame = {1, 1, 1};
constexpr Scale kBytes = {255, 255, 255};
constexpr Scale kByteToUnit = {1 / 255.0, 1 / 255.0, 1 / 255.0};
// From hue steps (1/256 turn) and bytes, as the HLS tables give them.
constexpr Scale kStepsToUnit = {1 / 256.0, 1 / 255.0, 1 / 255.0};
constexpr Scale kStepsToPercent = {360 / 256.0, 100 / 255.0, 100 / 255.0};
constexpr Scale kStepsToDegrees = {360 / 256.0, 1 / 255.0, 1 / 255.0};
// To the flags' HLS scales from hue in turns and 0..1.
constexpr Scale kHLSBytes = {256, 255, 255};
constexpr Scale kHLSPercent = {360, 100, 100};
constexpr Scale kHLSDegrees = {360, 1, 1};

struct Result {
    float v[3];
};

Result Convert(Conversion f, double a, double b, double c, unsigned char flags) {
    Result r{};
    f(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), &r.v[0], &r.v[1], &r.v[2], flags);
    return r;
}

template <size_t N>
void ExpectTable(Conversion f, const Case (&rows)[N], const Scaling& s, double tolerance) {
    for (const Case& row : rows) {
        const Result got = Convert(f, row[0] * s.in[0], row[1] * s.in[1], row[2] * s.in[2], s.flags);
        for (int j = 0; j < 3; ++j) {
            double want = row[3 + j] * s.out[j];
            if (j == 0 && s.cap != 0) want = std::min(want, s.cap);
            EXPECT_NEAR(got.v[j], want, tolerance * s.out[j])
                << s.why << ": flags 0x" << std::hex << int(s.flags) << std::dec << ", input (" << row[0] << ", "
                << row[1] << ", " << row[2] << "), result " << j;
        }
    }
}

template <size_t N, size_t M>
void ExpectTable(Conversion f, const Case (&rows)[N], const Scaling (&scalings)[M], double tolerance) {
    for (const Scaling& s : scalings) ExpectTable(f, rows, s, tolerance);
}

// sRGB inputs as bytes for every function that hands its flags to VT_sRGB2xyz.
constexpr Scaling kSRGBInputs[] = {
    {0x10, kSame, kSame, 0, "value range (the image model's CIELAB)"},
    {0x20, kSame, kSame, 0, "bytes"},
    {0x08, kByteToUnit, kSame, 0, "0..1"},
    {0x00, kByteToUnit, kSame, 0, "no input bit: as given"},
    {0x18, kByteToUnit, kSame, 0, "0x08 before 0x10"},
    {0x30, kSame, kSame, 0, "0x10 before 0x20"},
    {0x27, kSame, kSame, 0, "output bits are not read"},
};

TEST(VarneltConversions, RGB2HLSMatchesColorsys) {
    const Scaling scalings[] = {
        {0x24, kSame, kHLSBytes, 255, "image model: all on 0..255, hue capped at 255"},
        {0x12, kSame, kHLSPercent, 0, "edge detector: degrees and percent"},
        {0x21, kSame, kSame, 0, "hue a fraction of a turn"},
        {0x20, kSame, kHLSDegrees, 0, "no output bit: degrees and 0..1"},
        {0x00, kByteToUnit, kHLSDegrees, 0, "no input bit: as given"},
        {0x08, kByteToUnit, kHLSDegrees, 0, "0x08 is not read"},
        {0x28, kSame, kHLSDegrees, 0, "0x08 is not read, so 0x20 applies"},
        {0x37, kSame, kSame, 0, "0x10 and 0x01 win"},
        {0x16, kSame, kHLSPercent, 0, "0x02 before 0x04"},
    };
    ExpectTable(VT_RGB2HLS, kHLSOfRGB, scalings, 1e-6);
}

TEST(VarneltConversions, HLS2RGBMatchesColorsys) {
    const Scaling scalings[] = {
        {0x24, kSame, kBytes, 0, "image model: all on 0..255"},
        {0x20, kSame, kSame, 0, "no output bit: 0..1"},
        {0x08, kStepsToUnit, kSame, 0, "hue a fraction of a turn"},
        {0x10, kStepsToPercent, kSame, 0, "degrees and percent"},
        {0x00, kStepsToDegrees, kSame, 0, "no input bit: degrees and 0..1"},
        {0x38, kStepsToUnit, kSame, 0, "0x08 before 0x10 and 0x20"},
        {0x30, kStepsToPercent, kSame, 0, "0x10 before 0x20"},
        {0x22, kSame, kBytes, 0, "value range"},
        {0x26, kSame, kBytes, 0, "0x02 before 0x04"},
        {0x21, kSame, kSame, 0, "0x01 is not read"},
    };
    ExpectTable(VT_HLS2RGB, kRGBOfHLS, scalings, 1e-6);
}

TEST(VarneltConversions, SRGBToXYZMatchesColorspacious) {
    ExpectTable(VT_sRGB2xyz, kXYZOfSRGB, kSRGBInputs, 1e-4);
}

TEST(VarneltConversions, XYZToSRGBMatchesColorspacious) {
    const Scaling scalings[] = {
        {0x00, kSame, kSame, 0, "no output bit: 0..1"},
        {0x02, kSame, kBytes, 0, "value range"},
        {0x04, kSame, kBytes, 0, "bytes"},
        {0x06, kSame, kBytes, 0, "0x02 before 0x04"},
        {0x01, kSame, kSame, 0, "0x01 is not read"},
        {0x38, kSame, kSame, 0, "input bits are not read"},
    };
    ExpectTable(VT_xyz2sRGB, kSRGBOfXYZ, scalings, 3e-4);
}

TEST(VarneltConversions, CIELABMatchesColorspaciousForTheWhitePoint) {
    ExpectTable(VT_sRGB2sLab, kCIELABOfSRGB, kSRGBInputs, 0.02);
}

TEST(VarneltConversions, CIELUVMatchesColormathForTheWhitePoint) {
    ExpectTable(VT_sRGB2Luv, kCIELUVOfSRGB, kSRGBInputs, 0.05);
}

TEST(VarneltConversions, HunterLabMatchesTheIlluminantCForm) {
    ExpectTable(VT_sRGB2LaLbL, kHunterOfSRGB, kSRGBInputs, 0.05);
}

TEST(VarneltConversions, Hunter1948MatchesItsFormula) {
    ExpectTable(VT_sRGB2Lab, kHunter1948OfSRGB, kSRGBInputs, 2e-3);
}

TEST(VarneltConversions, ChromaticityMatchesColorspacious) {
    const Scaling scalings[] = {
        {0x00, kSame, kSame, 0, "no flags"},
        {0xFF, kSame, kSame, 0, "flags are not read"},
    };
    ExpectTable(VT_XYZ2xyz, kChromaticityOfXYZ, scalings, 1e-6);
}

TEST(VarneltConversions, XYZToHLSMatchesColorsysOfTheSRGBColour) {
    const Scaling scalings[] = {
        {0x04, kSame, kHLSBytes, 255, "all on 0..255"},
        {0x02, kSame, kHLSPercent, 0, "degrees and percent"},
        {0x01, kSame, kSame, 0, "hue a fraction of a turn"},
        {0x00, kSame, kHLSDegrees, 0, "no output bit: degrees and 0..1"},
        {0x3C, kSame, kHLSBytes, 255, "input bits are not read"},
    };
    ExpectTable(VT_xyz2HLS, kHLSOfXYZ, scalings, 2e-4);
}

TEST(VarneltConversions, HLSToXYZMatchesColorspaciousOfTheSRGBColour) {
    const Scaling scalings[] = {
        {0x20, kSame, kSame, 0, "hue steps and bytes (the hue table)"},
        {0x08, kStepsToUnit, kSame, 0, "all 0..1"},
        {0x10, kStepsToPercent, kSame, 0, "degrees and percent"},
        {0x27, kSame, kSame, 0, "output bits are not read"},
    };
    ExpectTable(VT_HLS2xyz, kXYZOfHLS, scalings, 1e-4);
}

// Values the library publishes to its callers, exact to a few float steps.
TEST(VarneltConversions, PublishedValues) {
    struct Exact {
        Conversion f;
        const char* name;
        float in[3];
        unsigned char flags;
        float out[3];
    };
    const Exact cases[] = {
        {VT_RGB2HLS, "red", {255, 0, 0}, 0x24, {0, 127.5f, 255}},
        {VT_RGB2HLS, "green", {0, 255, 0}, 0x24, {85.333336f, 127.5f, 255}},
        {VT_RGB2HLS, "blue", {0, 0, 255}, 0x24, {170.66667f, 127.5f, 255}},
        {VT_RGB2HLS, "magenta", {255, 0, 255}, 0x24, {213.33333f, 127.5f, 255}},
        {VT_RGB2HLS, "grey", {128, 128, 128}, 0x24, {0, 128, 0}},
        {VT_RGB2HLS, "brown", {200, 100, 50}, 0x24, {14.222222f, 125, 153}},
        {VT_RGB2HLS, "hue 359.76 degrees capped", {255, 0, 1}, 0x24, {255, 127.5f, 255}},
        {VT_RGB2HLS, "brown in degrees and percent", {200, 100, 50}, 0x12, {20, 49.019608f, 60}},
        {VT_RGB2HLS, "red and green share the maximum: red's formula", {255, 255, 0}, 0x12, {60, 50, 100}},
        {VT_RGB2HLS, "green and blue share the maximum: green's formula", {0, 255, 255}, 0x12, {180, 50, 100}},
        {VT_HLS2RGB, "red back", {0, 127.5f, 255}, 0x24, {255, 0, 0}},
        {VT_HLS2RGB, "no saturation: every channel is L", {100, 77, 0}, 0x24, {77, 77, 77}},
        {VT_sRGB2xyz, "white: the row sums", {255, 255, 255}, 0x10, {0.9505f, 1.0f, 1.089f}},
        {VT_sRGB2xyz, "black", {0, 0, 0}, 0x10, {0, 0, 0}},
        {VT_sRGB2sLab, "black: the linear branch", {0, 0, 0}, 0x10, {0, 0, 0}},
        {VT_sRGB2LaLbL, "black", {0, 0, 0}, 0x10, {0, 0, 0}},
        {VT_sRGB2Lab, "black", {0, 0, 0}, 0x10, {0, 0, 0}},
        {VT_RGB2XYZ, "red: the chromaticity of the red primary", {255, 0, 0}, 0x20, {0.64f, 0.33f, 0.03f}},
        {VT_RGB2XYZ, "0x08 is not read, so 0x20 applies", {255, 0, 0}, 0x28, {0.64f, 0.33f, 0.03f}},
        {VT_RGB2XYZ, "blue unscaled", {0, 0, 2}, 0x08, {0.3f, 0.12f, 1.58f}},
        {VT_XYZ2RGB, "the green primary", {0.30f, 0.60f, 0.10f}, 0x04, {0, 255, 0}},
    };
    for (const Exact& c : cases) {
        const Result got = Convert(c.f, c.in[0], c.in[1], c.in[2], c.flags);
        for (int j = 0; j < 3; ++j) {
            // Exact zeros of the formulas come out as tiny residues of the matrices.
            if (c.out[j] == 0 && c.f == VT_XYZ2RGB)
                EXPECT_NEAR(got.v[j], 0, 1e-4) << c.name << ", result " << j;
            else
                EXPECT_FLOAT_EQ(got.v[j], c.out[j]) << c.name << ", result " << j;
        }
    }
}

// Black has no chromaticity and no u', v' (0 / 0); both give zeros rather
// than non-finite values.
TEST(VarneltConversions, BlackHasZeroChromaticityAndZeroUV) {
    for (unsigned char flags : {0x10, 0x20, 0x08, 0x00}) {
        const Result luv = Convert(VT_sRGB2Luv, 0, 0, 0, flags);
        EXPECT_EQ(luv.v[0], 0.0f);
        EXPECT_EQ(luv.v[1], 0.0f);
        EXPECT_EQ(luv.v[2], 0.0f);
    }
    const Result xyz = Convert(VT_XYZ2xyz, 0, 0, 0, 0);
    EXPECT_EQ(xyz.v[0], 0.0f);
    EXPECT_EQ(xyz.v[1], 0.0f);
    EXPECT_EQ(xyz.v[2], 0.0f);
    // The smallest colours next to black are finite and small.
    const Result nearBlack = Convert(VT_sRGB2Luv, 0, 0, 1, 0x10);
    EXPECT_TRUE(std::isfinite(nearBlack.v[1]) && std::isfinite(nearBlack.v[2]));
    EXPECT_LT(std::fabs(nearBlack.v[1]) + std::fabs(nearBlack.v[2]), 1.0f);
}

// Below Y / yw = 0.008856 the lightness is linear in Y with the CIE slope
// (29 / 3)^3 = 903.296 (written 903.3), and it meets the cube-root branch there.
TEST(VarneltConversions, DarkColoursTakeTheLinearLightness) {
    float X, Y, Z;
    VT_sRGB2xyz(3, 1, 0, &X, &Y, &Z, 0x10);
    ASSERT_LT(Y / 0.329, 0.008856);
    const Result lab = Convert(VT_sRGB2sLab, 3, 1, 0, 0x10);
    EXPECT_NEAR(lab.v[0] / (Y / 0.329), 24389.0 / 27, 0.01);
    const Result luv = Convert(VT_sRGB2Luv, 3, 1, 0, 0x10);
    EXPECT_EQ(luv.v[0], lab.v[0]);
    EXPECT_NEAR(903.3 * 0.008856, 116 * std::cbrt(0.008856) - 16, 1e-3);
}

// The transfer function switches at 0.03928 (decoding) and 0.00304 (encoding),
// below the 0.04045 and 0.0031308 of the current sRGB standard: values between
// take the power curve, which lies slightly off the linear one there.
TEST(VarneltConversions, TransferFunctionThresholds) {
    const double decoded = std::pow((0.04 + 0.055) / 1.055, 2.4);
    const Result xyz = Convert(VT_sRGB2xyz, 0.04, 0.04, 0.04, 0x08);
    EXPECT_NEAR(xyz.v[1], decoded, 1e-9);  // the rows of Y sum to 1
    EXPECT_GT(std::fabs(decoded - 0.04 / 12.92), 1e-7);

    const double linear = 0.00305;
    const double encoded = 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    const Result rgb = Convert(VT_xyz2sRGB, 0.9505 * linear, 1.0 * linear, 1.089 * linear, 0x00);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(rgb.v[j], encoded, 1e-7) << "channel " << j;
    EXPECT_GT(std::fabs(encoded - 12.92 * linear), 1e-6);
}

// --- Whole byte inputs, bit for bit ---

// The sRGB decoding as written, step by step, for inputs scaled by / 255
// (the value range and bytes give the same), so that colours of whole
// bytes, which the conversion takes from a table, are checked to the last
// bit.
Result ReferenceSRGBToXYZ(float r, float g, float b) {
    const float m[3][3] = {{0.4124f, 0.3576f, 0.1805f}, {0.2126f, 0.7152f, 0.0722f}, {0.0193f, 0.1192f, 0.9505f}};
    auto decode = [](float v) {
        const double u = v / 255.0;
        return u <= 0.03928 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
    };
    const double c[3] = {decode(r), decode(g), decode(b)};
    Result out{};
    for (int i = 0; i < 3; ++i) out.v[i] = static_cast<float>(m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2]);
    return out;
}

bool SameBits(const Result& a, const Result& b) { return std::memcmp(a.v, b.v, sizeof a.v) == 0; }

TEST(VarneltConversions, WholeByteInputsGiveTheFormulasBits) {
    const int others[] = {0, 1, 37, 128, 254, 255};
    for (int v = 0; v < 256; ++v)
        for (const int o : others) {
            const float colours[3][3] = {{float(v), float(o), float(255 - o)},
                                         {float(o), float(v), float(o / 2)},
                                         {float(255 - o), float(o), float(v)}};
            for (const auto& c : colours)
                for (const unsigned char flags : {0x10, 0x20, 0x30})
                    EXPECT_TRUE(SameBits(Convert(VT_sRGB2xyz, c[0], c[1], c[2], flags),
                                         ReferenceSRGBToXYZ(c[0], c[1], c[2])))
                        << c[0] << " " << c[1] << " " << c[2] << " flags " << int(flags);
        }
    // Inputs between whole bytes and a negative zero keep the formulas too.
    for (const float v : {0.5f, 127.25f, 254.999f, -0.0f})
        EXPECT_TRUE(SameBits(Convert(VT_sRGB2xyz, v, v, v, 0x10), ReferenceSRGBToXYZ(v, v, v))) << v;
}

// RGB to HLS and to XYZ as written, step by step, each stored value
// rounded to single precision and every quotient a division, so that the
// conversions' faster forms (products by reciprocals, a divisor chosen
// without a branch) are checked to the last bit on every flag.
float ReferenceInput(float v, unsigned char flags) {
    if (flags & 0x10) return static_cast<float>((static_cast<double>(v) - 0) / (255 - 0));
    if (flags & 0x20) return static_cast<float>(v / 255.0);
    return v;
}

Result ReferenceRGB2HLS(float R, float G, float B, unsigned char flags) {
    R = ReferenceInput(R, flags);
    G = ReferenceInput(G, flags);
    B = ReferenceInput(B, flags);
    float min = R > B ? B : R, max = R > B ? R : B;
    if (G < min) min = G;
    if (G > max) max = G;
    float l = static_cast<float>((static_cast<double>(max) + min) / 2);
    float s = 0, h = 0;
    if (max != min) {
        const double d = static_cast<double>(max) - min;
        s = static_cast<float>(l <= 0.5 ? d / (static_cast<double>(max) + min) : d / (2.0 - max - min));
        if (R == max)
            h = static_cast<float>((static_cast<double>(G) - B) / d);
        else if (G == max)
            h = static_cast<float>(2 + (static_cast<double>(B) - R) / d);
        else
            h = static_cast<float>(4 + (static_cast<double>(R) - G) / d);
        h = static_cast<float>(h * 60.0);
        if (h < 0) h = static_cast<float>(h + 360.0);
    }
    if (flags & 0x01) {
        h = static_cast<float>(h / 360.0);
    } else if (flags & 0x02) {
        l = static_cast<float>(l * 100.0);
        s = static_cast<float>(s * 100.0);
    } else if (flags & 0x04) {
        h = static_cast<float>(h * 256.0 / 360);
        if (h > 255) h = 255;
        l = static_cast<float>(l * 255.0);
        s = static_cast<float>(s * 255.0);
    }
    return Result{{h, l, s}};
}

Result ReferenceRGB2XYZ(float R, float G, float B, unsigned char flags) {
    const float m[3][3] = {{0.64f, 0.30f, 0.15f}, {0.33f, 0.60f, 0.06f}, {0.03f, 0.10f, 0.79f}};
    const double c[3] = {ReferenceInput(R, flags), ReferenceInput(G, flags), ReferenceInput(B, flags)};
    Result out{};
    for (int i = 0; i < 3; ++i) out.v[i] = static_cast<float>(m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2]);
    return out;
}

TEST(VarneltConversions, RGBToHLSAndXYZGiveTheFormulasBits) {
    std::mt19937 rng(2102);
    std::vector<float> values;
    for (int v = 0; v < 256; ++v) values.push_back(static_cast<float>(v));
    for (const float v : {-0.0f, -1.0f, 256.0f, 1e-40f, 1e30f, -1e30f, 0.5f, 1.0f, 127.5f, 359.99f, 1e-7f})
        values.push_back(v);
    std::uniform_real_distribution<float> bytes(0, 255), unit(0, 1), wide(-600, 600);
    for (int k = 0; k < 400; ++k) {
        values.push_back(bytes(rng));
        values.push_back(unit(rng));
        values.push_back(wide(rng));
    }
    const auto any = [&] { return values[rng() % values.size()]; };
    for (int flags = 0; flags < 0x40; ++flags) {
        for (int k = 0; k < 3000; ++k) {
            const float r = any(), g = any(), b = any();
            const unsigned char f = static_cast<unsigned char>(flags);
            ASSERT_TRUE(SameBits(Convert(VT_RGB2HLS, r, g, b, f), ReferenceRGB2HLS(r, g, b, f)))
                << r << " " << g << " " << b << " flags " << flags;
            ASSERT_TRUE(SameBits(Convert(VT_RGB2XYZ, r, g, b, f), ReferenceRGB2XYZ(r, g, b, f)))
                << r << " " << g << " " << b << " flags " << flags;
        }
    }
}

// Calls f(r, g, b) for every 15th byte value of each channel, 0 and 255 included.
template <typename F>
void ForByteGrid(F f) {
    for (int r = 0; r <= 255; r += 15)
        for (int g = 0; g <= 255; g += 15)
            for (int b = 0; b <= 255; b += 15) f(float(r), float(g), float(b));
}

void ExpectSame(const Result& back, float r, float g, float b, double tolerance, const char* what) {
    EXPECT_NEAR(back.v[0], r, tolerance) << what << " of (" << r << ", " << g << ", " << b << ")";
    EXPECT_NEAR(back.v[1], g, tolerance) << what << " of (" << r << ", " << g << ", " << b << ")";
    EXPECT_NEAR(back.v[2], b, tolerance) << what << " of (" << r << ", " << g << ", " << b << ")";
}

TEST(VarneltConversions, RoundTripsReturnTheColour) {
    ForByteGrid([](float r, float g, float b) {
        Result hls = Convert(VT_RGB2HLS, r, g, b, 0x24);
        ExpectSame(Convert(VT_HLS2RGB, hls.v[0], hls.v[1], hls.v[2], 0x24), r, g, b, 1e-3, "HLS, flags 0x24");

        hls = Convert(VT_RGB2HLS, r, g, b, 0x12);  // degrees and percent back with 0x10
        ExpectSame(Convert(VT_HLS2RGB, hls.v[0], hls.v[1], hls.v[2], 0x14), r, g, b, 1e-3, "HLS, flags 0x12");

        const Result xyz = Convert(VT_sRGB2xyz, r, g, b, 0x10);
        ExpectSame(Convert(VT_xyz2sRGB, xyz.v[0], xyz.v[1], xyz.v[2], 0x02), r, g, b, 1e-3, "sRGB and XYZ");

        const Result hunter = Convert(VT_sRGB2LaLbL, r, g, b, 0x10);
        ExpectSame(Convert(VT_LaLbL2sRGB, hunter.v[0], hunter.v[1], hunter.v[2], 0x02), r, g, b, 1e-3, "Hunter");

        const Result rgbxyz = Convert(VT_RGB2XYZ, r, g, b, 0x20);
        ExpectSame(Convert(VT_XYZ2RGB, rgbxyz.v[0], rgbxyz.v[1], rgbxyz.v[2], 0x04), r, g, b, 1e-3, "RGB and XYZ");

        if (r + g + b > 0) {
            float X, Y, Z;
            const Result xy = Convert(VT_XYZ2xyz, xyz.v[0], xyz.v[1], xyz.v[2], 0);
            VT_xyz2XYZ(xy.v[0], xy.v[1], xy.v[2], xyz.v[1], &X, &Y, &Z, 0);
            const Result back = {{X, Y, Z}};
            ExpectSame(back, xyz.v[0], xyz.v[1], xyz.v[2], 1e-6, "chromaticity and luminance");
        }
    });
}

// The hue table's path: a fully saturated hue at mid lightness to XYZ and
// back. Red may come back a hair below a full turn, which the cap makes 255.
TEST(VarneltConversions, HueStepsSurviveXYZ) {
    for (int hue = 0; hue < 256; ++hue) {
        const Result xyz = Convert(VT_HLS2xyz, hue, 128, 255, 0x20);
        const Result hls = Convert(VT_xyz2HLS, xyz.v[0], xyz.v[1], xyz.v[2], 0x04);
        if (hue != 0 || hls.v[0] != 255) {
            EXPECT_NEAR(hls.v[0], hue, 1e-3) << "hue " << hue;
        }
        EXPECT_NEAR(hls.v[1], 128, 1e-3) << "hue " << hue;
        EXPECT_NEAR(hls.v[2], 255, 1e-3) << "hue " << hue;
    }
}

class VarneltWhitePoint : public ::testing::Test {
protected:
    void SetUp() override { VT_GetWhitePoint(&m_x, &m_y, &m_z); }
    void TearDown() override { VT_SetWhitePoint(m_x, m_y, m_z); }
    float m_x = 0, m_y = 0, m_z = 0;
};

TEST_F(VarneltWhitePoint, StartsAtD65AndTwoValueFormsKeepZ) {
    EXPECT_EQ(m_x, 0.3127f);
    EXPECT_EQ(m_y, 0.3290f);
    EXPECT_EQ(m_z, 0.3583f);

    VT_SetWhitePoint(0.31f, 0.32f);
    float x, y, z;
    VT_GetWhitePoint(&x, &y, &z);
    EXPECT_EQ(x, 0.31f);
    EXPECT_EQ(y, 0.32f);
    EXPECT_EQ(z, 0.3583f);  // the old z

    VT_SetWhitePoint(0.1f, 0.2f, 0.7f);
    VT_GetWhitePoint(&x, &y);
    EXPECT_EQ(x, 0.1f);
    EXPECT_EQ(y, 0.2f);
    VT_GetWhitePoint(&x, &y, &z);
    EXPECT_EQ(z, 0.7f);
}

// With the white point set to the tristimulus values of the sRGB white, the
// library's CIELAB and CIELUV become the standard ones: white has L 100.
TEST_F(VarneltWhitePoint, StandardWhiteGivesStandardCIELABAndCIELUV) {
    VT_SetWhitePoint(0.9505f, 1.0f, 1.089f);
    const Scaling bytes[] = {{0x10, kSame, kSame, 0, "value range, standard white"}};
    ExpectTable(VT_sRGB2sLab, kStandardCIELABOfSRGB, bytes, 0.02);
    ExpectTable(VT_sRGB2Luv, kStandardCIELUVOfSRGB, bytes, 0.02);
    const Result white = Convert(VT_sRGB2sLab, 255, 255, 255, 0x10);
    EXPECT_FLOAT_EQ(white.v[0], 100);
    EXPECT_NEAR(white.v[1], 0, 1e-4);
    EXPECT_NEAR(white.v[2], 0, 1e-4);
}

// A thread attach sets the matrices again and keeps a white point the client
// has set; every reason reports success.
TEST_F(VarneltWhitePoint, ThreadAttachKeepsTheWhitePoint) {
    HMODULE varnelt = GetModuleHandleW(L"Varnelt");
    ASSERT_NE(varnelt, nullptr);
    VT_SetWhitePoint(0.33f, 0.34f, 0.33f);
    const Result before = Convert(VT_sRGB2sLab, 200, 100, 50, 0x10);
    for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_ATTACH})
        EXPECT_EQ(CallDllEntry(varnelt, reason), TRUE) << "reason " << reason;
    float x, y, z;
    VT_GetWhitePoint(&x, &y, &z);
    EXPECT_EQ(x, 0.33f);
    EXPECT_EQ(y, 0.34f);
    EXPECT_EQ(z, 0.33f);
    const Result after = Convert(VT_sRGB2sLab, 200, 100, 50, 0x10);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(after.v[j], before.v[j]);
    // The attach built the locus angles and the hue table about this white
    // point: build them again about the initial one for the tests that follow.
    VT_SetWhitePoint(m_x, m_y, m_z);
    EXPECT_EQ(CallDllEntry(varnelt, DLL_THREAD_ATTACH), TRUE);
}

}  // namespace

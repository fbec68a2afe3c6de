// The symbolic engine's early give-up, on the layers measured on the stories
// it must finish (the hand-written ones, 100 switches, the mix at 600
// events) and on those whose layers do not compress (the mix at 1,000 and
// 10,000 events, the classic shape at 1,000): each layer's nodes and the
// seconds its building took, as a release build measured them.
#include "explore/symbolic_outlook.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

namespace plotweave::explore::symbolic {
namespace {

using Layers = std::vector<LayerCost>;

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
constexpr std::uint64_t kNodes = 16'000'000;  // the engine's default node limit

// The first layer at which the layers up to it are judged beyond reach,
// with `share` seconds for the whole search (negative: no time limit) and
// the time of each layer `slower` times what was measured; kNever if none.
std::size_t first_beyond(const Layers& measured, std::uint64_t max_nodes, double share,
                         double slower = 1) {
  Layers layers;
  double spent = 0;
  for (std::size_t k = 0; k < measured.size(); ++k) {
    layers.push_back({measured[k].nodes, measured[k].seconds * slower});
    spent += layers.back().seconds;
    std::optional<double> left;
    if (share >= 0) left = share - spent;
    if (beyond_reach(layers, max_nodes, left)) return k;
  }
  return kNever;
}

const Layers kCastaway = {
    {40, 0},        {80, 0},        {125, 0},       {215, 0},       {397, 0},       {643, 0.001},
    {979, 0},       {1453, 0.001},  {2105, 0.002},  {2903, 0.004},  {3964, 0.006},  {5318, 0.009},
    {7044, 0.013},  {9140, 0.018},  {11595, 0.027}, {14536, 0.039}, {17963, 0.052}, {21769, 0.06},
    {25919, 0.082}, {30311, 0.108}, {34742, 0.128}, {39143, 0.15},  {43311, 0.183}, {47070, 0.2},
    {50325, 0.332}, {52707, 0.347}, {54136, 0.413}, {54469, 0.392}, {53592, 0.414}, {51440, 0.428},
    {48139, 0.377}, {43952, 0.369}, {38784, 0.314}, {33169, 0.245}, {27466, 0.218}, {21875, 0.161},
    {16675, 0.12},  {12140, 0.088}, {8313, 0.049},  {5306, 0.02},   {2962, 0.006},  {1503, 0.002},
    {700, 0.001},   {210, 0.001}};
const Layers kCourt = {
    {39, 0},        {75, 0},        {108, 0.001},   {175, 0},       {301, 0},       {415, 0},
    {600, 0},       {777, 0.001},   {1060, 0},      {1429, 0.001},  {1835, 0.001},  {2355, 0.001},
    {2977, 0.002},  {3731, 0.003},  {4707, 0.003},  {5806, 0.005},  {7187, 0.006},  {8810, 0.009},
    {10605, 0.011}, {12729, 0.014}, {15068, 0.024}, {17490, 0.035}, {20037, 0.03},  {22576, 0.045},
    {25252, 0.043}, {27834, 0.079}, {30384, 0.083}, {32846, 0.079}, {35001, 0.099}, {36806, 0.116},
    {38296, 0.136}, {39557, 0.175}, {40429, 0.19},  {40813, 0.178}, {40834, 0.184}, {40459, 0.188},
    {39561, 0.198}, {38251, 0.194}, {36330, 0.23},  {33789, 0.164}, {30687, 0.142}, {27354, 0.126},
    {23981, 0.089}, {20396, 0.053}, {16671, 0.073}, {13138, 0.034}, {9920, 0.016},  {6978, 0.01},
    {4560, 0.006},  {2784, 0.003},  {1526, 0.002},  {824, 0.001},   {444, 0},       {218, 0},
    {87, 0.001}};
const Layers kHeist = {
    {42, 0},        {81, 0},        {144, 0},       {221, 0},       {307, 0},       {413, 0.001},
    {582, 0},       {840, 0.008},   {1200, 0.001},  {1735, 0.002},  {2432, 0.006},  {3325, 0.003},
    {4322, 0.013},  {5430, 0.015},  {6656, 0.018},  {7979, 0.021},  {9427, 0.033},  {10940, 0.041},
    {12521, 0.052}, {14062, 0.067}, {15440, 0.043}, {16641, 0.037}, {17635, 0.035}, {18399, 0.038},
    {18873, 0.04},  {18920, 0.049}, {18571, 0.073}, {17804, 0.041}, {16803, 0.035}, {15625, 0.03},
    {14307, 0.029}, {12812, 0.026}, {11161, 0.023}, {9392, 0.021},  {7639, 0.016},  {6003, 0.009},
    {4549, 0.005},  {3335, 0.002},  {2376, 0.002},  {1598, 0.001},  {981, 0},       {617, 0},
    {357, 0},       {179, 0.001},   {99, 0},        {46, 0}};
const Layers kManor = {
    {37, 0},        {66, 0},        {184, 0},       {363, 0.001},   {571, 0},       {869, 0},
    {1275, 0},      {1729, 0.001},  {2324, 0.001},  {2992, 0.001},  {3690, 0.006},  {4473, 0.005},
    {5328, 0.005},  {6294, 0.005},  {7374, 0.01},   {8588, 0.006},  {9902, 0.018},  {11336, 0.042},
    {12858, 0.042}, {14338, 0.038}, {15763, 0.02},  {17107, 0.015}, {18251, 0.022}, {19143, 0.022},
    {19801, 0.021}, {20149, 0.021}, {20218, 0.02},  {19933, 0.019}, {19327, 0.023}, {18391, 0.021},
    {17167, 0.017}, {15654, 0.014}, {13926, 0.013}, {12053, 0.01},  {10064, 0.007}, {8107, 0.01},
    {6257, 0.004},  {4567, 0.002},  {3082, 0.001},  {1915, 0},      {1062, 0},      {505, 0.001},
    {203, 0},       {89, 0},        {41, 0}};
const Layers kStation = {
    {42, 0},        {74, 0},        {130, 0},       {223, 0.001},   {371, 0},       {591, 0.001},
    {843, 0.001},   {1195, 0.002},  {1612, 0.004},  {2155, 0.005},  {2842, 0.008},  {3661, 0.008},
    {4598, 0.013},  {5583, 0.014},  {6684, 0.019},  {7883, 0.024},  {9115, 0.031},  {10338, 0.041},
    {11556, 0.039}, {12709, 0.045}, {13764, 0.053}, {14676, 0.06},  {15414, 0.068}, {15941, 0.073},
    {16216, 0.077}, {16329, 0.079}, {16233, 0.079}, {15959, 0.08},  {15480, 0.078}, {14856, 0.078},
    {14117, 0.074}, {13252, 0.069}, {12257, 0.078}, {11181, 0.054}, {10085, 0.052}, {8999, 0.047},
    {7901, 0.036},  {6807, 0.032},  {5763, 0.029},  {4766, 0.021},  {3910, 0.016},  {3144, 0.012},
    {2483, 0.006},  {1895, 0.003},  {1418, 0.001},  {993, 0.001},   {639, 0.001},   {396, 0},
    {210, 0.001},   {88, 0}};
// The mix at 600 events: the largest layers of any story that finishes.
const Layers kMix600 = {
    {44, 0},        {102, 0},       {190, 0},       {349, 0},       {557, 0.001},   {836, 0},
    {1257, 0.002},  {1754, 0.002},  {2443, 0.004},  {3376, 0.006},  {4561, 0.008},  {6121, 0.013},
    {7949, 0.018},  {10059, 0.024}, {12378, 0.034}, {14928, 0.041}, {17770, 0.045}, {20821, 0.055},
    {23934, 0.073}, {27030, 0.071}, {30119, 0.082}, {33165, 0.093}, {36049, 0.105}, {38723, 0.118},
    {40936, 0.114}, {42670, 0.143}, {43826, 0.132}, {44251, 0.182}, {44134, 0.125}, {43562, 0.131},
    {42551, 0.13},  {41168, 0.119}, {39295, 0.112}, {37099, 0.107}, {34661, 0.094}, {31940, 0.089},
    {29299, 0.075}, {27025, 0.073}, {24876, 0.063}, {22789, 0.059}, {20820, 0.054}, {18720, 0.051},
    {16602, 0.04},  {14592, 0.036}, {12720, 0.027}, {10935, 0.018}, {9288, 0.01},   {7724, 0.007},
    {6340, 0.004},  {5209, 0.004},  {4251, 0.003},  {3457, 0.002},  {2831, 0.002},  {2398, 0.001},
    {2030, 0.001},  {1703, 0.001},  {1353, 0.001},  {1030, 0},      {772, 0.001},   {565, 0},
    {407, 0},       {277, 0},       {208, 0},       {141, 0},       {92, 0},        {44, 0}};
// 100 switches: each layer k holds the states with k switches on, about
// k (100 - k) nodes; the time of each layer about the same.
Layers switches() {
  Layers layers;
  for (std::uint64_t k = 0; k <= 100; ++k) layers.push_back({100 + k * (100 - k), 0.015});
  layers[0].seconds = 0;
  return layers;
}

const Layers kMix1000 = {{62, 0},         {135, 0},       {289, 0},       {524, 0.001},
                         {985, 0.002},    {1803, 0.005},  {3344, 0.009},  {6241, 0.019},
                         {11814, 0.052},  {22880, 0.1},   {44299, 0.256}, {85788, 1.001},
                         {166345, 2.575}, {321532, 5.966}};
// The mix at 700 events, which does not finish in a minute: slower growth,
// slowing slowly, and the time per node growing with the states reached.
const Layers kMix700 = {
    {47, 0},         {119, 0},        {263, 0.001},    {548, 0},        {1000, 0},
    {1860, 0.002},   {3321, 0.003},   {5705, 0.007},   {9164, 0.012},   {13845, 0.025},
    {20274, 0.038},  {28516, 0.057},  {39182, 0.09},   {52335, 0.11},   {68186, 0.152},
    {86153, 0.192},  {106055, 0.448}, {127706, 0.674}, {151553, 0.882}, {178365, 0.905},
    {207742, 1.565}, {239476, 1.854}, {272845, 2.221}, {307106, 2.552}, {341178, 3.064},
    {374916, 3.906}, {408161, 4.237}, {441079, 4.909}, {473046, 5.185}, {504458, 6.051},
    {536313, 6.417}, {568088, 7.098}, {599890, 6.933}};
const Layers kMix10000 = {{483, 0}, {2692, 0.007}, {19457, 0.086}, {156816, 0.768}};
const Layers kClassic1000 = {{48, 0},        {102, 0},       {298, 0.001},   {841, 0.001},
                             {2590, 0.006},  {8021, 0.02},   {25064, 0.081}, {74422, 0.268},
                             {206718, 1.18}, {536252, 8.532}};

TEST(SymbolicOutlook, StoriesThatFinishAreNeverJudgedBeyondReach) {
  struct Case {
    const char* story;
    Layers layers;
  };
  const Case cases[] = {{"castaway", kCastaway},
                        {"court", kCourt},
                        {"heist", kHeist},
                        {"manor", kManor},
                        {"station", kStation},
                        {"switches", switches()},
                        {"mix of 600 events", kMix600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    // With no time limit, with the 20 s that auto gives the engine by
    // default, and on a machine three times slower.
    EXPECT_EQ(first_beyond(c.layers, kNodes, -1), kNever);
    EXPECT_EQ(first_beyond(c.layers, kNodes, 20), kNever);
    EXPECT_EQ(first_beyond(c.layers, kNodes, 20, 3), kNever);
    // With each layer's time off by up to twice either way, as on a busy
    // machine, and twice as slow in all.
    Layers jittered = c.layers;
    std::uint64_t seed = 12345;
    for (LayerCost& layer : jittered) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      layer.seconds *= 0.5 + 1.5 * static_cast<double>(seed >> 11) / 9007199254740992.0;
    }
    EXPECT_EQ(first_beyond(jittered, kNodes, 20, 2), kNever);
  }
}

TEST(SymbolicOutlook, LayersThatDoNotCompressAreJudgedEarly) {
  struct Case {
    const char* story;
    Layers layers;
    std::size_t by_nodes;  // the first layer judged with no time limit
  };
  const Case cases[] = {{"mix of 1,000 events", kMix1000, 9},
                        {"mix of 10,000 events", kMix10000, 2},
                        {"classic shape of 1,000 events", kClassic1000, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    // The node limit alone decides, whatever the time of each layer.
    EXPECT_EQ(first_beyond(c.layers, kNodes, -1), c.by_nodes);
    EXPECT_EQ(first_beyond(c.layers, kNodes, -1, 100), c.by_nodes);
    EXPECT_EQ(first_beyond(c.layers, kNodes, 20), c.by_nodes);
  }
  // Where the nodes would fit, the time decides: the 20 s share runs out
  // in the projection long before the layers in fact would stop growing.
  EXPECT_EQ(first_beyond(kMix700, kNodes, -1), kNever);
  EXPECT_EQ(first_beyond(kMix700, kNodes, 20), 21U);
}

TEST(SymbolicOutlook, JudgesOnlyLargeLayersThatStillGrow) {
  // Doubling every layer, from the size at which layers are judged.
  Layers doubling;
  for (std::uint64_t nodes = 1024; nodes <= 16 * kJudgedLayerNodes; nodes *= 2) {
    doubling.push_back({nodes, 0.01});
  }
  const std::size_t judged = 4;  // the first layer of kJudgedLayerNodes nodes
  ASSERT_EQ(doubling[judged].nodes, kJudgedLayerNodes);
  struct Case {
    const char* what;
    Layers layers;
    std::size_t expected;
  };
  Layers dip = doubling;
  // One layer that did not grow: judged once it has left the newest three,
  // and the growth before it no longer makes the growth seem to slow.
  dip[judged - 1].nodes = dip[judged - 2].nodes;
  Layers peaked = doubling;
  peaked.push_back({peaked.back().nodes, 0.01});  // a plateau: growth stopped
  Layers small;
  for (std::uint64_t nodes = 2; nodes < kJudgedLayerNodes; nodes *= 2) small.push_back({nodes, 0});
  const Case cases[] = {
      {"doubling", doubling, judged},
      {"doubling but for one layer", dip, judged + 3},
      {"below the size judged", small, kNever},
      {"too few layers", Layers{{kJudgedLayerNodes, 0}, {4 * kJudgedLayerNodes, 0}}, kNever},
      {"the start alone", Layers{{kJudgedLayerNodes, 0}}, kNever},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(first_beyond(c.layers, kNodes, -1), c.expected);
  }
  EXPECT_FALSE(beyond_reach(std::span(peaked), kNodes, std::nullopt));
  // Without a limit on the nodes or the time, the same rise is within it.
  EXPECT_EQ(first_beyond(doubling, std::numeric_limits<std::uint64_t>::max(), -1), kNever);
  // Shrinking after the peak: never.
  Layers falling = doubling;
  falling.push_back({falling.back().nodes / 2, 0.01});
  EXPECT_FALSE(beyond_reach(falling, kNodes, std::nullopt));
}

TEST(SymbolicOutlook, TheTimeLeftDecidesWhereTheNodesWouldFit) {
  // Growing by a factor that slows by a tenth a layer, to 1.1: no rise to
  // come, the 55,760 nodes so far and a quarter of them for the fall.
  const Layers layers = {{10000, 0}, {13000, 1}, {15600, 1}, {17160, 1}};
  EXPECT_FALSE(beyond_reach(layers, kNodes, std::nullopt));
  // The time: the fall's, a quarter of the 3 s spent.
  EXPECT_FALSE(beyond_reach(layers, kNodes, 0.8));
  EXPECT_TRUE(beyond_reach(layers, kNodes, 0.7));
  // The nodes alone: a limit below the nodes so far and their fall.
  EXPECT_TRUE(beyond_reach(layers, 69000, std::nullopt));
  EXPECT_FALSE(beyond_reach(layers, 70000, std::nullopt));
}

}  // namespace
}  // namespace plotweave::explore::symbolic

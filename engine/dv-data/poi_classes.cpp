#include "dv-data/poi_classes.hpp"

#include <algorithm>

namespace dv::data {

namespace {

struct KindRow {
    std::string_view name;
    KindSpec spec;
};

#define DV_SPEC(brk, first, loss, dmg, draw, cat, snd) \
    KindSpec { brk, first, loss, dmg, draw, static_cast<KindCategory>(cat), snd }

constexpr std::array<KindRow, 54> kKinds = {{
    {"shelter", DV_SPEC(7.5f, 3.5f, 0.28f, 0.025f, 230.0f, 5, 0)},
    {"stop-pole", DV_SPEC(4.0f, 0.0f, 0.06f, 0.004f, 120.0f, 0, 1)},
    {"fence-wood", DV_SPEC(3.0f, 0.0f, 0.06f, 0.004f, 130.0f, 1, 2)},
    {"fence-mesh", DV_SPEC(4.0f, 0.0f, 0.06f, 0.005f, 130.0f, 1, 1)},
    {"wall", DV_SPEC(9.0f, 0.0f, 0.35f, 0.04f, 140.0f, 1, 2)},
    {"hedge", DV_SPEC(2.0f, 0.0f, 0.03f, 0.001f, 150.0f, 4, 2)},
    {"gate", DV_SPEC(5.0f, 0.0f, 0.08f, 0.01f, 130.0f, 1, 1)},
    {"chain", DV_SPEC(3.0f, 0.0f, 0.04f, 0.003f, 110.0f, 1, 3)},
    {"kerb", DV_SPEC(5.0f, 0.0f, 0.025f, 0.002f, 90.0f, 4, 3)},
    {"block", DV_SPEC(12.0f, 0.0f, 0.5f, 0.06f, 120.0f, 4, 2)},
    {"bollard-steel", DV_SPEC(9.0f, 0.0f, 0.25f, 0.025f, 110.0f, 0, 1)},
    {"bollard-concrete", DV_SPEC(10.0f, 0.0f, 0.3f, 0.03f, 110.0f, 0, 2)},
    {"bollard-flex", DV_SPEC(0.4f, 0.0f, 0.005f, 0.0f, 110.0f, 3, 3)},
    {"hectometre", DV_SPEC(1.2f, 0.0f, 0.008f, 0.0005f, 120.0f, 0, 2)},
    {"bench", DV_SPEC(4.0f, 0.0f, 0.08f, 0.005f, 110.0f, 2, 2)},
    {"bin", DV_SPEC(2.5f, 0.0f, 0.035f, 0.002f, 110.0f, 2, 3)},
    {"bicycle-rack", DV_SPEC(4.0f, 0.0f, 0.07f, 0.005f, 100.0f, 2, 1)},
    {"post-box", DV_SPEC(4.0f, 0.0f, 0.06f, 0.005f, 110.0f, 2, 1)},
    {"street-cabinet", DV_SPEC(6.0f, 0.0f, 0.15f, 0.015f, 110.0f, 0, 1)},
    {"street-lamp", DV_SPEC(5.5f, 0.0f, 0.2f, 0.015f, 220.0f, 0, 1)},
    {"swing", DV_SPEC(6.0f, 0.0f, 0.2f, 0.015f, 260.0f, 6, 2)},
    {"slide", DV_SPEC(6.0f, 0.0f, 0.2f, 0.015f, 260.0f, 6, 2)},
    {"climbingframe", DV_SPEC(6.0f, 0.0f, 0.18f, 0.012f, 260.0f, 6, 1)},
    {"sandpit", DV_SPEC(2.0f, 0.0f, 0.03f, 0.002f, 200.0f, 4, 2)},
    {"seesaw", DV_SPEC(3.0f, 0.0f, 0.04f, 0.003f, 200.0f, 2, 3)},
    {"springy", DV_SPEC(3.0f, 0.0f, 0.04f, 0.003f, 200.0f, 3, 3)},
    {"roundabout", DV_SPEC(6.0f, 0.0f, 0.18f, 0.012f, 220.0f, 2, 1)},
    {"basketswing", DV_SPEC(6.0f, 0.0f, 0.2f, 0.015f, 260.0f, 6, 2)},
    {"zipwire", DV_SPEC(6.0f, 0.0f, 0.18f, 0.012f, 260.0f, 6, 1)},
    {"structure", DV_SPEC(6.0f, 0.0f, 0.2f, 0.015f, 260.0f, 6, 2)},
    {"balancebeam", DV_SPEC(3.0f, 0.0f, 0.04f, 0.003f, 200.0f, 2, 3)},
    {"surface-sand", DV_SPEC(1e9f, 0.0f, 0.0f, 0.0f, 200.0f, 7, 2)},
    {"surface-rubber", DV_SPEC(1e9f, 0.0f, 0.0f, 0.0f, 200.0f, 7, 2)},
    {"surface-bark", DV_SPEC(1e9f, 0.0f, 0.0f, 0.0f, 200.0f, 7, 2)},
    {"sign", DV_SPEC(4.0f, 0.0f, 0.06f, 0.004f, 170.0f, 0, 1)},
    {"recycling", DV_SPEC(8.0f, 0.0f, 0.3f, 0.03f, 130.0f, 4, 1)},
    {"marker-post", DV_SPEC(0.8f, 0.0f, 0.004f, 0.0002f, 110.0f, 3, 3)},
    {"wind-turbine", DV_SPEC(1e9f, 0.0f, 1.0f, 0.08f, 1650.0f, 0, 1)},
    {"ev-charger", DV_SPEC(6.0f, 0.0f, 0.15f, 0.015f, 110.0f, 0, 1)},
    {"picnic-table", DV_SPEC(4.0f, 0.0f, 0.1f, 0.006f, 110.0f, 2, 2)},
    {"parking-meter", DV_SPEC(5.5f, 0.0f, 0.12f, 0.01f, 110.0f, 0, 1)},
    {"flagpole", DV_SPEC(5.0f, 0.0f, 0.1f, 0.008f, 200.0f, 0, 1)},
    {"traffic-light", DV_SPEC(6.0f, 0.0f, 0.18f, 0.015f, 170.0f, 0, 1)},
    {"memorial", DV_SPEC(14.0f, 0.0f, 0.6f, 0.06f, 140.0f, 4, 2)},
    {"name-sign", DV_SPEC(4.0f, 0.0f, 0.06f, 0.004f, 150.0f, 0, 1)},
    {"windmill", DV_SPEC(1e9f, 0.0f, 1.0f, 0.09f, 2000.0f, 0, 2)},
    {"pylon", DV_SPEC(1e9f, 0.0f, 1.0f, 0.08f, 1650.0f, 0, 1)},
    {"level-crossing", DV_SPEC(3.5f, 0.0f, 0.08f, 0.005f, 200.0f, 0, 1)},
    {"rail-crossing", DV_SPEC(1e9f, 0.0f, 0.0f, 0.0f, 200.0f, 7, 3)},
    {"movable-bridge", DV_SPEC(1e9f, 0.0f, 0.0f, 0.0f, 450.0f, 7, 1)},
    {"goal", DV_SPEC(5.0f, 0.0f, 0.12f, 0.008f, 160.0f, 6, 1)},
    {"floodlight", DV_SPEC(7.0f, 0.0f, 0.3f, 0.02f, 450.0f, 0, 1)},
    {"pitch-lines", DV_SPEC(1e9f, 0.0f, 0.0f, 0.0f, 230.0f, 7, 2)},
    {"power-pole", DV_SPEC(12.0f, 0.0f, 0.35f, 0.03f, 600.0f, 0, 2)},
}};

#undef DV_SPEC

enum K : FurnitureKind {
    kShelter = 0, kStopPole, kFenceWood, kFenceMesh, kWall, kHedge, kGate, kChain, kKerb, kBlock, kBollardSteel,
    kBollardConcrete, kBollardFlex, kHectometre, kBench, kBin, kBicycleRack, kPostBox, kStreetCabinet, kStreetLamp,
    kSwing, kSlide, kClimbingFrame, kSandpit, kSeesaw, kSpringy, kRoundabout, kBasketSwing, kZipwire, kStructure,
    kBalanceBeam, kSurfaceSand, kSurfaceRubber, kSurfaceBark, kSign, kRecycling, kMarkerPost, kWindTurbine,
    kEvCharger, kPicnicTable, kParkingMeter, kFlagpole, kTrafficLight, kMemorial, kNameSign, kWindmill, kPylon,
    kLevelCrossing, kRailCrossing, kMovableBridge, kGoal, kFloodlight, kPitchLines, kPowerPole
};

Footprint one(float cx, float cz, float hx, float hz) {
    Footprint f;
    f.boxes[0] = {cx, cz, hx, hz};
    f.count = 1;
    return f;
}

Footprint two(std::array<float, 4> a, std::array<float, 4> b) {
    Footprint f;
    f.boxes[0] = a;
    f.boxes[1] = b;
    f.count = 2;
    return f;
}

}  // namespace

FurnitureKind poi_kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i].name == name) return static_cast<FurnitureKind>(i);
    return kNoKind;
}

std::string_view furniture_kind_name(FurnitureKind kind) {
    return kind < kKinds.size() ? kKinds[kind].name : std::string_view();
}

KindSpec poi_class_spec(FurnitureKind kind) { return kKinds[std::min<std::size_t>(kind, kKinds.size() - 1)].spec; }

bool poi_class_is_surface(FurnitureKind kind) {
    return kind < kKinds.size() && kKinds[kind].spec.category == KindCategory::Flat;
}

bool poi_class_is_sturdy(FurnitureKind kind) {
    switch (kind) {
        case kFenceWood: case kFenceMesh: case kHedge: case kGate: case kChain: case kKerb: case kSandpit:
            return false;
        default: break;
    }
    if (kind >= kKinds.size() || poi_class_is_surface(kind)) return false;
    return kKinds[kind].spec.speed_loss >= 0.15f;
}

namespace {
Footprint box_for(FurnitureKind kind, float a, float b);
}  // namespace

// A footprint box never turns inside out: a negative half extent (a tiny shelter, a negative
// width from the content) is taken as 0.
Footprint poi_class_box(FurnitureKind kind, float width, float depth) {
    Footprint f = box_for(kind, width, depth);
    for (auto& box : f.boxes) {
        box[2] = std::max(box[2], 0.0f);
        box[3] = std::max(box[3], 0.0f);
    }
    return f;
}

namespace {
Footprint box_for(FurnitureKind kind, float a, float b) {
    auto round_thing = [&](float cap_x, float cap_z) {
        const float h = std::max(a / 2.0f, 0.07f);
        return one(0.0f, 0.0f, std::min(h, cap_x), std::min(h, cap_z));
    };
    auto plain = [&](float cap_x, float cap_z) {
        return one(0.0f, 0.0f, std::min(a / 2.0f, cap_x), std::min(std::max(b / 2.0f, 0.08f), cap_z));
    };
    constexpr float kNoCap = 3.4028235e38f;
    switch (kind) {
        case kStopPole: return round_thing(0.12f, 0.12f);
        case kBollardSteel: return round_thing(0.1f, 0.1f);
        case kBollardConcrete: return round_thing(0.18f, 0.18f);
        case kBollardFlex: return round_thing(0.1f, 0.1f);
        case kHectometre: return round_thing(0.17f, 0.06f);
        case kBin: return round_thing(0.25f, 0.25f);
        case kStreetLamp: return round_thing(0.1f, 0.1f);
        case kSign: return round_thing(0.07f, 0.07f);
        case kMarkerPost: return round_thing(0.07f, 0.07f);
        case kParkingMeter: return round_thing(0.1f, 0.1f);
        case kFlagpole: return round_thing(0.08f, 0.08f);
        case kTrafficLight: return round_thing(0.07f, 0.07f);
        case kNameSign: return round_thing(0.06f, 0.06f);
        case kSpringy: case kFloodlight: return round_thing(kNoCap, kNoCap);
        case kPostBox: return plain(0.28f, 0.21f);
        case kStreetCabinet: return plain(0.47f, 0.25f);
        case kEvCharger: return plain(0.22f, 0.17f);
        case kShelter: return one(0.0f, -0.1f, a / 2.0f - 0.1f, b / 2.0f - 0.1f);
        case kSandpit: case kSeesaw: case kBalanceBeam: return one(0.0f, 0.0f, a / 2.0f, b / 2.0f);
        case kClimbingFrame: return one(0.0f, 0.0f, 0.42f * a, 0.42f * b);
        case kSwing: case kBasketSwing:
            return two({-0.43f * a, 0.0f, 0.16f, 0.46f * b}, {0.43f * a, 0.0f, 0.16f, 0.46f * b});
        case kZipwire: return two({0.0f, -0.46f * b, 1.0f, 0.25f}, {0.0f, 0.46f * b, 1.0f, 0.25f});
        case kLevelCrossing: {
            const float l = std::min(9.0f, std::max(1.0f, a > 1.5f ? a / 2.0f : 3.0f)) + 0.6f;
            return two({-l, 0.0f, 0.12f, 0.12f}, {l, 0.0f, 0.12f, 0.12f});
        }
        case kSlide: return two({0.0f, -0.1f, 0.8f, 0.8f}, {0.0f, 1.9f, 0.4f, 1.3f});
        case kStructure: {
            Footprint f = two({0.0f, 0.0f, 0.75f, 0.75f}, {-1.3f, 0.0f, 0.3f, 0.5f});
            f.boxes[2] = {1.3f, 0.0f, 0.3f, 0.5f};
            f.count = 3;
            return f;
        }
        case kRoundabout: return one(0.0f, 0.0f, 0.9f, 0.9f);
        case kWindTurbine: return one(0.0f, 0.0f, 2.6f, 2.6f);
        case kPowerPole: return one(0.0f, 0.0f, 0.2f, 0.2f);
        case kRailCrossing: case kMovableBridge: case kPitchLines: return Footprint{};
        // Windmills, pylons and goals take their footprints from their models; nobody asks here.
        case kWindmill: case kPylon: case kGoal: return Footprint{};
        default: return plain(kNoCap, kNoCap);
    }
}
}  // namespace

}  // namespace dv::data

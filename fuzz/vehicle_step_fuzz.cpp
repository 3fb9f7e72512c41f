// Hostile driver inputs (non-finite and extreme pedals, steering, nudges and flags) fed tick by
// tick through whole car ticks on a ground tile: nothing crashes, and after every car step (whose
// safety net resets a body the physics step left non-finite) the body state is finite.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/car.hpp"
#include "dv-vehicle/vehicle.hpp"
#include "dv-world/world_query.hpp"
#include "testkit/fake_world.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace dv;

namespace {

// Sand everywhere, so that the sand paths run too.
testkit::FakeWorld sandy_world() {
    testkit::FakeWorld w;
    w.sand_everywhere = true;
    w.sand = world::SandConfig{0.6, 0.2};
    w.kind = 6;
    return w;
}


bool finite(physics::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

double take(const std::uint8_t*& p, const std::uint8_t* end) {
    double d = 0.0;
    if (end - p >= 8) {
        std::memcpy(&d, p, 8);
        p += 8;
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* const kModels[] = {"hatch",  "brommer", "harvester",      "formula",      "van",
                                          "police", "motocross_250", "bicycle", "brommer_manual", "police_motor"};
    physics::PhysicsWorld world;
    std::vector<float> ground = {-200, 0, -200, 200, 0, -200, 200, 0, 200, -200, 0, 200};
    std::vector<std::uint32_t> tris = {0, 3, 2, 0, 2, 1};
    world.register_tile(1, ground, tris, false);
    const testkit::FakeWorld query = sandy_world();
    vehicle::Car car = vehicle::Car::spawn(world, kModels[data[0] % 10], data[0], physics::kTagPlayer, 0, data[0] & 1);
    car.live = 1;
    car.player_driven = (data[0] >> 1) & 1;
    car.vehicle.amphibious = (data[0] >> 2) & 1;
    car.vehicle.has_boost = (data[0] >> 3) & 1;
    car.teleport(world, query, 0, 0, 0, true, 0);
    const std::uint8_t* p = data + 1;
    const std::uint8_t* end = data + size;
    for (int tick = 0; tick < 64 && end - p >= 8; ++tick) {
        const std::uint8_t flags = *p++;
        vehicle::CarInput in;
        in.throttle = take(p, end);
        in.brake = take(p, end);
        in.steer = take(p, end);
        in.buttons[0] = flags & 1;
        in.buttons[1] = (flags >> 1) & 1;
        // The two-wheelers' hop, shift and trick buttons share bits with the hostile extras.
        in.buttons[2] = (flags >> 2) & 1;
        in.buttons[3] = (flags >> 7) & 1;
        in.buttons[4] = (flags >> 6) & 1;
        in.buttons[7] = (flags >> 5) & 1;
        car.vehicle.sink_depth = (flags & 4) ? take(p, end) : 0.0;
        car.vehicle.surface_override = (flags & 8) ? std::optional<std::uint8_t>((flags >> 4) & 3) : std::nullopt;
        car.vehicle.tyre_limp = flags & 64;
        if (flags & 128) car.vehicle.tyres.puncture({true, false, true, false});
        if (flags & 32) car.nudge(world, take(p, end), take(p, end), take(p, end), take(p, end));
        car.step(world, query, {}, double(1.0f / 60.0f), in);
        // The step's safety net: whatever the last physics step left, the body is finite now.
        const physics::BodyPose pose = world.body_pose(car.body.body_id);
        if (!finite(pose.position) || !finite(world.body_velocity(car.body.body_id)) ||
            !finite(world.body_spin(car.body.body_id))) {
            __builtin_trap();
        }
        const vehicle::Vehicle& v = car.vehicle;
        if (!std::isfinite(v.heading) || !std::isfinite(v.steer_state) || !std::isfinite(v.engine_rpm)) {
            __builtin_trap();
        }
        world.step();
        for (const physics::Contact& c : world.take_events()) {
            car.on_contact(world, query, c.point, c.normal, c.speed, std::nullopt);
        }
        car.after_physics(world, query);
    }
    return 0;
}

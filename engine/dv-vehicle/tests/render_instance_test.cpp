// The render record a car fills for the frame in its three drawing styles, the two-wheelers' wheel
// visuals, and the record's own readers.
#include "dv-physics/physics.hpp"
#include "dv-scene/vehicle_instance.hpp"
#include "dv-vehicle/car.hpp"
#include "dv-vehicle/two_wheeler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dv::vehicle {
namespace {

using scene::VehicleInstance;

TEST(VehicleInstanceRecord, GhostShareAndPairedParameters) {
    struct Ghost {
        std::uint32_t id, mode;
        float signal, alpha;
    };
    const Ghost ghosts[] = {{scene::GHOST_ID, 0, 0.0f, 0.42f}, {5, 1, -0.3f, 0.3f}, {5, 1, -2.0f, 1.0f},
                            {5, 1, 0.5f, 0.0f},               {5, 2, -0.3f, 0.0f}, {5, 0, -0.3f, 0.0f}};
    for (const Ghost& g : ghosts) {
        VehicleInstance r;
        r.id = g.id;
        r.signal_mode = g.mode;
        r.signal = g.signal;
        EXPECT_EQ(VehicleInstance::ghost_alpha(r), g.alpha) << g.id << " " << g.signal;
    }

    struct Pair {
        float v;
        bool present;
        float first, second;
    };
    const Pair pairs[] = {{1100.49f, true, 0.0f, 0.0f},    {1000.0f, true, -1.0f, -1.0f}, {1200.98f, true, 1.0f, 1.0f},
                          {999.99f, false, 0.0f, 0.0f},    {1202.0f, false, 0.0f, 0.0f},  {NAN, false, 0.0f, 0.0f},
                          {1150.735f, true, 0.5f, 0.5f}};
    for (const Pair& p : pairs) {
        const scene::PairedParam u = scene::unpack_paired_param(p.v);
        ASSERT_EQ(u.present, p.present) << p.v;
        if (!p.present) continue;
        EXPECT_NEAR(u.first, p.first, 1e-4) << p.v;
        EXPECT_NEAR(u.second, p.second, 1e-3) << p.v;
    }
    // The rider packing reads back through the same code.
    const PackedRider packed = pack_rider_pose(0.2, 0.5, 0.0, 0.5, -0.4, 0.6);
    EXPECT_FLOAT_EQ(packed[2], 1100.49f);
    const scene::PairedParam foot = scene::unpack_paired_param(packed[3]);
    EXPECT_NEAR(foot.first, -0.4, 1e-4);
    EXPECT_NEAR(foot.second, 0.6, 1e-3);
}

struct Drawn {
    physics::PhysicsWorld world;
    Car car;
    explicit Drawn(const char* model) : car(Car::spawn(world, model, {}, 1, 0, 1)) {
        car.body.origin_x = 100.0;
        car.body.origin_z = -50.0;
        car.vehicle.x = 110.0;
        car.vehicle.y = 2.0;
        car.vehicle.z = -40.0;
        car.float_lift = 0.25;
        car.vehicle.contacts = 2;
        car.rotation = {0.0f, 0.3f, 0.0f, std::sqrt(1.0f - 0.09f)};
        car.vehicle.damage = 0.4;
    }
};

TEST(RenderInstance, FourWheeledCar) {
    Drawn d("hatch");
    Car& car = d.car;
    ASSERT_EQ(car.vehicle.wheels.size(), 4u);
    ASSERT_EQ(car.wheel_visuals.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        car.wheel_visuals[i] = {0.3 + 0.01 * double(i), 1.0 + double(i), 0.1, 0.8};
        car.vehicle.wheels[i].on_ground = i % 2;
    }
    car.sway.roll = 0.05;
    car.sway.pitch = -0.02;
    car.sway.heave = 0.03;
    const VehicleInstance r = car.render_instance(7, 12, {0.1f, 0.2f, 0.3f}, 0x41);
    EXPECT_EQ(r.position, (std::array<float, 3>{10.0f, 1.75f, 10.0f}));
    EXPECT_EQ(r.rotation, car.rotation);
    for (std::size_t i = 0; i < 4; ++i) {
        const WheelState& w = car.vehicle.wheels[i];
        EXPECT_EQ(r.wheel_spin[i], float(1.0 + double(i)));
        EXPECT_EQ(r.tyre_inflation[i], 0.8f);
        EXPECT_EQ(r.suspension[i], float(w.rest_length - (0.3 + 0.01 * double(i))));
        EXPECT_EQ(r.wheel_contact[i], i % 2);
    }
    EXPECT_EQ(r.steer, (std::array<float, 2>{0.1f, 0.1f}));
    EXPECT_EQ(r.roll, 0.05f);
    EXPECT_EQ(r.pitch, -0.02f);
    EXPECT_EQ(r.lift, 0.03f);
    EXPECT_EQ(r.articulation, (std::array<float, 4>{}));
    EXPECT_EQ(r.id, 7u);
    EXPECT_EQ(r.model, 12);
    EXPECT_EQ(r.color, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(r.flags, 0x41);
    EXPECT_EQ(r.damage, 0.4f);
    EXPECT_EQ(r.signal_mode, 0u);
    EXPECT_EQ(r.signal, 0.0f);

    // Afloat: the water's roll and pitch, no heave and no wheel on the ground.
    car.vehicle.afloat = true;
    car.water.roll = 0.2;
    car.water.pitch = 0.1;
    const VehicleInstance f = car.render_instance(0, 12, {}, 0);
    EXPECT_EQ(f.roll, 0.2f);
    EXPECT_EQ(f.pitch, 0.1f);
    EXPECT_EQ(f.lift, 0.0f);
    EXPECT_EQ(f.wheel_contact, (std::array<std::uint8_t, 4>{}));

    // Without wheels: neutral wheels and the steer from the steering state.
    car.vehicle.wheels.clear();
    car.vehicle.steer_state = 0.6;
    const VehicleInstance n = car.render_instance(0, 12, {}, 0);
    EXPECT_EQ(n.wheel_spin, (std::array<float, 4>{}));
    EXPECT_EQ(n.tyre_inflation, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(n.steer, (std::array<float, 2>{0.3f, 0.3f}));
}

TEST(RenderInstance, LightTwoWheeler) {
    Drawn d("brommer");
    Car& car = d.car;
    TwoWheelerState& s = *car.two_wheeler;
    s.pose.lean_smooth = 0.3;
    s.pose.pitch_display = 0.1;
    s.pose.hop_height = 0.06;
    s.pose.front_susp = 0.12;
    s.pose.rear_susp = 0.14;
    copy_rider_pose(s, car.vehicle);
    car.sway.heave = 0.02;
    const VehicleInstance r = car.render_instance(0, 3, {}, 0);
    EXPECT_EQ(r.articulation, (std::array<float, 4>{0.3f, 1.0f, 0.12f, 0.14f}));
    EXPECT_EQ(r.roll, 0.3f);
    EXPECT_EQ(r.pitch, 0.1f);
    EXPECT_EQ(r.lift, 0.02f);
    EXPECT_EQ(r.rotation, car.rotation);
    EXPECT_EQ(r.wheel_contact, (std::array<std::uint8_t, 4>{1, 1, 1, 1}));  // all four from the contact count
    car.vehicle.contacts = 0;
    EXPECT_EQ(car.render_instance(0, 3, {}, 0).wheel_contact, (std::array<std::uint8_t, 4>{}));

    // The wheels follow the display struts; the front one turns with the steering.
    ASSERT_EQ(car.vehicle.wheels.size(), 2u);
    ASSERT_EQ(car.wheel_visuals.size(), 2u);
    EXPECT_NE(car.vehicle.wheels[0].steered, car.vehicle.wheels[1].steered);
    car.vehicle.steer_state = 0.5;
    car.vehicle.speed = 6.0;
    ASSERT_EQ(car.wheel_visuals.size(), 2u);
    car.update_wheel_visuals(nullptr);
    for (std::size_t i = 0; i < car.vehicle.wheels.size(); ++i) {
        const WheelState& w = car.vehicle.wheels[i];
        const WheelVisual& e = car.wheel_visuals[i];
        EXPECT_DOUBLE_EQ(e.offset, w.rest_length - (w.steered ? 0.12 : 0.14));
        EXPECT_DOUBLE_EQ(e.steer, w.steered ? 0.31 : 0.0);
        EXPECT_EQ(e.squash, 1.0);
        EXPECT_DOUBLE_EQ(e.spin, 0.1 / w.radius);
    }
}

TEST(RenderInstance, MotocrossPose) {
    Drawn d("motocross_250");
    Car& car = d.car;
    car.vehicle.heading = 0.5;
    TwoWheelerState& s = *car.two_wheeler;
    s.pose.body_pitch = 0.2;
    s.pose.body_roll = -0.1;
    s.pose.body_lift = 0.05;
    s.pose.body_shift = 0.1;
    s.pose.front_sag = 0.1;
    s.pose.rear_sag = 0.2;
    s.pose.stand = 0.7;
    s.pose.tuck = 0.0;
    s.pose.crouch = 0.5;
    s.pose.fork_angle = 0.15;
    s.pose.wheel_speed = 12.0;
    copy_rider_pose(s, car.vehicle);
    const VehicleInstance r = car.render_instance(0, 4, {}, 0);
    EXPECT_EQ(r.rotation, two_wheeler_body_rotation(0.5, s.pose));
    EXPECT_EQ(r.position[0], float(10.0) + float(std::sin(0.5) * 0.1));
    EXPECT_EQ(r.position[1], float(2.0 - 0.25) + float(0.05));
    EXPECT_EQ(r.position[2], float(10.0) + float(std::cos(0.5) * 0.1));
    EXPECT_EQ(r.articulation, pack_rider_pose(0.0, 0.7, 0.0, 0.5, 0.0, 0.0));
    EXPECT_FLOAT_EQ(r.articulation[2], 1100.49f);
    EXPECT_EQ(r.roll, 0.0f);
    EXPECT_EQ(r.pitch, 0.0f);
    EXPECT_EQ(r.lift, float(-0.11));  // the mean sag 0.15 is capped at 0.11
    s.pose.front_sag = s.pose.rear_sag = 0.04;
    copy_rider_pose(s, car.vehicle);
    EXPECT_EQ(car.render_instance(0, 4, {}, 0).lift, float(-0.04));

    car.vehicle.speed = 6.0;
    ASSERT_EQ(car.wheel_visuals.size(), 2u);
    car.update_wheel_visuals(nullptr);
    for (std::size_t i = 0; i < car.vehicle.wheels.size(); ++i) {
        const WheelState& w = car.vehicle.wheels[i];
        const WheelVisual& e = car.wheel_visuals[i];
        EXPECT_DOUBLE_EQ(e.offset, w.radius + (w.steered ? 0.04 : 0.04));
        EXPECT_EQ(e.steer, w.steered ? 0.15 : 0.0);
        // The rear wheel turns at the driven wheel's speed, the front at the road speed.
        EXPECT_DOUBLE_EQ(e.spin, ((w.steered ? 6.0 : 12.0) / 60.0) / w.radius);
    }
}

}  // namespace
}  // namespace dv::vehicle

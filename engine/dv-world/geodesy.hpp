#pragma once
// The Dutch national grid (RD, Amersfoort / RD New) and WGS84: the oblique stereographic
// projection on the Bessel ellipsoid, with a fitted polynomial for the datum shift. World x is RD
// easting − 155000 and world z is 463000 − northing, so z grows southward.
#include "dv-data/typed_map.hpp"

#include <utility>

namespace dv::world {

// (lat, lon) in degrees from RD metres.
std::pair<double, double> rd_to_wgs84(double x_rd, double y_rd);
// RD metres (X, Y) from WGS84 degrees.
std::pair<double, double> wgs84_to_rd(double lat, double lon);
std::pair<double, double> world_to_wgs84(double x, double z);
std::pair<double, double> wgs84_to_world(double lat, double lon);

// The map's latitude and longitude of a world point: the national grid for Dutch regions, an
// equirectangular approximation around the map's origin otherwise.
std::pair<double, double> map_to_lat_lon(const data::MapData& map, double x, double z);

// Whether the point lies in the fixed stretch of water that counts as part of every map.
bool in_fixed_region_polygon(const data::MapData& map, double x, double z);

}  // namespace dv::world

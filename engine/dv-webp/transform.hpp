#pragma once
// The four inverse transforms, applied to one row at a time on its way from the pixel decoder to
// the caller: no stage holds more than the row before.
#include "dv-webp/bits.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace dv::webp {

// Pixels travel as 32-bit words holding the bytes red, green, blue, alpha in memory order.
using Pixel = std::uint32_t;

// Where finished rows go. An error answer stops the decode and becomes its result.
class RowSink {
public:
    virtual Expected<void> take_row(std::span<const Pixel> row) = 0;

protected:
    ~RowSink() = default;
};

struct Vp8lTransform {
    enum Type : std::uint8_t { Predictor = 0, Color = 1, SubtractGreen = 2, ColorIndexing = 3 };
    Type type = SubtractGreen;
    std::uint8_t bits = 0;         // block bits, or width bits of colour indexing
    std::uint16_t colors = 0;      // colour indexing only
    std::vector<Pixel> data;       // predictor modes, colour elements or the palette
    // Set by prepare_transform.
    std::uint32_t width = 0;       // the width the transform works at
    std::uint32_t out_width = 0;   // colour indexing: the unpacked width
    std::vector<Pixel> previous;   // predictor: the row above
    std::vector<Pixel> current;    // predictor: the row being made, then swapped with the one above
};

void prepare_transform(Vp8lTransform& t, std::uint32_t width);

struct TransformPipeline final : RowSink {
    std::vector<Vp8lTransform> transforms;  // in application order
    std::vector<Pixel> work;
    std::vector<Pixel> spare;
    std::uint64_t y = 0;
    RowSink* next = nullptr;

    Expected<void> take_row(std::span<const Pixel> row) override;
};

TransformPipeline new_transform_pipeline(std::vector<Vp8lTransform> transforms, std::uint32_t image_width,
                                         RowSink& next);

}  // namespace dv::webp

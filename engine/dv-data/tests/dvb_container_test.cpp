#include "dv-data/dvb_container.hpp"

#include "testkit/dvb_writer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace dv::data {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string format_text(const AssetError& e) {
    EXPECT_EQ(e.kind, AssetError::Kind::Format);
    return e.text;
}

TEST(DvbContainer, Recognition) {
    const Bytes file = testkit::dvb_file("DVB2", "{}", {});
    const Bytes gz = gzip_to_vec(file, 1);
    struct Case {
        Bytes data;
        bool dvb;
    };
    const Case cases[] = {
        {bytes_of("DVB1"), true},
        {bytes_of("DVB"), false},
        {bytes_of("DVB3xxxx"), false},
        {file, true},
        {gz, true},
        {Bytes(gz.begin(), gz.begin() + 12), false},      // compressed, cut before 4 inflated bytes
        {gzip_to_vec(bytes_of("DVB"), 1), false},          // inflates to only 3 bytes
        {Bytes{0x1F, 0x8B, 0x08, 0x00}, false},
        {Bytes{}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_dvb_document(c.data), c.dvb) << c.data.size();
}

TEST(DvbContainer, LayoutOfHeaderAndBinarySection) {
    const Bytes file = testkit::dvb_file("DVB2", R"({"buffers":[],"doc":{}})", Bytes{1, 2, 3});
    const auto layout = read_dvb_layout(file);
    ASSERT_TRUE(layout) << layout.error().display();
    EXPECT_EQ(layout->version, DvbVersion::Dvb2);
    EXPECT_EQ(layout->header_json, R"({"buffers":[],"doc":{}})");
    EXPECT_EQ(layout->binary_offset, 32u);  // H = 23
    EXPECT_EQ(file[layout->binary_offset], 1);

    EXPECT_EQ(dvb_binary_offset(100), 112u);
    EXPECT_EQ(dvb_binary_offset(8), 16u);
    EXPECT_EQ(dvb_binary_offset(0), 16u);
    EXPECT_EQ(dvb_binary_offset(0xFFFFFFFFu), 0x100000010u);  // no 32-bit wrap
}

TEST(DvbContainer, LayoutFailures) {
    // H equal to the file length minus 8 is accepted; one more is not.
    Bytes exact = bytes_of("DVB1");
    exact.insert(exact.end(), {3, 0, 0, 0, '{', '}', ' '});
    EXPECT_TRUE(read_dvb_layout(exact));
    Bytes over = exact;
    over[4] = 4;

    const Bytes cases[] = {Bytes(7, 'D'), bytes_of("DVB3\0\0\0\0"), bytes_of("dvb1\0\0\0\0")};
    for (const Bytes& c : cases) EXPECT_EQ(format_text(read_dvb_layout(c).error()), "dvb: not an DVB1/DVB2 file");
    EXPECT_EQ(format_text(read_dvb_layout(over).error()), "dvb: header length exceeds file");
}

TEST(DvbContainer, BufferSizeCheck) {
    EXPECT_EQ(dvb_buffer_size_check(0x4000000, 4).value(), 0x10000000u);
    EXPECT_FALSE(dvb_buffer_size_check(0x4000001, 4));
    EXPECT_FALSE(dvb_buffer_size_check(1ull << 62, 8));  // the product overflows
    EXPECT_EQ(format_text(dvb_buffer_size_check(1ull << 40, 1).error()), "dvb: buffer size exceeds limit");
}

// The binary section of a made-up file: 40 KB of numbered bytes.
Bytes numbered(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 7 + i / 251);
    return b;
}

TEST(DvbContainer, StreamedRangesMatchTheFileInMemory) {
    const std::string header = R"({"buffers":[],"doc":{"k":"7_7"}})";
    const Bytes binary = numbered(40000);
    const Bytes file = testkit::dvb_file("DVB1", header, binary);
    const Bytes gz = gzip_to_vec(file, 6);

    DvbStream stream(gz);
    const auto block = dvb_header_limit_check(stream);
    ASSERT_TRUE(block) << block.error().display();
    const auto layout = read_dvb_layout(*block);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->header_json, header);
    EXPECT_EQ(block->size(), layout->binary_offset);

    // Ascending ranges, with gaps longer than one skip block, read as the in-memory slices.
    std::mt19937 rng(6);
    std::uint64_t at = 0;
    while (true) {
        const std::uint64_t o = at + rng() % 12000;
        const std::uint64_t n = rng() % 3000;
        if (o + n > binary.size()) break;
        const auto got = dvb_streamed_buffer_range(stream, o, n);
        ASSERT_TRUE(got) << got.error().display();
        const auto* mem = file.data() + layout->binary_offset + o;
        EXPECT_EQ(Bytes(got->begin(), got->end()), Bytes(mem, mem + n)) << o;
        at = o + n;
    }
    EXPECT_TRUE(drain_dvb_stream(stream));
}

TEST(DvbContainer, StreamFailures) {
    const Bytes file = testkit::dvb_file("DVB1", "{}", numbered(1000));
    const Bytes gz = gzip_to_vec(file, 1);
    {
        DvbStream stream(gz);
        ASSERT_TRUE(dvb_header_limit_check(stream));
        ASSERT_TRUE(dvb_streamed_buffer_range(stream, 100, 10));
        EXPECT_EQ(format_text(dvb_streamed_buffer_range(stream, 50, 10).error()), "dvb: invalid streamed buffer range");
        EXPECT_EQ(format_text(dvb_streamed_buffer_range(stream, 200, 0x10000001).error()),
                  "dvb: invalid streamed buffer range");
        // A range past the end of the stream is the stream's own error.
        const auto past = dvb_streamed_buffer_range(stream, 900, 0x10000000);
        ASSERT_FALSE(past);
        EXPECT_EQ(past.error().kind, AssetError::Kind::Gzip);
    }
    {
        Bytes big_header = bytes_of("DVB1");
        big_header.insert(big_header.end(), {0x01, 0x00, 0x00, 0x10});  // H = 0x10000001
        const Bytes z = gzip_to_vec(big_header, 1);
        DvbStream stream(z);
        EXPECT_EQ(format_text(dvb_header_limit_check(stream).error()), "dvb: header exceeds limit");
    }
    {
        // The trailer is only verified when the stream is drained.
        Bytes bad = gz;
        bad.at(bad.size() - 6) ^= 0x40;
        DvbStream stream(bad);
        ASSERT_TRUE(dvb_header_limit_check(stream));
        ASSERT_TRUE(dvb_streamed_buffer_range(stream, 0, 10));
        const auto drained = drain_dvb_stream(stream);
        ASSERT_FALSE(drained);
        EXPECT_EQ(drained.error().kind, AssetError::Kind::Gzip);
    }
}

}  // namespace
}  // namespace dv::data

namespace dv::data {
namespace {

// Reads the given ranges the way the document decoder does: in one pass from the stream when
// they are in order, else from the whole inflated file.
AssetResult<std::vector<Bytes>> read_ranges(const Bytes& input, const std::vector<DvbBufferRange>& ranges,
                                            bool allow_stream) {
    std::vector<Bytes> out;
    auto collect = [&](DvbBufferSource source) -> AssetResult<std::vector<Bytes>> {
        for (const auto& r : ranges) {
            auto got = source.read(r);
            if (!got) return std::unexpected(got.error());
            out.emplace_back(got->begin(), got->end());
        }
        if (auto f = source.finish(); !f) return std::unexpected(f.error());
        return out;
    };
    if (allow_stream && is_gzip(input)) {
        auto in_order = dvb_ranges_in_order(ranges);
        if (!in_order) return std::unexpected(in_order.error());
        if (*in_order) {
            DvbStream stream(input);
            auto block = dvb_header_limit_check(stream);
            if (!block) return std::unexpected(block.error());
            auto layout = read_dvb_layout(*block);
            if (!layout) return std::unexpected(layout.error());
            return collect(DvbBufferSource::streamed(stream, layout->binary_offset));
        }
    }
    auto file = maybe_gunzip(input);
    if (!file) return std::unexpected(file.error());
    auto layout = read_dvb_layout(file->bytes());
    if (!layout) return std::unexpected(layout.error());
    return collect(DvbBufferSource::in_memory(file->bytes(), layout->binary_offset));
}

TEST(DvbContainer, StreamedAndInMemoryReadsAgree) {
    const Bytes file = testkit::dvb_file("DVB2", R"({"buffers":[],"doc":{}})", numbered(30000));
    const Bytes gz = gzip_to_vec(file, 6);
    const std::vector<std::vector<DvbBufferRange>> cases = {
        {{0, 100}, {100, 0}, {100, 5000}, {20000, 9000}},
        {{20000, 100}, {0, 64}, {500, 500}},  // descending: the stream form falls back to memory
        {{5, 5}, {5, 5}},                      // the same buffer twice is out of order too
    };
    for (const auto& ranges : cases) {
        const auto memory = read_ranges(file, ranges, false);
        const auto streamed = read_ranges(gz, ranges, true);
        ASSERT_TRUE(memory) << memory.error().display();
        ASSERT_TRUE(streamed) << streamed.error().display();
        EXPECT_EQ(*memory, *streamed);
    }
    EXPECT_FALSE(dvb_ranges_in_order(std::vector<DvbBufferRange>{{20000, 100}, {0, 64}}).value());
    EXPECT_EQ(format_text(dvb_ranges_in_order(std::vector<DvbBufferRange>{{~0ull, 1}}).error()),
              "dvb: buffer range overflow");

    struct Case {
        DvbBufferRange range;
        const char* text;
    };
    const Case failures[] = {
        {{~0ull - 8, 1}, "dvb: buffer offset overflow"},
        {{0, ~0ull - 8}, "dvb: buffer end overflow"},
        {{29990, 11}, "dvb: buffer beyond end of file"},
    };
    for (const Case& c : failures)
        EXPECT_EQ(format_text(read_ranges(file, {c.range}, false).error()), c.text);
}

}  // namespace
}  // namespace dv::data

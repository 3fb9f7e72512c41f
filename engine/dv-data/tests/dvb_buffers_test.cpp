// dvb buffer codecs and quantized streams, with encoded data made by libmeshoptimizer.
#include "dv-data/dvb_buffers.hpp"

#include "meshopt_encode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace dv::data {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T>
Bytes le(std::vector<T> values) {
    Bytes b(values.size() * sizeof(T));
    if (!b.empty()) std::memcpy(b.data(), values.data(), b.size());
    return b;
}

template <class T>
std::vector<T> values_of(const DvbArrayBytes& a) {
    std::vector<T> v(a.bytes.size() / sizeof(T));
    if (!v.empty()) std::memcpy(v.data(), a.bytes.data(), a.bytes.size());
    return v;
}

// A dictionary buffer: u32 length of the encoded records, the records, the index sequence.
Bytes dictionary(const Bytes& records, std::size_t unique, std::size_t stride, const std::vector<std::uint32_t>& idx) {
    const Bytes vb = test::encode_vertex_buffer(records, unique, stride);
    const Bytes seq = test::encode_index_sequence(idx);
    Bytes out(4 + vb.size() + seq.size());
    const auto len = std::uint32_t(vb.size());
    std::memcpy(out.data(), &len, 4);
    std::memcpy(out.data() + 4, vb.data(), vb.size());
    std::memcpy(out.data() + 4 + vb.size(), seq.data(), seq.size());
    return out;
}

const DvbEarlierArrays kNone{};

DvbBufferCodec codec(ElemType t, std::uint32_t c, std::uint64_t n, ElemType s, std::uint32_t sc,
                     std::optional<std::string_view> mode = std::nullopt, std::uint64_t stride = 0,
                     std::uint64_t unique = 0, const DvbQuantization* q = nullptr) {
    return DvbBufferCodec{{t, c, n, s, sc}, mode, stride, unique, q};
}

std::string format_text(const AssetResult<DvbArrayBytes>& r) {
    EXPECT_FALSE(r);
    if (r) return "";
    EXPECT_EQ(r.error().kind, AssetError::Kind::Format) << r.error().display();
    return r.error().text;
}

TEST(DvbBuffers, RawAndIndexCodecs) {
    const Bytes floats = le<float>({1, 2, 3, 4, 5, 6});
    auto raw = decode_dvb_buffer(floats, codec(ElemType::F32, 3, 2, ElemType::F32, 3), kNone);
    ASSERT_TRUE(raw) << raw.error().display();
    EXPECT_EQ(raw->elem, ElemType::F32);
    EXPECT_EQ(raw->bytes, floats);

    const std::vector<std::uint32_t> tris = {0, 1, 2, 2, 1, 3, 3, 4, 0};
    auto tri = decode_dvb_buffer(test::encode_index_buffer(tris), codec(ElemType::U16, 3, 3, ElemType::U16, 3, "tri"), kNone);
    ASSERT_TRUE(tri) << tri.error().display();
    EXPECT_EQ(tri->elem, ElemType::U16);
    EXPECT_EQ(values_of<std::uint16_t>(*tri).size(), 9u);

    // 65536 does not fit a u16 index array, but does a u32 one.
    const Bytes seq = test::encode_index_sequence({1, 65536, 2});
    EXPECT_EQ(format_text(decode_dvb_buffer(seq, codec(ElemType::U16, 1, 3, ElemType::U16, 1, "index"), kNone)), "dvb: index exceeds u16");
    auto wide = decode_dvb_buffer(seq, codec(ElemType::U32, 1, 3, ElemType::U32, 1, "index"), kNone);
    ASSERT_TRUE(wide);
    EXPECT_EQ(values_of<std::uint32_t>(*wide), (std::vector<std::uint32_t>{1, 65536, 2}));
}

TEST(DvbBuffers, VertexRecordsAreCutToTheStoredItem) {
    // 12-byte items stored in 16-byte records: the last 4 bytes of each record are dropped.
    Bytes records(5 * 16);
    for (std::size_t i = 0; i < records.size(); ++i) records[i] = std::uint8_t(i);
    auto got = decode_dvb_buffer(test::encode_vertex_buffer(records, 5, 16), codec(ElemType::F32, 3, 5, ElemType::F32, 3, "vertex", 16), kNone);
    ASSERT_TRUE(got) << got.error().display();
    Bytes expected;
    for (std::size_t i = 0; i < 5; ++i) expected.insert(expected.end(), records.begin() + 16 * i, records.begin() + 16 * i + 12);
    EXPECT_EQ(got->bytes, expected);
}

TEST(DvbBuffers, DictionaryForms) {
    // Four u16 values per record (stride 8), indices into three records.
    const Bytes records = le<std::uint16_t>({1, 2, 3, 4, 10, 20, 30, 40, 65535, 0, 1, 2});
    const std::vector<std::uint32_t> idx = {2, 0, 0, 1, 2};
    const Bytes dict = dictionary(records, 3, 8, idx);

    auto plain = decode_dvb_buffer(dict, codec(ElemType::U16, 4, 5, ElemType::U16, 4, "dict", 8, 3), kNone);
    ASSERT_TRUE(plain) << plain.error().display();
    EXPECT_EQ(values_of<std::uint16_t>(*plain),
              (std::vector<std::uint16_t>{65535, 0, 1, 2, 1, 2, 3, 4, 1, 2, 3, 4, 10, 20, 30, 40, 65535, 0, 1, 2}));

    // unorm16 converts the dictionary once; delta16 expands first, so its running sums cross items.
    const DvbQuantization unorm{"unorm16", std::nullopt, {0, 0, 0, 0}, {1, 1, 1, 1}};
    auto converted = decode_dvb_buffer(dict, codec(ElemType::F32, 4, 5, ElemType::U16, 4, "dict", 8, 3, &unorm), kNone);
    ASSERT_TRUE(converted) << converted.error().display();
    EXPECT_EQ(values_of<float>(*converted)[0], 65535.0f);
    EXPECT_EQ(values_of<float>(*converted)[4], 1.0f);

    const DvbQuantization delta{"delta16", std::nullopt, {0, 0, 0, 0}, {1, 1, 1, 1}};
    auto summed = decode_dvb_buffer(dict, codec(ElemType::F32, 4, 5, ElemType::U16, 4, "dict", 8, 3, &delta), kNone);
    ASSERT_TRUE(summed) << summed.error().display();
    const auto s = values_of<float>(*summed);
    EXPECT_EQ(s[0], 65535.0f);
    EXPECT_EQ(s[4], 0.0f);  // 65535 + 1 wraps to 0
    EXPECT_EQ(s[5], 2.0f);

    EXPECT_EQ(format_text(decode_dvb_buffer(dictionary(records, 3, 8, {0, 3, 1}), codec(ElemType::U16, 4, 3, ElemType::U16, 4, "dict", 8, 3), kNone)),
              "dvb: dictionary index out of range");
    EXPECT_EQ(format_text(decode_dvb_buffer(dict, codec(ElemType::U16, 4, 5, ElemType::U16, 4, "dict", 8, 10), kNone)),
              "dvb: invalid dictionary");
    Bytes truncated = dict;
    truncated.resize(6);
    EXPECT_EQ(format_text(decode_dvb_buffer(truncated, codec(ElemType::U16, 4, 5, ElemType::U16, 4, "dict", 8, 3), kNone)),
              "dvb: dictionary truncated");
    // Three f32 per item, but the dictionary of two 4-byte records holds two floats.
    const Bytes two = dictionary(le<float>({1, 2}), 2, 4, {0, 1});
    EXPECT_EQ(format_text(decode_dvb_buffer(two, codec(ElemType::F32, 3, 2, ElemType::U8, 4, "dict", 4, 2), kNone)),
              "dvb: dictionary values do not fill whole items");
}

TEST(DvbBuffers, CodecFailures) {
    const DvbQuantization q{"color8", std::nullopt, {}, {}};
    struct Case {
        Bytes data;
        DvbBufferCodec c;
        const char* text;
    };
    const Case cases[] = {
        {Bytes(100), codec(ElemType::F32, 3, 8, ElemType::F32, 3), "dvb: raw length mismatch"},
        {Bytes(8), codec(ElemType::F32, 1, 2, ElemType::F32, 0), "dvb: invalid storage components"},
        {Bytes(8), codec(ElemType::F32, 1, 2, ElemType::F32, 257), "dvb: invalid storage components"},
        {Bytes(8), codec(ElemType::F32, 1, 0x4000001, ElemType::F32, 1), "dvb: buffer size exceeds limit"},
        {Bytes(8), codec(ElemType::F32, 1, 2, ElemType::F32, 1, "raw"), "dvb: unknown codec"},
        {Bytes(8), codec(ElemType::F32, 1, 2, ElemType::F32, 1, "tri", 0, 0, &q), "dvb: unknown codec"},
        {Bytes(8), codec(ElemType::U16, 3, 1, ElemType::U32, 3, "tri"), "dvb: invalid index stream"},
        {Bytes(8), codec(ElemType::U16, 3, 1, ElemType::U16, 1, "index"), "dvb: invalid index stream"},
        {Bytes(8), codec(ElemType::F32, 1, 1, ElemType::F32, 1, "index", 0, 0, &q), "dvb: non-integer index stream"},
        {Bytes(8), codec(ElemType::F32, 1, 1, ElemType::F32, 1, "vertex", 6), "dvb: invalid vertex stride"},
        {Bytes(8), codec(ElemType::F32, 1, 1, ElemType::F32, 1, "vertex", 260), "dvb: invalid vertex stride"},
        {Bytes(8), codec(ElemType::F32, 3, 1, ElemType::F32, 3, "vertex", 8), "dvb: invalid vertex stride"},
        {Bytes(8), codec(ElemType::F32, 3, 1, ElemType::F32, 3, "dict", 8), "dvb: invalid vertex stride"},
        {Bytes(3), codec(ElemType::U8, 4, 1, ElemType::U8, 4, "dict", 4, 1), "dvb: invalid dictionary"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_text(decode_dvb_buffer(c.data, c.c, kNone)), c.text);

    // A meshopt failure passes through as it is.
    const auto bad = decode_dvb_buffer(Bytes{0x00}, codec(ElemType::U32, 1, 1, ElemType::U32, 1, "index"), kNone);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, AssetError::Kind::Meshopt);
}

AssetResult<DvbArrayBytes> quantize(const Bytes& stored, DvbStreamShape shape, const DvbQuantization& q,
                                    const DvbEarlierArrays& earlier = kNone) {
    return decode_dvb_vertex_streams(stored, shape, q, earlier);
}

TEST(DvbStreams, ProjectedUvFallsBackToThePosition) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Bytes positions = le<float>({0, 0, 0, 1, 1, 1, 10, 20, 30});
    const Bytes empty;
    const DvbEarlierArrays earlier{2, [&](std::uint64_t i) {
                                       return i == 0 ? DvbArrayView{ElemType::F32, positions} : DvbArrayView{ElemType::U8, empty};
                                   }};
    const DvbQuantization q{"xz", 0, {}, {}};
    const auto got = quantize(le<float>({0.1f, 0.2f, 0.3f, 0.4f, nan, 0.5f}), {ElemType::F32, 2, 3, ElemType::F32, 2}, q, earlier);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(values_of<float>(*got), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 10, 0.5f}));
    const auto both = quantize(le<float>({0, 0, 0, 0, nan, nan}), {ElemType::F32, 2, 3, ElemType::F32, 2}, q, earlier);
    EXPECT_EQ(values_of<float>(*both)[4], 10.0f);
    EXPECT_EQ(values_of<float>(*both)[5], 30.0f);

    const DvbQuantization skipped{"xz", 1, {}, {}}, later{"xz", 2, {}, {}}, none{"xz", std::nullopt, {}, {}};
    EXPECT_EQ(quantize(Bytes(24), {ElemType::F32, 2, 3, ElemType::F32, 2}, skipped, earlier).error().text, "dvb: invalid UV source");
    EXPECT_EQ(quantize(Bytes(24), {ElemType::F32, 2, 3, ElemType::F32, 2}, later, earlier).error().text, "dvb: missing UV source");
    EXPECT_EQ(quantize(Bytes(24), {ElemType::F32, 2, 3, ElemType::F32, 2}, none, earlier).error().text, "dvb: missing UV source");
    EXPECT_EQ(quantize(Bytes(16), {ElemType::F32, 2, 2, ElemType::F32, 2}, q, earlier).error().text, "dvb: invalid projected UV stream");
}

TEST(DvbStreams, OctahedralNormals) {
    const auto got = quantize(le<std::int16_t>({-32768, -32768, 32767, 0, 0, 0, -32767, 0, 1, 2}), {ElemType::I16, 3, 5, ElemType::I16, 2},
                              {"oct16", std::nullopt, {}, {}});
    ASSERT_TRUE(got) << got.error().display();
    const auto n = values_of<std::int16_t>(*got);
    ASSERT_EQ(n.size(), 15u);  // the remainder is ignored: 20 bytes make five items
    EXPECT_EQ(std::vector<std::int16_t>(n.begin(), n.begin() + 9), (std::vector<std::int16_t>{0, 0, 0, 32767, 0, 0, 0, 0, 32767}));
    EXPECT_EQ(n[9], -32767);
    EXPECT_EQ(quantize(Bytes(4), {ElemType::I16, 2, 1, ElemType::I16, 2}, {"oct16", std::nullopt, {}, {}}).error().text,
              "dvb: invalid oct stream");
}

TEST(DvbStreams, AffineAndColour) {
    std::vector<float> twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back(float(i));
    Bytes stored = le(twelve);
    stored.push_back(9);  // a partial item is ignored
    const auto m = quantize(stored, {ElemType::F32, 16, 1, ElemType::F32, 12}, {"affine", std::nullopt, {}, {}});
    ASSERT_TRUE(m) << m.error().display();
    EXPECT_EQ(values_of<float>(*m), (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1}));
    EXPECT_EQ(quantize(stored, {ElemType::F32, 12, 1, ElemType::F32, 12}, {"affine", std::nullopt, {}, {}}).error().text,
              "dvb: invalid affine stream");

    const auto c = quantize(Bytes{0, 255, 51}, {ElemType::F32, 3, 1, ElemType::U8, 3}, {"color8", std::nullopt, {}, {}});
    ASSERT_TRUE(c);
    EXPECT_EQ(values_of<float>(*c), (std::vector<float>{0.0f, 1.0f, 51.0f / 255.0f}));
    EXPECT_EQ(quantize(Bytes{0}, {ElemType::F32, 3, 1, ElemType::U8, 1}, {"color8", std::nullopt, {}, {}}).error().text,
              "dvb: invalid color stream");
    EXPECT_EQ(quantize(Bytes{0}, {ElemType::F32, 1, 1, ElemType::U8, 1}, {"float8", std::nullopt, {}, {}}).error().text,
              "dvb: unknown quantization");
}

TEST(DvbStreams, SixteenBitValues) {
    const Bytes stored = le<std::uint16_t>({1, 1, 65535});
    const DvbQuantization delta{"delta16", std::nullopt, {0}, {1}}, unorm{"unorm16", std::nullopt, {0}, {1}};
    EXPECT_EQ(values_of<float>(*quantize(stored, {ElemType::F32, 1, 3, ElemType::U16, 1}, delta)), (std::vector<float>{1, 2, 1}));
    EXPECT_EQ(values_of<float>(*quantize(stored, {ElemType::F32, 1, 3, ElemType::U16, 1}, unorm)), (std::vector<float>{1, 1, 65535}));

    const DvbQuantization half{"unorm16", std::nullopt, {0.5}, {1}};
    EXPECT_EQ(values_of<std::int32_t>(*quantize(le<std::uint16_t>({0}), {ElemType::I32, 1, 1, ElemType::U16, 1}, half)),
              (std::vector<std::int32_t>{1}));
    const DvbQuantization big{"unorm16", std::nullopt, {0}, {1e6}};
    EXPECT_EQ(values_of<std::int32_t>(*quantize(le<std::uint16_t>({65535}), {ElemType::I32, 1, 1, ElemType::U16, 1}, big)),
              (std::vector<std::int32_t>{2147483647}));

    const double inf = std::numeric_limits<double>::infinity();
    const DvbQuantization bad[] = {
        {"unorm16", std::nullopt, {0}, {-1}},
        {"unorm16", std::nullopt, {0, 0}, {1}},
        {"unorm16", std::nullopt, {inf}, {1}},
        {"delta16", std::nullopt, {0}, {}},
    };
    for (const auto& q : bad)
        EXPECT_EQ(quantize(stored, {ElemType::F32, 1, 3, ElemType::U16, 1}, q).error().text, "dvb: invalid quantized stream");
    EXPECT_EQ(quantize(stored, {ElemType::F64, 1, 3, ElemType::U16, 1}, unorm).error().text, "dvb: invalid quantized stream");
}

}  // namespace
}  // namespace dv::data

// Typed arrays, the typed context and the record reader over typed documents.
#include "dv-data/typed_read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace dv::data {
namespace {

struct Line {
    std::string t;
    std::vector<double> line;
    std::optional<std::string> name;
};

struct Holder {
    std::vector<Line> lines;
    TypedArrayRef raw;
};

struct Pair {
    std::vector<std::uint32_t> a;
};

struct Packed {
    TypedArrayRef pos;
    std::vector<std::string> kinds;
};

struct ShapeDecl {
    static constexpr std::string_view name = "Shapes";
};

struct Shaped {
    std::variant<std::vector<Pair>, Packed> v;
};

}  // namespace

template <>
struct RecordDecl<Line> {
    static constexpr std::string_view name = "Line";
    static constexpr auto fields = std::tuple{field("t", &Line::t, Required),
                                              field<F64ListKind>("line", &Line::line, Required),
                                              field("name", &Line::name, Absent::None)};
};
template <>
struct RecordDecl<Holder> {
    static constexpr std::string_view name = "Holder";
    static constexpr auto fields = std::tuple{field("lines", &Holder::lines),
                                              field<TypedRefKind>("raw", &Holder::raw, Required)};
};
template <>
struct RecordDecl<Pair> {
    static constexpr std::string_view name = "Pair";
    static constexpr auto fields = std::tuple{field<U32ListKind>("a", &Pair::a, Required)};
};
template <>
struct RecordDecl<Packed> {
    static constexpr std::string_view name = "Packed";
    static constexpr auto fields = std::tuple{field<TypedRefKind>("pos", &Packed::pos, Required),
                                              field("kinds", &Packed::kinds, Required)};
};
template <>
struct RecordDecl<Shaped> {
    static constexpr std::string_view name = "Shaped";
    static constexpr auto fields = std::tuple{
        field<OneOfKind<ShapeDecl, std::vector<Pair>, Packed>>("v", &Shaped::v, Required)};
};

namespace {

std::shared_ptr<TypedArrayList> arrays_of(std::vector<std::vector<double>> lists) {
    auto out = std::make_shared<TypedArrayList>();
    for (auto& l : lists) out->push_back(inline_f64_array(std::move(l)));
    return out;
}

TEST(TypedArrays, ElementTypeNames) {
    EXPECT_EQ(elem_type_parse("f32"), ElemType::F32);
    EXPECT_EQ(elem_type_parse("u32"), ElemType::U32);
    EXPECT_EQ(elem_type_from_class_name("Float32Array"), ElemType::F32);
    EXPECT_EQ(elem_type_from_class_name("Uint32Array"), ElemType::U32);
    EXPECT_FALSE(elem_type_from_class_name("uint32array"));
    EXPECT_FALSE(elem_type_parse("f32 "));
    EXPECT_EQ(elem_size(ElemType::F64), 8u);
}

TEST(TypedArrays, FromBytes) {
    const std::uint8_t one[] = {0x00, 0x00, 0x80, 0x3F, 0x01};
    auto f = TypedArray::from_bytes(ElemType::F32, std::span(one, 4));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->to_f64_vec(), std::vector<double>{1.0});
    EXPECT_EQ(TypedArray::from_bytes(ElemType::U16, std::span(one, 5)).error(),
              "typed array bytes 5 not a multiple of 2");
    EXPECT_EQ(TypedArray::from_bytes(ElemType::U16, std::span(one + 4, 1)).error(),
              "typed array bytes 1 not a multiple of 2");
    EXPECT_EQ(TypedArray::from_bytes(ElemType::F64, {})->size(), 0u);
    EXPECT_EQ(TypedArray::from_bytes(ElemType::I8, std::span(one, 3))->size(), 3u);
}

TEST(TypedArrays, Conversions) {
    const TypedArray f32{std::vector<float>{3.9f, -3.9f, 3e9f, -3e9f, NAN}};
    EXPECT_EQ(f32.to_i32_vec(), (std::vector<std::int32_t>{3, -3, 2147483647, -2147483647 - 1, 0}));
    const TypedArray f64{std::vector<double>{-1.5, 4.7, 5e9}};
    EXPECT_EQ(f64.to_u32_vec(), (std::vector<std::uint32_t>{0, 4, 4294967295u}));
    EXPECT_EQ(TypedArray{std::vector<std::int8_t>{-1}}.to_u32_vec(), std::vector<std::uint32_t>{4294967295u});
    EXPECT_EQ(TypedArray{std::vector<std::int32_t>{-2}}.to_u32_vec(), std::vector<std::uint32_t>{4294967294u});
    EXPECT_EQ(TypedArray{std::vector<std::uint32_t>{4294967295u}}.to_i32_vec(), std::vector<std::int32_t>{-1});
}

TEST(TypedArrays, TakeOverMovesOnlyTheSoleReference) {
    auto a = TypedArray::share(TypedArray{std::vector<double>{1, 2, 3}});
    const double* storage = std::get<std::vector<double>>(a->data).data();
    auto other = a;
    auto copy = TypedArray::into_f64_vec(std::move(a));
    EXPECT_NE(copy.data(), storage);
    EXPECT_EQ(other->size(), 3u);
    auto moved = TypedArray::into_f64_vec(std::move(other));
    EXPECT_EQ(moved.data(), storage);
}

TEST(TypedArrays, TakeOverNeverMovesOutOfAConstObject) {
    // Moving the elements out of an object created const is undefined: such an array, even as
    // the sole reference, is copied, and a copy of a shared array does not inherit the right.
    auto sole = std::make_shared<const TypedArray>(TypedArray{std::vector<double>{1, 2}});
    const double* storage = std::get<std::vector<double>>(sole->data).data();
    const std::weak_ptr<const TypedArray> watch = sole;
    auto out = TypedArray::into_f64_vec(std::move(sole));
    EXPECT_NE(out.data(), storage);
    EXPECT_EQ(out, (std::vector<double>{1, 2}));
    EXPECT_TRUE(watch.expired());

    const auto shared = TypedArray::share(TypedArray{std::vector<double>{4}});
    auto copied = std::make_shared<TypedArray>(*shared);
    const double* copied_storage = std::get<std::vector<double>>(copied->data).data();
    EXPECT_NE(TypedArray::into_f64_vec(std::move(copied)).data(), copied_storage);
    EXPECT_EQ(*shared, TypedArray{std::vector<double>{4}});
}

TEST(TypedArrays, MeshReaders) {
    const std::uint16_t idx16[] = {0, 65535};
    EXPECT_EQ(read_indices_u32(idx16), (std::vector<std::uint32_t>{0, 65535}));
    const TypedArray i8{std::vector<std::int8_t>{-128, -127, 0, 127}};
    EXPECT_EQ(read_attribute_f32(i8, 2.0f, true), (std::vector<float>{-1, -1, 0, 1}));
    EXPECT_EQ(read_attribute_f32(TypedArray{std::vector<std::uint16_t>{65535}}, 1.0f, true), std::vector<float>{1});
    const TypedArray f32{std::vector<float>{2, 4}};
    EXPECT_EQ(read_attribute_f32(f32, 2.0f, false), (std::vector<float>{1, 2}));
    EXPECT_EQ(read_attribute_f32(f32, 1.0f, false), (std::vector<float>{2, 4}));
    EXPECT_EQ(read_attribute_f32(TypedArray{std::vector<std::uint8_t>{255}}, 1.0f, false), std::vector<float>{255});
}

TEST(TypedReferences, ReferenceForms) {
    auto doc = parse_json_value(R"({"lines":[{"t":"a","line":[1,null,2.5]},{"t":"b","line":{"$":1,"x":9}}],
                                    "raw":{"$":0}})");
    ASSERT_TRUE(doc);
    auto r = read_typed_shared<Holder>(TypedDocument{*doc, arrays_of({{7}, {8, 9}})});
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->lines.size(), 2u);
    EXPECT_EQ(r->lines[0].line[0], 1.0);
    EXPECT_TRUE(std::isnan(r->lines[0].line[1]));
    EXPECT_EQ(r->lines[1].line, (std::vector<double>{8, 9}));
    EXPECT_EQ(r->raw.array->to_f64_vec(), std::vector<double>{7});

    struct Case {
        const char* raw;
        const char* error;
    };
    const Case cases[] = {
        {R"({})", R"(typed array reference without "$")"},
        {R"({"x":0})", R"(typed array reference without "$")"},
        {R"({"$":99})", "unresolved typed array reference 99"},
        {R"({"$":-1})", "invalid value: integer `-1`, expected usize"},
        {R"({"$":1.5})", "invalid type: floating point `1.5`, expected usize"},
        {R"({"$":"0"})", "invalid type: string \"0\", expected usize"},
        {R"("x")", R"(invalid type: string "x", expected a number array or {"$": index})"},
        {R"(null)", R"(invalid type: null, expected a number array or {"$": index})"},
        {R"([1,"a"])", R"(invalid type: string "a", expected f64)"},
    };
    for (const auto& c : cases) {
        auto d = parse_json_value(std::string(R"({"raw":)") + c.raw + "}");
        ASSERT_TRUE(d);
        auto e = read_typed_shared<Holder>(TypedDocument{*d, arrays_of({{1}, {2}})});
        ASSERT_FALSE(e) << c.raw;
        EXPECT_EQ(e.error(), c.error);
    }
}

TEST(TypedReferences, PlainTextReadsHaveNoArrays) {
    // A plain read inside a typed read does not see the outer document's arrays.
    auto guard = TypedContext::enter_shared(arrays_of({{1}}));
    auto r = read_json_text<Holder>(R"({"raw":{"$":0}})");
    EXPECT_EQ(r.error(), "unresolved typed array reference 0 at line 1 column 14");
    EXPECT_TRUE(TypedContext::fetch(0, false));
}

TEST(TypedReferences, CountingTakesTheLastReference) {
    auto doc = parse_json_value(R"({"lines":[{"t":"a","line":{"$":0}},{"t":"b","line":{"$":0,"k":1}}],"raw":{"$":1}})");
    ASSERT_TRUE(doc);
    auto list = arrays_of({{1, 2}, {3}});
    const double* storage = std::get<std::vector<double>>((*list)[0].array->data).data();
    std::weak_ptr<const TypedArray> unused = (*list)[1].array;
    auto r = read_typed_counting<Holder>(TypedDocument{*doc, std::move(list)});
    ASSERT_TRUE(r) << r.error();
    // Both references are counted, so the second one (with its extra member) takes the storage.
    EXPECT_EQ(r->lines[0].line, (std::vector<double>{1, 2}));
    EXPECT_EQ(r->lines[1].line.data(), storage);
    EXPECT_FALSE(unused.expired());  // held by the record
}

TEST(TypedReferences, ATakenArrayIsNeverHandedOutEmpty) {
    // Counts that say one reference where there are two: the second fails instead of reading empty.
    auto doc = parse_json_value(R"({"lines":[{"t":"a","line":{"$":0}},{"t":"b","line":{"$":0}}],"raw":[]})");
    ASSERT_TRUE(doc);
    auto guard = read_typed_with_arrays(arrays_of({{1, 2}}), {1});
    auto r = read_json_node<Holder>(*doc);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unresolved typed array reference 0");
}

TEST(TypedReferences, NestedReadsRestoreTheOuterContext) {
    auto outer = TypedContext::enter_shared(arrays_of({{5}}));
    {
        auto inner = TypedContext::enter_shared(arrays_of({{6}, {7}}));
        EXPECT_EQ(TypedContext::take_array(1)->array->to_f64_vec(), std::vector<double>{7});
    }
    EXPECT_EQ(TypedContext::take_array(0)->array->to_f64_vec(), std::vector<double>{5});
    EXPECT_FALSE(TypedContext::take_array(1));
}

TEST(TypedReferences, FailedShapeLeavesItsArrays) {
    // The list shape reads {"$":0} for its first element, then fails on the second; the packed
    // shape must still find array 0.
    auto doc = parse_json_value(R"({"v":{"pos":{"$":0},"kinds":["a"]}})");
    ASSERT_TRUE(doc);
    auto r = read_typed_counting<Shaped>(TypedDocument{*doc, arrays_of({{1, 2, 3}})});
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->v.index(), 1u);

    auto bad = parse_json_value(R"({"v":[{"a":{"$":0}},{"a":"x"}]})");
    auto list = arrays_of({{4}});
    auto guard = read_typed_with_arrays(list, {1});
    list.reset();
    auto e = read_json_node<Shaped>(*bad);
    EXPECT_EQ(e.error(), "data did not match any variant of untagged enum Shapes");
    auto back = TypedContext::take_array(0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->array->to_f64_vec(), std::vector<double>{4});
}

TEST(TypedRecords, TypedFormsDifferFromText) {
    auto dup = parse_json_value(R"({"t":"a","t":"b","line":[]})");
    auto r = read_json_node<Line>(*dup);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->t, "b");
    EXPECT_EQ(read_json_text<Line>(R"({"t":"a","t":"b","line":[]})").error(),
              "duplicate field `t` at line 1 column 12");
    auto long_arr = parse_json_value(R"(["a",[],null,4])");
    EXPECT_EQ(read_json_node<Line>(*long_arr).error(), "invalid length 4, expected fewer elements in array");
    // An optional field without a default: none when the key is missing, an error when a short
    // array ends before it.
    auto short_arr = parse_json_value(R"(["a",[]])");
    EXPECT_EQ(read_json_node<Line>(*short_arr).error(), "invalid length 2, expected struct Line with 3 elements");
    EXPECT_FALSE(read_json_text<Line>(R"({"t":"a","line":[]})")->name);
    EXPECT_EQ(read_json_node<Line>(core::Json("x")).error(), R"(invalid type: string "x", expected struct Line)");
}

}  // namespace
}  // namespace dv::data

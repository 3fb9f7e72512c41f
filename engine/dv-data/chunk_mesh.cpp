#include "dv-data/chunk_data.hpp"

namespace dv::data {

namespace {

AssetResult<IndexBuffer> index_buffer(const TypedArray& a) {
    auto ib = copy_index_buffer(a);
    if (!ib) return asset_fail(AssetError::format("index buffer is not u16/u32"));
    return std::move(*ib);
}

std::optional<MeshInstances> instances(std::optional<TypedArrayRef>& matrices, std::optional<TypedArrayRef>& colors,
                                       std::optional<core::Json>& poles) {
    if (!matrices) return std::nullopt;
    MeshInstances out;
    out.matrices = TypedArray::into_f32_vec(std::move(matrices->array));
    if (colors) out.colors = TypedArray::into_f32_vec(std::move(colors->array));
    if (poles && poles->is_array() && !poles->empty()) out.poles = std::move(*poles);
    return out;
}

std::optional<core::Json> non_null(std::optional<core::Json>& v) {
    if (!v || v->is_null()) return std::nullopt;
    return std::move(*v);
}

OptText non_empty(OptText& s) {
    if (!s || s->empty()) return std::nullopt;
    return std::move(*s);
}

std::uint32_t position_count(const std::map<std::string, MeshAttribute>& attrs) {
    const auto it = attrs.find("position");
    return it == attrs.end() ? 0 : static_cast<std::uint32_t>(attribute_vertex_count(it->second));
}

}  // namespace

std::optional<IndexBuffer> copy_index_buffer(const TypedArray& a) {
    if (const auto* u16 = std::get_if<std::vector<std::uint16_t>>(&a.data)) return IndexBuffer{*u16};
    if (const auto* u32 = std::get_if<std::vector<std::uint32_t>>(&a.data)) return IndexBuffer{*u32};
    return std::nullopt;
}

std::uint64_t attribute_vertex_count(const MeshAttribute& a) {
    const std::uint64_t elements = a.source.array ? a.source.array->size() : 0;
    return elements / (a.size == 0 ? 1 : a.size);
}

AssetResult<ChunkMesh> chunk_mesh_from_dvb(DvbMesh m) {
    ChunkMesh out;
    if (m.kind) {
        const std::string& k = *m.kind;
        if (k == "triangles") out.kind = MeshKind::Triangles;
        else if (k == "line_segments") out.kind = MeshKind::LineSegments;
        else if (k == "line_strip") out.kind = MeshKind::LineStrip;
        else return asset_fail(AssetError::format("dvb: unknown mesh kind " + k));
    }
    if (m.attrs) {
        MeshGeometry g;
        for (auto& [name, ref] : *m.attrs) {
            const std::uint32_t size = ref.components == 0 ? 1 : ref.components;
            const bool normalized = ref.normalized;
            g.attributes.emplace(name, MeshAttribute{std::move(ref), size, 1.0f, normalized});
        }
        if (m.index) {
            auto ib = index_buffer(*m.index->array);
            if (!ib) return asset_fail(std::move(ib.error()));
            g.index = std::move(*ib);
        }
        g.vertex_count = m.n ? *m.n : position_count(g.attributes);
        out.geometry = std::move(g);
    }
    out.instances = instances(m.matrices, m.colors, m.poles);
    out.prop = non_null(m.prop);
    out.name = non_empty(m.name);
    out.layer = std::move(m.layer);
    out.lod = std::move(m.lod);
    out.shared = m.shared;
    out.same_instances_as = m.same_instances_as;
    out.bounds = m.bounds;
    out.mat = m.mat;
    out.order = m.order;
    out.shadow = m.shadow;
    out.receive = m.receive;
    return out;
}

AssetResult<ChunkMesh> chunk_mesh_from_pack(PackMesh m) {
    ChunkMesh out;
    if (m.geometry) {
        MeshGeometry g;
        for (auto& [name, attr] : m.geometry->attributes)
            g.attributes.emplace(name, MeshAttribute{std::move(attr.array), attr.size, attr.scale.value_or(1.0f),
                                                     attr.normalized});
        if (m.geometry->index) {
            auto ib = index_buffer(*m.geometry->index->array);
            if (!ib) return asset_fail(std::move(ib.error()));
            g.index = std::move(*ib);
        }
        g.sphere = m.geometry->sphere;
        g.vertex_count = position_count(g.attributes);
        out.geometry = std::move(g);
    }
    out.instances = instances(m.matrices, m.colors, m.poles);
    out.prop = non_null(m.prop);
    out.name = non_empty(m.name);
    out.mat = m.material;
    out.shared = m.shared;
    out.order = m.order;
    out.shadow = m.shadow;
    out.receive = m.receive;
    return out;
}

MeshAttribute float_attribute(std::vector<float> values, std::uint32_t components, bool normalized) {
    auto array = TypedArray::share(TypedArray{std::move(values)});
    return MeshAttribute{TypedArrayRef{std::move(array), components, normalized}, components, 1.0f, normalized};
}

void set_mesh_attribute(std::map<std::string, MeshAttribute>& attrs, const std::string& name,
                        TypedArray::Data values, std::uint32_t components, bool normalized) {
    auto array = TypedArray::share(TypedArray{std::move(values)});
    attrs.insert_or_assign(name, MeshAttribute{TypedArrayRef{std::move(array), components, normalized}, components,
                                               1.0f, normalized});
}

}  // namespace dv::data

// Instances, adapters, device requests and surfaces of the headless back end.
#include "dv-gpu/state.hpp"

#include <cstdio>

namespace dv::gpu {

struct SurfaceState {
    std::shared_ptr<InstanceState> instance;
    std::uint32_t target_width = 0;
    std::uint32_t target_height = 0;
    std::optional<SurfaceConfiguration> config;
    Device device;
    std::optional<SurfaceStatus> forced;
    Texture current;
    std::uint64_t presented = 0;
};

struct InstanceAccess {
    static Instance make(std::shared_ptr<InstanceState> s) {
        Instance i;
        i.s_ = std::move(s);
        return i;
    }
    static Adapter adapter(std::shared_ptr<InstanceState> s, std::size_t index) {
        Adapter a;
        a.inst_ = std::move(s);
        a.index_ = index;
        return a;
    }
    static Surface surface(std::shared_ptr<SurfaceState> s) {
        Surface f;
        f.s_ = std::move(s);
        return f;
    }
    static std::shared_ptr<SurfaceState> state(const Surface& s) { return s.s_; }
};

HeadlessAdapter default_headless_adapter() {
    HeadlessAdapter a;
    a.info.name = "Dravena headless";
    a.info.vendor = 0;
    a.info.device = 0;
    a.info.device_type = DeviceType::DiscreteGpu;
    a.info.backend = Backend::Headless;
    a.info.driver = "headless";
    a.features.insert(Feature::TextureCompressionBc)
        .insert(Feature::TextureCompressionEtc2)
        .insert(Feature::TextureCompressionAstc)
        .insert(Feature::TimestampQuery)
        .insert(Feature::PipelineCache)
        .insert(Feature::DepthClipControl);
    return a;
}

Instance make_instance(std::shared_ptr<InstanceState> s) { return InstanceAccess::make(std::move(s)); }

Instance create_headless_instance(HeadlessConfig config) {
    auto s = std::make_shared<InstanceState>();
    s->config = std::move(config);
    return InstanceAccess::make(std::move(s));
}

std::vector<Adapter> Instance::enumerate_adapters() const {
    std::vector<Adapter> out;
    for (std::size_t i = 0; i < s_->config.adapters.size(); ++i) out.push_back(InstanceAccess::adapter(s_, i));
    return out;
}

std::optional<Adapter> Instance::request_adapter(bool high_performance) const {
    const auto& list = s_->config.adapters;
    if (list.empty()) return std::nullopt;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const DeviceType t = list[i].info.device_type;
        const bool fast = t == DeviceType::DiscreteGpu;
        const bool low = t == DeviceType::IntegratedGpu;
        if ((high_performance && fast) || (!high_performance && low)) return InstanceAccess::adapter(s_, i);
    }
    return InstanceAccess::adapter(s_, 0);
}

Result<Surface> Instance::create_surface(const SurfaceTarget& target) const {
    auto s = std::make_shared<SurfaceState>();
    s->instance = s_;
    s->target_width = target.width;
    s->target_height = target.height;
    return InstanceAccess::surface(std::move(s));
}

const AdapterInfo& Adapter::info() const { return inst_->config.adapters[index_].info; }
const Features& Adapter::features() const { return inst_->config.adapters[index_].features; }
const Limits& Adapter::limits() const { return inst_->config.adapters[index_].limits; }

std::optional<std::string> Adapter::pipeline_cache_key() const {
    const AdapterInfo& i = info();
    if (i.backend != Backend::Vulkan) return std::nullopt;
    char key[32];
    std::snprintf(key, sizeof key, "vulkan_%04x_%04x", i.vendor, i.device);
    return std::string(key);
}

Result<Device> Adapter::request_device(const DeviceDesc& d) const {
    const HeadlessAdapter& a = inst_->config.adapters[index_];
    if (a.refuse_device) return fail(*a.refuse_device);
    if (!a.features.contains_all(d.required_features)) {
        std::string missing;
        for (std::uint32_t bit = 1; bit != 0 && bit <= d.required_features.bits; bit <<= 1) {
            if ((d.required_features.bits & bit) && !(a.features.bits & bit)) {
                if (!missing.empty()) missing += ", ";
                missing += feature_name(static_cast<Feature>(bit));
            }
        }
        return fail("Unsupported features were requested: " + missing);
    }
    if (auto name = limit_exceeding(a.limits, d.required_limits))
        return fail("Limit '" + *name + "' value is better than allowed by the adapter");
    auto s = std::make_shared<DeviceState>();
    s->instance = inst_;
    s->info = a.info;
    s->features = d.required_features;
    s->limits = d.required_limits;
    s->label = d.label;
    if (inst_->open_device) {
        auto backend = inst_->open_device(index_, *s);
        if (!backend) return fail(backend.error());
        s->backend = std::move(*backend);
    }
    return DeviceAccess::make(std::move(s));
}

// ---- surfaces ----------------------------------------------------------------------------------

std::vector<TextureFormat> Surface::formats() const {
    return {TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb, TextureFormat::Rgba8Unorm,
            TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba16Float, TextureFormat::Rgb10a2Unorm};
}

Result<void> Surface::configure(Device& device, const SurfaceConfiguration& c) {
    if (!device.valid()) return fail("surface: invalid device");
    const auto fm = formats();
    if (std::find(fm.begin(), fm.end(), c.format) == fm.end())
        return fail("surface: format " + format_name(c.format) + " is not supported");
    if (c.width == 0 || c.height == 0) return fail("surface: the configured size is empty");
    const std::uint32_t max = device.limits().max_texture_dimension_2d;
    if (c.width > max || c.height > max)
        return fail("surface: size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                    " exceeds the maximum texture dimension (" + std::to_string(max) + ")");
    if (!(c.usage & texture_usage::RenderAttachment)) return fail("surface: usage must include RenderAttachment");
    for (TextureFormat vf : c.view_formats)
        if (format_linear(vf) != format_linear(c.format))
            return fail("surface: view format " + format_name(vf) + " is not compatible with " + format_name(c.format));
    s_->config = c;
    s_->device = device;
    s_->current.reset();
    // Configuring for the window's present size ends an outdated state.
    if (s_->target_width == 0 && s_->target_height == 0) {
        s_->target_width = c.width;
        s_->target_height = c.height;
    }
    return {};
}

SurfaceTexture Surface::get_current_texture() {
    SurfaceTexture out;
    if (!s_->config) {
        out.status = SurfaceStatus::Outdated;
        return out;
    }
    if (s_->device.is_lost()) {
        out.status = SurfaceStatus::Lost;
        return out;
    }
    if (s_->forced) {
        out.status = *s_->forced;
        return out;
    }
    if (s_->target_width != s_->config->width || s_->target_height != s_->config->height) {
        out.status = SurfaceStatus::Outdated;
        return out;
    }
    if (!s_->current) {
        TextureDesc d;
        d.label = "surface";
        d.size = {s_->config->width, s_->config->height, 1};
        d.format = s_->config->format;
        d.usage = s_->config->usage;
        d.view_formats = s_->config->view_formats;
        s_->current = s_->device.create_texture(d);
    }
    out.status = SurfaceStatus::Success;
    out.texture = s_->current;
    return out;
}

Result<void> Surface::present() {
    if (!s_->current) return fail("surface: present without an acquired texture");
    s_->current.reset();
    ++s_->presented;
    return {};
}

std::uint64_t Surface::presented() const { return s_->presented; }

// ---- test hooks --------------------------------------------------------------------------------

void headless_lose_device(Device& device, const std::string& message) {
    DeviceAccess::state(device)->lose(DeviceLostReason::Unknown, message);
}

void headless_set_acquire_status(Surface& surface, SurfaceStatus status) {
    auto s = InstanceAccess::state(surface);
    if (status == SurfaceStatus::Success) s->forced.reset();
    else s->forced = status;
}

void headless_resize_surface(Surface& surface, std::uint32_t width, std::uint32_t height) {
    auto s = InstanceAccess::state(surface);
    s->target_width = width;
    s->target_height = height;
    s->current.reset();
}

}  // namespace dv::gpu

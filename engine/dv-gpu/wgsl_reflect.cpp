#include "dv-gpu/wgsl_reflect.hpp"

#include <cctype>
#include <cstddef>
#include <functional>

namespace dv::gpu {
namespace {

struct Token {
    std::string text;
    bool ident = false;
    std::size_t at = 0;  // byte offset in the text
};

bool ident_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool ident_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

Result<std::vector<Token>> tokenize(const std::string& s) {
    std::vector<Token> out;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            // Block comments nest in WGSL.
            int depth = 0;
            do {
                if (i + 1 < n && s[i] == '/' && s[i + 1] == '*') {
                    ++depth;
                    i += 2;
                } else if (i + 1 < n && s[i] == '*' && s[i + 1] == '/') {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            } while (depth > 0 && i < n);
            if (depth > 0) return fail("wgsl: unterminated block comment");
        } else if (ident_start(c)) {
            std::size_t j = i;
            while (j < n && ident_char(s[j])) ++j;
            out.push_back({s.substr(i, j - i), true, i});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            std::size_t j = i;
            while (j < n && (ident_char(s[j]) || s[j] == '.')) ++j;
            out.push_back({s.substr(i, j - i), false, i});
            i = j;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '>') {
            out.push_back({"->", false, i});
            i += 2;
        } else {
            out.push_back({std::string(1, c), false, i});
            ++i;
        }
    }
    return out;
}

struct Attr {
    std::string name;
    std::vector<std::string> args;
};

struct Member {
    std::vector<Attr> attrs;
    std::string name;
    std::string type;
};

struct Function {
    std::vector<Attr> attrs;
    std::string name;
    std::vector<Member> params;
    std::vector<Attr> ret_attrs;
    std::string ret_type;
    std::size_t body_begin = 0;  // token range of the body
    std::size_t body_end = 0;
};

class Parser {
public:
    explicit Parser(std::vector<Token> t) : t_(std::move(t)) {}

    Result<ShaderReflection> run();

private:
    std::vector<Token> t_;
    std::size_t p_ = 0;
    std::map<std::string, std::vector<Member>> structs_;
    std::vector<Function> functions_;
    std::map<std::string, std::size_t> global_index_;  // binding name -> index in result

    bool at_end() const { return p_ >= t_.size(); }
    const std::string& peek(std::size_t k = 0) const {
        static const std::string empty;
        return p_ + k < t_.size() ? t_[p_ + k].text : empty;
    }
    bool accept(const char* s) {
        if (!at_end() && t_[p_].text == s) {
            ++p_;
            return true;
        }
        return false;
    }
    Result<std::vector<Attr>> attributes();
    Result<std::string> type_until_delim();
    Result<std::size_t> skip_balanced(char open, char close);
    Result<void> parse_struct();
    Result<void> parse_function(std::vector<Attr> attrs);
    Result<void> parse_var(std::vector<Attr> attrs, ShaderReflection& r);
};

Result<std::vector<Attr>> Parser::attributes() {
    std::vector<Attr> out;
    while (accept("@")) {
        if (at_end() || !t_[p_].ident) return fail("wgsl: attribute without a name");
        Attr a{t_[p_++].text, {}};
        if (accept("(")) {
            std::string cur;
            int depth = 0;
            while (true) {
                if (at_end()) return fail("wgsl: unterminated attribute");
                const std::string& s = t_[p_++].text;
                if (s == "(") ++depth;
                if (s == ")") {
                    if (depth == 0) break;
                    --depth;
                }
                if (s == "," && depth == 0) {
                    a.args.push_back(cur);
                    cur.clear();
                } else {
                    cur += s;
                }
            }
            if (!cur.empty()) a.args.push_back(cur);
        }
        out.push_back(std::move(a));
    }
    return out;
}

// A type runs to the first ',', ')', ';', '=' or '{' outside its angle brackets.
Result<std::string> Parser::type_until_delim() {
    std::string out;
    int depth = 0;
    while (!at_end()) {
        const std::string& s = t_[p_].text;
        if (depth == 0 && (s == "," || s == ")" || s == ";" || s == "=" || s == "{" || s == "}"))
            break;
        if (s == "<") ++depth;
        if (s == ">") --depth;
        out += s;
        ++p_;
    }
    if (out.empty()) return fail("wgsl: missing type");
    return out;
}

Result<std::size_t> Parser::skip_balanced(char open, char close) {
    // At the opening token; returns the index of its closing token and moves past it.
    int depth = 0;
    while (!at_end()) {
        const std::string& s = t_[p_].text;
        if (s.size() == 1 && s[0] == open) ++depth;
        if (s.size() == 1 && s[0] == close) {
            --depth;
            if (depth == 0) {
                return p_++;
            }
        }
        ++p_;
    }
    return fail("wgsl: unbalanced braces");
}

Result<void> Parser::parse_struct() {
    if (at_end() || !t_[p_].ident) return fail("wgsl: struct without a name");
    const std::string name = t_[p_++].text;
    if (!accept("{")) return fail("wgsl: struct " + name + " without a body");
    std::vector<Member> members;
    while (!accept("}")) {
        if (at_end()) return fail("wgsl: unterminated struct " + name);
        auto attrs = attributes();
        if (!attrs) return fail(attrs.error());
        if (at_end() || !t_[p_].ident) return fail("wgsl: bad member in struct " + name);
        Member m;
        m.attrs = std::move(*attrs);
        m.name = t_[p_++].text;
        if (!accept(":")) return fail("wgsl: member without a type in struct " + name);
        auto ty = type_until_delim();
        if (!ty) return fail(ty.error());
        m.type = *ty;
        members.push_back(std::move(m));
        accept(",");
    }
    accept(";");
    if (!structs_.emplace(name, std::move(members)).second) return fail("wgsl: redeclaration of '" + name + "'");
    return {};
}

Result<void> Parser::parse_function(std::vector<Attr> attrs) {
    if (at_end() || !t_[p_].ident) return fail("wgsl: function without a name");
    Function f;
    f.attrs = std::move(attrs);
    f.name = t_[p_++].text;
    if (!accept("(")) return fail("wgsl: function " + f.name + " without parameters");
    while (!accept(")")) {
        if (at_end()) return fail("wgsl: unterminated parameters of " + f.name);
        auto pa = attributes();
        if (!pa) return fail(pa.error());
        if (at_end() || !t_[p_].ident) return fail("wgsl: bad parameter of " + f.name);
        Member m;
        m.attrs = std::move(*pa);
        m.name = t_[p_++].text;
        if (!accept(":")) return fail("wgsl: parameter without a type in " + f.name);
        auto ty = type_until_delim();
        if (!ty) return fail(ty.error());
        m.type = *ty;
        f.params.push_back(std::move(m));
        accept(",");
    }
    if (accept("->")) {
        auto ra = attributes();
        if (!ra) return fail(ra.error());
        f.ret_attrs = std::move(*ra);
        auto ty = type_until_delim();
        if (!ty) return fail(ty.error());
        f.ret_type = *ty;
    }
    if (peek() != "{") return fail("wgsl: function " + f.name + " without a body");
    f.body_begin = p_;
    auto end = skip_balanced('{', '}');
    if (!end) return fail(end.error());
    f.body_end = *end;
    functions_.push_back(std::move(f));
    return {};
}

std::optional<std::uint32_t> number_arg(const std::vector<Attr>& attrs, const std::string& name) {
    for (const Attr& a : attrs) {
        if (a.name != name || a.args.size() != 1) continue;
        std::string v = a.args[0];
        if (!v.empty() && (v.back() == 'u' || v.back() == 'i')) v.pop_back();
        if (v.empty() || v.size() > 9) return std::nullopt;
        for (char c : v)
            if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
        return static_cast<std::uint32_t>(std::stoul(v));
    }
    return std::nullopt;
}
bool has_attr(const std::vector<Attr>& attrs, const std::string& name) {
    for (const Attr& a : attrs)
        if (a.name == name) return true;
    return false;
}

TextureSampleType sample_of(const std::string& ty, bool& float_any) {
    float_any = false;
    if (ty.find("<u32") != std::string::npos) return TextureSampleType::Uint;
    if (ty.find("<i32") != std::string::npos) return TextureSampleType::Sint;
    float_any = true;
    return TextureSampleType::Float;
}

Result<void> Parser::parse_var(std::vector<Attr> attrs, ShaderReflection& r) {
    std::string space;
    if (accept("<")) {
        while (!accept(">")) {
            if (at_end()) return fail("wgsl: unterminated address space");
            space += t_[p_++].text;
        }
    }
    if (at_end() || !t_[p_].ident) return fail("wgsl: var without a name");
    const std::string name = t_[p_++].text;
    std::string ty;
    if (accept(":")) {
        auto t = type_until_delim();
        if (!t) return fail(t.error());
        ty = *t;
    }
    int depth = 0;
    while (!at_end() && !(depth == 0 && peek() == ";")) {
        if (peek() == "(" || peek() == "{") ++depth;
        if (peek() == ")" || peek() == "}") --depth;
        ++p_;
    }
    if (!accept(";")) return fail("wgsl: var " + name + " without ';'");
    const auto group = number_arg(attrs, "group");
    const auto binding = number_arg(attrs, "binding");
    if (!group || !binding) {
        if (space.empty() && (ty.starts_with("texture") || ty.starts_with("sampler")))
            return fail("wgsl: resource " + name + " without @group and @binding");
        return {};
    }
    ShaderBinding b;
    b.group = *group;
    b.binding = *binding;
    b.name = name;
    if (space.starts_with("uniform")) {
        b.type = BindingType::uniform();
    } else if (space.starts_with("storage")) {
        b.type = BindingType::storage(space.find("read_write") == std::string::npos);
    } else if (ty == "sampler_comparison") {
        b.type = BindingType::sampler_of(SamplerBindingType::Comparison);
    } else if (ty == "sampler") {
        b.type = BindingType::sampler_of(SamplerBindingType::Filtering);
        b.sampler_any = true;
    } else if (ty.starts_with("texture_depth_")) {
        const std::string rest = ty.substr(14);
        ViewDimension d = rest == "2d" ? ViewDimension::D2
                          : rest == "2d_array" ? ViewDimension::D2Array
                          : rest == "cube" ? ViewDimension::Cube
                          : rest == "cube_array" ? ViewDimension::CubeArray
                          : rest == "multisampled_2d" ? ViewDimension::D2 : ViewDimension::Undefined;
        if (d == ViewDimension::Undefined) return fail("wgsl: unknown texture type " + ty);
        b.type = BindingType::texture(d, TextureSampleType::Depth, rest == "multisampled_2d");
    } else if (ty.starts_with("texture_storage_")) {
        // texture_storage_2d<rgba8unorm,write>: dimension, texel format, access.
        const std::size_t open = ty.find('<'), comma = ty.find(',', open), close = ty.rfind('>');
        if (open == std::string::npos || comma == std::string::npos || close == std::string::npos || close < comma)
            return fail("wgsl: bad storage texture type " + ty);
        const std::string dim = ty.substr(16, open - 16);
        const std::string texel = ty.substr(open + 1, comma - open - 1);
        const std::string access = ty.substr(comma + 1, close - comma - 1);
        const ViewDimension d = dim == "1d" ? ViewDimension::D1
                                : dim == "2d" ? ViewDimension::D2
                                : dim == "2d_array" ? ViewDimension::D2Array
                                : dim == "3d" ? ViewDimension::D3 : ViewDimension::Undefined;
        if (d == ViewDimension::Undefined) return fail("wgsl: unknown texture type " + ty);
        TextureFormat f = TextureFormat::Undefined;
        for (int i = 1; i <= static_cast<int>(TextureFormat::Astc6x6UnormSrgb); ++i)
            if (format_name(static_cast<TextureFormat>(i)) == texel) f = static_cast<TextureFormat>(i);
        if (!storage_format(f)) return fail("wgsl: " + texel + " is not a storage texel format (" + name + ")");
        const StorageTextureAccess a = access == "write" ? StorageTextureAccess::WriteOnly
                                       : access == "read" ? StorageTextureAccess::ReadOnly
                                       : access == "read_write" ? StorageTextureAccess::ReadWrite
                                                                : static_cast<StorageTextureAccess>(255);
        if (static_cast<int>(a) == 255) return fail("wgsl: unknown access " + access + " (" + name + ")");
        b.type = BindingType::storage_texture(f, a, d);
    } else if (ty.starts_with("texture_")) {
        static const std::pair<const char*, ViewDimension> dims[] = {
            {"texture_1d<", ViewDimension::D1},         {"texture_2d<", ViewDimension::D2},
            {"texture_2d_array<", ViewDimension::D2Array}, {"texture_3d<", ViewDimension::D3},
            {"texture_cube<", ViewDimension::Cube},     {"texture_cube_array<", ViewDimension::CubeArray},
            {"texture_multisampled_2d<", ViewDimension::D2}};
        bool found = false;
        for (const auto& [prefix, d] : dims) {
            if (ty.starts_with(prefix)) {
                bool fa = false;
                const TextureSampleType st = sample_of(ty, fa);
                b.type = BindingType::texture(d, st, ty.starts_with("texture_multisampled"));
                b.float_any = fa;
                found = true;
                break;
            }
        }
        if (!found) return fail("wgsl: unknown texture type " + ty);
    } else {
        return fail("wgsl: resource " + name + " of unknown kind");
    }
    global_index_[name] = r.bindings.size();
    r.bindings.push_back(std::move(b));
    return {};
}

// Scalar kind and component count of an input or output type.
std::optional<ShaderIo> io_of(const std::string& ty) {
    ShaderIo io;
    std::string t = ty;
    if (t.size() == 5 && t.starts_with("vec") && (t[4] == 'f' || t[4] == 'u' || t[4] == 'i' || t[4] == 'h')) {
        io.components = static_cast<std::uint32_t>(t[3] - '0');
        io.kind = t[4] == 'u' ? SampleKind::Uint : t[4] == 'i' ? SampleKind::Sint : SampleKind::Float;
        return io;
    }
    std::string scalar = t;
    io.components = 1;
    if (t.starts_with("vec") && t.size() > 5 && t[4] == '<' && t.back() == '>') {
        io.components = static_cast<std::uint32_t>(t[3] - '0');
        scalar = t.substr(5, t.size() - 6);
    }
    if (io.components < 1 || io.components > 4) return std::nullopt;
    if (scalar == "f32" || scalar == "f16") io.kind = SampleKind::Float;
    else if (scalar == "u32") io.kind = SampleKind::Uint;
    else if (scalar == "i32") io.kind = SampleKind::Sint;
    else return std::nullopt;
    return io;
}

Result<ShaderReflection> Parser::run() {
    ShaderReflection r;
    while (!at_end()) {
        const std::size_t decl_begin = t_[p_].at;
        auto attrs = attributes();
        if (!attrs) return fail(attrs.error());
        if (at_end()) break;
        const std::string kw = t_[p_++].text;
        if (kw == ";") continue;
        if (kw == "struct") {
            if (auto s = parse_struct(); !s) return fail(s.error());
        } else if (kw == "fn") {
            if (auto s = parse_function(std::move(*attrs)); !s) return fail(s.error());
        } else if (kw == "var") {
            if (auto s = parse_var(std::move(*attrs), r); !s) return fail(s.error());
        } else if (kw == "override" || kw == "const" || kw == "alias" || kw == "enable" ||
                   kw == "diagnostic" || kw == "requires" || kw == "const_assert") {
            const std::size_t keyword_end = t_[p_ - 1].at + kw.size();
            std::string name = !at_end() ? t_[p_].text : std::string();
            std::string type;
            bool has_default = false;
            if (kw == "override" && p_ + 2 < t_.size() && t_[p_ + 1].text == ":") {
                p_ += 2;
                auto ty = type_until_delim();
                if (!ty) return fail(ty.error());
                type = *ty;
            }
            int depth = 0;
            while (!at_end() && !(depth == 0 && peek() == ";")) {
                if (depth == 0 && peek() == "=") has_default = true;
                if (peek() == "(" || peek() == "{") ++depth;
                if (peek() == ")" || peek() == "}") --depth;
                ++p_;
            }
            if (!accept(";")) return fail("wgsl: declaration without ';'");
            if (kw == "override")
                r.overrides.push_back({name, type, has_default, decl_begin, keyword_end, t_[p_ - 1].at + 1});
        } else {
            return fail("wgsl: unexpected '" + kw + "' at the top level");
        }
    }

    // Module-scope names are declared once.
    std::set<std::string> names;
    for (const auto& [name, members] : structs_) names.insert(name);
    for (const ShaderBinding& b : r.bindings)
        if (!names.insert(b.name).second) return fail("wgsl: redeclaration of '" + b.name + "'");
    std::map<std::string, std::size_t> fn_index;
    for (std::size_t i = 0; i < functions_.size(); ++i) {
        if (!names.insert(functions_[i].name).second) return fail("wgsl: redeclaration of '" + functions_[i].name + "'");
        fn_index[functions_[i].name] = i;
    }

    for (const Function& f : functions_) {
        EntryPoint e;
        e.name = f.name;
        if (has_attr(f.attrs, "vertex")) e.stage = ShaderStage::Vertex;
        else if (has_attr(f.attrs, "fragment")) e.stage = ShaderStage::Fragment;
        else if (has_attr(f.attrs, "compute")) e.stage = ShaderStage::Compute;
        else continue;
        // Locations of a value: its own attribute, or the members of its struct type.
        auto collect = [&](const std::vector<Attr>& attrs, const std::string& ty,
                           std::vector<ShaderIo>& out) -> Result<void> {
            if (auto loc = number_arg(attrs, "location")) {
                auto io = io_of(ty);
                if (!io) return fail("wgsl: location of unsupported type " + ty + " in " + f.name);
                io->location = *loc;
                out.push_back(*io);
                return {};
            }
            auto s = structs_.find(ty);
            if (s == structs_.end()) return {};
            for (const Member& m : s->second) {
                if (auto loc = number_arg(m.attrs, "location")) {
                    auto io = io_of(m.type);
                    if (!io) return fail("wgsl: location of unsupported type " + m.type);
                    io->location = *loc;
                    out.push_back(*io);
                }
            }
            return {};
        };
        if (e.stage == ShaderStage::Vertex) {
            for (const Member& p : f.params)
                if (auto s = collect(p.attrs, p.type, e.inputs); !s) return fail(s.error());
        }
        if (e.stage == ShaderStage::Fragment && !f.ret_type.empty()) {
            if (auto s = collect(f.ret_attrs, f.ret_type, e.outputs); !s) return fail(s.error());
        }
        // Every function and resource the entry reaches through its bodies.
        std::set<std::size_t> seen;
        std::set<std::pair<std::uint32_t, std::uint32_t>> used;
        std::vector<std::size_t> work{fn_index[f.name]};
        while (!work.empty()) {
            const std::size_t k = work.back();
            work.pop_back();
            if (!seen.insert(k).second) continue;
            const Function& g = functions_[k];
            for (std::size_t i = g.body_begin; i <= g.body_end && i < t_.size(); ++i) {
                if (!t_[i].ident) continue;
                if (auto it = fn_index.find(t_[i].text); it != fn_index.end()) work.push_back(it->second);
                if (auto it = global_index_.find(t_[i].text); it != global_index_.end()) {
                    const ShaderBinding& b = r.bindings[it->second];
                    used.insert({b.group, b.binding});
                }
            }
        }
        e.bindings.assign(used.begin(), used.end());
        r.entry_points.push_back(std::move(e));
    }
    return r;
}

}  // namespace

const EntryPoint* ShaderReflection::entry(const std::string& name) const {
    for (const EntryPoint& e : entry_points)
        if (e.name == name) return &e;
    return nullptr;
}

const ShaderBinding* ShaderReflection::binding(std::uint32_t group, std::uint32_t b) const {
    for (const ShaderBinding& x : bindings)
        if (x.group == group && x.binding == b) return &x;
    return nullptr;
}

Result<ShaderReflection> reflect_wgsl(const std::string& text) {
    auto tokens = tokenize(text);
    if (!tokens) return fail(tokens.error());
    Parser p(std::move(*tokens));
    return p.run();
}

}  // namespace dv::gpu

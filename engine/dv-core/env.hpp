#pragma once
// Environment switches (all begin with DV_): each is read from the environment once, on first use,
// and keeps that value for the life of the process.
#include <optional>
#include <string>
#include <string_view>

namespace dv::core {

std::optional<std::string> env_switch(std::string_view name);

// Fixes a switch's value before (or instead of) the environment read; for tests.
void set_env_switch(std::string_view name, std::optional<std::string> value);

}  // namespace dv::core

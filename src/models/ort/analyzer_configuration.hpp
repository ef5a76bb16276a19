#pragma once
#include "describe/free_value.hpp"
namespace ombrix::models::ort {
struct AnalyzerConfigurationName {
    static constexpr std::string_view name = "AnalyzerConfiguration";
};
using AnalyzerConfiguration = describe::FreeMapRecord<AnalyzerConfigurationName>;
}  // namespace ombrix::models::ort

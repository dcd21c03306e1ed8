// The environment variables model keys are read from (resolve.h says which request may use which).
// Header only, so that whoever must keep keys away from a child process (the command sandbox of
// "default" mode) can name them without linking the model clients.
//
// Thread-safety: immutable data.
#pragma once

#include <array>
#include <string_view>

namespace velmar::llm::configured {

inline constexpr std::string_view kOpenAIKeyVariable = "OPENAI_API_KEY";
inline constexpr std::string_view kDeepSeekKeyVariable = "DEEPSEEK_API_KEY";
inline constexpr std::string_view kZhipuKeyVariable = "ZHIPU_API_KEY";
inline constexpr std::string_view kAnthropicKeyVariable = "ANTHROPIC_API_KEY";
inline constexpr std::string_view kDashScopeKeyVariable = "DASHSCOPE_API_KEY";
inline constexpr std::string_view kBailianKeyVariable = "BAILIAN_API_KEY";
inline constexpr std::string_view kOllamaKeyVariable = "OLLAMA_API_KEY";
// The system's own key, for any provider.
inline constexpr std::string_view kVelmarKeyVariable = "VELMAR_API_KEY";

inline constexpr std::array<std::string_view, 8> kAPIKeyVariables = {
    kOpenAIKeyVariable,    kDeepSeekKeyVariable, kZhipuKeyVariable,  kAnthropicKeyVariable,
    kDashScopeKeyVariable, kBailianKeyVariable,  kOllamaKeyVariable, kVelmarKeyVariable,
};

}  // namespace velmar::llm::configured

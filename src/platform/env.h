// The environment variables the program reads (KELDORA_SETTINGS,
// KELDORA_LOG, KELDORA_LPT1 ...), looked up through one place, so that a
// test can give its own values without changing the process's environment.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kx {

struct Env {
    // Test hook: values that stand in for the process's environment; a name
    // given as nullopt reads as unset.
    std::map<std::string, std::optional<std::string>> given;
};

// The value of the variable; empty when it is unset.
std::string envvalue(const Env& env, const std::string& name);
// The whole environment as "NAME=VALUE" entries, for a program this one
// starts: it sees what this one sees.
std::vector<std::string> environment(const Env& env);

}  // namespace kx

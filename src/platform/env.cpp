/*
 * Lets the values in given win over the process's environment, in single lookups and in the full
 * list.
 */
#include "platform/env.h"

#include <unistd.h>

#include <cstdlib>

namespace kx {

std::string envvalue(const Env& env, const std::string& name) {
    auto it = env.given.find(name);
    if (it != env.given.end()) return it->second.value_or("");
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

std::vector<std::string> environment(const Env& env) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // A name given as nullopt is left out here too, and is not added again below.
        if (env.given.count(entry.substr(0, entry.find('='))) == 0) out.push_back(entry);
    }
    for (const auto& [name, value] : env.given)
        if (value) out.push_back(name + "=" + *value);
    return out;
}

}  // namespace kx

#include "console/prompt.h"

#include <cstring>
#include <string_view>

namespace {

struct prompt_row {
    std::string_view text;
    prompt_kind kind;
};

// Table order decides, not the order of arrival: "Switch#" wins over "Switch(config)#".
constexpr prompt_row prompt_table[] = {
    {"Username:", username},
    {"Password:", password},
    {"Switch>", user_exec},
    {"Switch#", privileged},
    {"Switch(config)#", config},
    {"Switch(config-vlan)#", config_vlan},
    {"Switch(config-if)#", config_if},
};

}  // namespace

prompt_kind recognize_prompt(const char* receive_window, std::int32_t& fill) {
    for (const prompt_row& row : prompt_table) {
        if (row.text.size() > static_cast<std::size_t>(fill)) continue;
        if (std::strstr(receive_window, row.text.data()) != nullptr) {
            fill = 0;
            return row.kind;
        }
    }
    return none;
}

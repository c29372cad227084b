#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kv::shell {

// A facility command allowed for one window.
struct Grant {
    std::string window;
    std::string facility;
    std::string command;
};

// The page's permissions for the shell's facility commands. The program's own commands are
// not part of it and are always allowed.
class PermissionList {
public:
    PermissionList() = default;
    explicit PermissionList(std::vector<Grant> grants);

    bool allows(std::string_view window, std::string_view facility, std::string_view command) const;
    const std::vector<Grant>& grants() const { return grants_; }

private:
    std::vector<Grant> grants_;
};

// Expands named command sets ("dialog:default", "core:default", ...) into grants for a window.
Result<std::vector<Grant>> expand_command_sets(std::string_view window, const std::vector<std::string>& set_names);

// The facility and command of "plugin:NAME|COMMAND"; nothing for any other text.
struct FacilityCommand {
    std::string_view facility;
    std::string_view command;
};
std::optional<FacilityCommand> parse_facility_command(std::string_view name);

}

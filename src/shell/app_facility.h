#pragma once

#include "shell/app_context.h"
#include "shell/facility.h"

namespace kv::shell {

// The built-in "app" facility: what the page may ask about the application itself.
class AppFacility : public Facility {
public:
    AppFacility(Identity identity, std::string shell_version);
    std::string_view name() const override { return "app"; }
    void call(std::string_view command, Request request) override;

private:
    Identity identity_;
    std::string shell_version_;
};

}

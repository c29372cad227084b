#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/facility.h"

namespace kv::shell {

// Hands an address or a folder to the operating system's default application.
class UriLauncher {
public:
    virtual ~UriLauncher() = default;
    virtual Status launch(const std::string& uri) = 0;
    virtual Status open_folder(const std::string& path) = 0;
};

std::unique_ptr<UriLauncher> make_toolkit_uri_launcher();

// Whether the address matches one of the scope's patterns ("https://*": the scheme compared
// without regard to case, then anything).
bool url_in_scope(std::string_view url, const std::vector<std::string>& scope);

// The "opener" facility: open_url for addresses within the scope, reveal_item_in_dir.
class OpenerFacility : public Facility {
public:
    explicit OpenerFacility(std::shared_ptr<UriLauncher> launcher);
    // The addresses open_url accepts; none until the configuration sets them.
    void set_scope(std::vector<std::string> scope);
    std::string_view name() const override { return "opener"; }
    void call(std::string_view command, Request request) override;

private:
    std::vector<std::string> scope_;
    std::shared_ptr<UriLauncher> launcher_;
};

}

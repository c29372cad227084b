#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/facility.h"

namespace kv::shell {

// Something the page holds by number between calls (an update found by a check, a downloaded
// package). It goes when the page closes it or the process ends.
class Resource {
public:
    virtual ~Resource() = default;
};

// The page's handles. Numbers start at 1 and are never reused. Main thread only; a task that
// still uses a resource keeps its own reference, so closing never pulls it from under the task.
class ResourceTable {
public:
    uint32_t add(std::shared_ptr<Resource> resource);
    // The resource of that number if it is of type T.
    template <class T>
    std::shared_ptr<T> get(uint32_t rid) const
    {
        auto found = resources_.find(rid);
        return found == resources_.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
    }
    // Whether the number was held.
    bool close(uint32_t rid);

private:
    uint32_t next_rid_ = 1;
    std::map<uint32_t, std::shared_ptr<Resource>> resources_;
};

// The built-in "resources" facility: "close" {rid} releases a handle.
class ResourcesFacility : public Facility {
public:
    explicit ResourcesFacility(std::shared_ptr<ResourceTable> table);
    std::string_view name() const override { return "resources"; }
    void call(std::string_view command, Request request) override;

private:
    std::shared_ptr<ResourceTable> table_;
};
}

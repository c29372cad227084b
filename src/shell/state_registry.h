#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace kv::shell {

// The shell's managed state: at most one value per type, looked up by type. Thread-safe; the
// lock is held for the registration or the lookup only.
class StateRegistry {
public:
    template <class T>
    std::expected<void, std::string> manage(std::shared_ptr<T> value) {
        return insert(typeid(T), std::move(value));
    }

    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard guard(lock_);
        auto found = values_.find(typeid(T));
        return found == values_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }

private:
    std::expected<void, std::string> insert(const std::type_info& type, std::shared_ptr<void> value);

    mutable std::mutex lock_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}

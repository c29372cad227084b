#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "support/recording_sink.h"

namespace kv::testing {

// Records every event and sets the cancel flag when a payload holds the given text, as a
// user's cancel at that point of the run would.
class CancelOnLog final : public RecordingSink {
public:
    CancelOnLog(std::atomic<bool>& cancel, std::string text)
        : cancel_(cancel)
        , text_(std::move(text))
    {
    }
    void emit(std::string_view name, std::string_view payload_json) override
    {
        RecordingSink::emit(name, payload_json);
        if (payload_json.find(text_) != std::string_view::npos)
            cancel_ = true;
    }

private:
    std::atomic<bool>& cancel_;
    std::string text_;
};

}

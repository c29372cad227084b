#pragma once

#include "commands/call.h"

namespace kv::commands {

// Compose analysis: resolves with a ComposeInfo, or with null when there is nothing to show.
Status load_compose_by_path(Call call);
// Compose analysis that rejects with the reading or parsing message.
Status parse_compose(Call call);
// One deployment's history entries, newest first.
Status history_list(Call call);
}

#pragma once

#include "engine/run/deploy_state.h"

namespace kv::engine {

// The body of deploy_cancel: sets the cancel flag and asks the recorded build process, if
// any, to end with SIGTERM (sent directly, so no "kill" program is looked up). Errors of the
// signal are ignored and the recorded id stays. Safe from any thread while a run works on
// others.
void deploy_cancel(DeployState& state);

}

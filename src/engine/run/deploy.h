#pragma once

#include "base/result.h"
#include "engine/run/deploy_state.h"
#include "engine/run/event_sink.h"
#include "records/types.h"

namespace kv::engine {

// One whole deployment run: clears the cancel state, reads the compose file, builds the
// selected images that have a build section, tags them with the run's version, rewrites the
// compose file to name them, runs the remote phase and records the run in the history. Every
// failure of a phase is reported through the events and ends in a DeployResult with success
// false. Blocks its thread on local processes and the network: run it on the runtime's
// blocking pool.
records::DeployResult run_deploy(EventSink& events, DeployState& state, const records::DeployConfig& config);

}

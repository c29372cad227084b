#pragma once

namespace kv::base {

using u128 = unsigned __int128;

// Wall-clock time since the Unix epoch; 0 when the clock reads earlier than the epoch.
u128 unix_nanos();
u128 unix_millis();

}

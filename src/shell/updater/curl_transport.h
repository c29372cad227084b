#pragma once

#include <memory>
#include <string>

#include "shell/updater/transport.h"

namespace kv::shell::updater {

// The transport over libcurl. user_agent names the program and its version. The certificate
// authorities are the system's, or the bundle named by SSL_CERT_FILE when that is set, as for
// other OpenSSL programs.
std::unique_ptr<Transport> make_curl_transport(std::string user_agent);

}

/*
 * Builds bash scripts that stand in for docker on the bed. Each intercepts the one compose call an
 * older server would reject and passes everything else to the bed's real client found under
 * KV_DOCKER_BIN.
 */
#include "support/server_variants.h"

#include <fmt/format.h>

#include "support/bed.h"

namespace kv::testing {
namespace {

std::string real_client()
{
    // The script embeds this path in single quotes.
    return bed_var("KV_DOCKER_BIN") + "/docker";
}

}

std::string docker_without_compose_script()
{
    // The client names the unknown command in its error; the stand-in name is put back.
    return fmt::format("#!/bin/bash\n"
                       "if [ \"$1\" = compose ]; then\n"
                       "  shift\n"
                       "  error=$('{0}' kv-absent-plugin \"$@\" 2>&1 >/dev/null)\n"
                       "  code=$?\n"
                       "  printf '%s\\n' \"${{error//kv-absent-plugin/compose}}\" >&2\n"
                       "  exit $code\n"
                       "fi\n"
                       "exec '{0}' \"$@\"\n",
        real_client());
}

std::string compose_without_json_format_script()
{
    // The test pads the arguments with spaces and matches " ps " followed later by "--format".
    // Only a compose ps call that asks for a format gets the usage text on stderr and exit status
    // 1; every other call is exec'd to the real client.
    return fmt::format("#!/bin/bash\n"
                       "if [ \"$1\" = compose ] && [[ \" $* \" == *' ps '*'--format'* ]]; then\n"
                       "  cat >&2 <<'USAGE'\n"
                       "List containers.\n"
                       "\n"
                       "Usage: ps [options] [--] [SERVICE...]\n"
                       "\n"
                       "Options:\n"
                       "    -q, --quiet          Only display IDs\n"
                       "    --services           Display services\n"
                       "    --filter KEY=VAL     Filter services by a property\n"
                       "    -a, --all            Show all stopped containers (including those created by the run command)\n"
                       "USAGE\n"
                       "  exit 1\n"
                       "fi\n"
                       "exec '{}' \"$@\"\n",
        real_client());
}

}

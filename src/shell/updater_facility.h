#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "shell/facility.h"
#include "shell/main_loop.h"
#include "shell/page_events.h"
#include "shell/resources.h"
#include "shell/updater/updater.h"

namespace kv::shell {

// The "updater" facility:
//   check {}  -> null, or {rid, currentVersion, version, date, body, rawJson} for a newer
//                release; rid names the update.
//   download {rid, onEvent}          -> the rid of the verified package
//   install {updateRid, bytesRid}    -> null; the package's rid is used up
//   download_and_install {rid, onEvent} -> null
// onEvent is the page's channel handler: it receives {event: "Started", data: {contentLength}},
// one {event: "Progress", data: {chunkLength}} per chunk, and {event: "Finished"} when the
// download is complete. Network and file work runs through run_blocking; answers and events
// reach the page through the loop. One installation at a time.
class UpdaterFacility : public Facility {
public:
    using BlockingRunner = std::function<void(std::function<void()>)>;

    UpdaterFacility(std::shared_ptr<ResourceTable> resources, std::shared_ptr<MainLoop> loop,
        std::shared_ptr<EventDelivery> delivery, BlockingRunner run_blocking);
    // The updater comes from the configuration, which is built after the facilities are
    // registered; until then every command is rejected.
    void configure(std::shared_ptr<updater::Updater> updater) { updater_ = std::move(updater); }
    std::string_view name() const override { return "updater"; }
    void call(std::string_view command, Request request) override;

private:
    enum class AfterDownload {
        Hold,    // the package waits in the resource table for a later install
        Install, // the package replaces the program at once
    };

    Status check(FacilityCall& call);
    Status download(FacilityCall& call, AfterDownload after);
    Status install(FacilityCall& call);

    std::shared_ptr<updater::Updater> updater_;
    std::shared_ptr<ResourceTable> resources_;
    std::shared_ptr<MainLoop> loop_;
    std::shared_ptr<EventDelivery> delivery_;
    BlockingRunner run_blocking_;
    std::shared_ptr<std::atomic<bool>> installing_ = std::make_shared<std::atomic<bool>>(false);
};

}

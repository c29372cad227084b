/*
 * Serves the page's updater commands by running Updater calls on the blocking runner and answering
 * through each request's reply. check stores a found release in the resource table and answers
 * with its id and description. download takes that id and streams the package while posting
 * progress events to the page, then either installs it at once or stores the verified package as a
 * further resource for install. A shared flag lets one installation run at a time.
 */
#include "shell/updater_facility.h"

#include <fmt/core.h>

#include "json/fields.h"
#include "json/value.h"
#include "json/writer.h"

namespace kv::shell {

namespace {

struct UpdateResource : Resource {
    explicit UpdateResource(updater::Release release)
        : release(std::move(release))
    {
    }
    updater::Release release;
};

// Holds a verified package, and with it its temporary file, until the last reference to the
// resource goes.
struct PackageResource : Resource {
    explicit PackageResource(updater::VerifiedPackage package)
        : package(std::move(package))
    {
    }
    updater::VerifiedPackage package;
};

// Download events to the page's channel handler, in order, through the loop.
class ChannelProgress : public updater::DownloadProgress {
public:
    ChannelProgress(
        std::shared_ptr<MainLoop> loop, std::shared_ptr<EventDelivery> delivery, std::optional<uint32_t> handler)
        : loop_(std::move(loop))
        , delivery_(std::move(delivery))
        , handler_(handler)
    {
    }

    void started(std::optional<uint64_t> content_length) override
    {
        std::string length = content_length ? std::to_string(*content_length) : "null";
        // With no announced length the event carries null:
        // {"event":"Started","data":{"contentLength":null}}. The doubled braces are fmt's literal
        // braces.
        send(fmt::format(R"({{"event":"Started","data":{{"contentLength":{}}}}})", length));
    }
    void chunk(uint64_t length) override
    {
        send(fmt::format(R"({{"event":"Progress","data":{{"chunkLength":{}}}}})", length));
    }
    void finished() override { send(R"({"event":"Finished"})"); }

private:
    void send(std::string payload)
    {
        if (!handler_)
            return;
        // These calls come on the downloading thread, so the delivery is posted to the loop rather
        // than made here. Without a handler, the event is dropped.
        loop_->post([delivery = delivery_, handler = *handler_, payload = std::move(payload)] {
            delivery->deliver(handler, "updater://download", 0, payload);
        });
    }

    std::shared_ptr<MainLoop> loop_;
    std::shared_ptr<EventDelivery> delivery_;
    std::optional<uint32_t> handler_;
};

// What check answers for a newer version; the page's update card reads it.
struct UpdateDescription {
    uint32_t rid = 0;
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    std::optional<json::Value> raw_json;
};

const json::Table<UpdateDescription>& json_table(json::Tag<UpdateDescription>)
{
    static const json::Table<UpdateDescription> table{"UpdateDescription",
        {
            json::field<&UpdateDescription::rid>("rid"),
            json::field<&UpdateDescription::current_version>("currentVersion"),
            json::field<&UpdateDescription::version>("version"),
            json::field<&UpdateDescription::date, json::Absent::Null>("date"),
            json::field<&UpdateDescription::body, json::Absent::Null>("body"),
            json::field<&UpdateDescription::raw_json, json::Absent::Null>("rawJson"),
        }};
    return table;
}

std::optional<std::string> unless_empty(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::string update_description(uint32_t rid, std::string_view current_version, const updater::Release& release)
{
    std::optional<json::Value> raw;
    // An unparsable raw_json leaves raw empty instead of failing the answer.
    if (auto parsed = json::parse_value(release.raw_json))
        raw = std::move(*parsed);
    // Empty notes or an empty date become empty optionals rather than empty strings.
    return json::write_compact(UpdateDescription{rid, std::string(current_version), release.version_text,
        unless_empty(release.pub_date), unless_empty(release.notes), std::move(raw)});
}

// Clears the installation flag when the work ends, however it ends.
struct InstallingGuard {
    std::shared_ptr<std::atomic<bool>> flag;
    // The guard is owned by the blocking task's closure, so the flag is cleared when that closure
    // is destroyed, whether the install succeeded or failed.
    ~InstallingGuard() { flag->store(false); }
};

}

UpdaterFacility::UpdaterFacility(std::shared_ptr<ResourceTable> resources, std::shared_ptr<MainLoop> loop,
    std::shared_ptr<EventDelivery> delivery, BlockingRunner run_blocking)
    : resources_(std::move(resources))
    , loop_(std::move(loop))
    , delivery_(std::move(delivery))
    , run_blocking_(std::move(run_blocking))
{
}

void UpdaterFacility::call(std::string_view command, Request request)
{
    static constexpr FacilityRow<UpdaterFacility> table[] = {
        {"check", [](UpdaterFacility& facility, FacilityCall& call) { return facility.check(call); }},
        {"download", [](UpdaterFacility& facility, FacilityCall& call) { return facility.download(call, AfterDownload::Hold); }},
        {"download_and_install",
            [](UpdaterFacility& facility, FacilityCall& call) { return facility.download(call, AfterDownload::Install); }},
        {"install", [](UpdaterFacility& facility, FacilityCall& call) { return facility.install(call); }},
    };
    // Without an updater, every command is rejected before the table is consulted.
    if (!updater_)
        return request.reply->reject("the updater is not configured");
    run_facility_command<UpdaterFacility>(*this, table, FacilityCall(command, std::move(request)));
}

Status UpdaterFacility::check(FacilityCall& call)
{
    run_blocking_([updater = updater_, resources = resources_, loop = loop_, reply = call.take_reply()] {
        auto found = updater->check();
        if (!found) {
            reply->reject(std::move(found.error()));
            return;
        }
        if (!*found) {
            reply->resolve("null");
            return;
        }
        auto update = std::make_shared<UpdateResource>(std::move(**found));
        // The resource is added in a task posted to the loop, not on the blocking thread. The
        // reply resolves only once the release has its id.
        loop->post([updater, resources, reply, update] {
            uint32_t rid = resources->add(update);
            reply->resolve(update_description(rid, updater->settings().current_version, update->release));
        });
    });
    return {};
}

Status UpdaterFacility::download(FacilityCall& call, AfterDownload after)
{
    bool install = after == AfterDownload::Install;
    uint32_t rid = TRY(call.arg<uint32_t>("rid", "missing resource id"));
    auto update = resources_->get<UpdateResource>(rid);
    if (!update)
        return fail(fmt::format("resource id {} is invalid", rid));
    // exchange claims the flag atomically, so of two concurrent installs only one proceeds. A
    // plain download does not claim it. No step between the claim and the guard's creation may
    // return early, or the flag would stay set.
    if (install && installing_->exchange(true))
        return fail("an update is already being installed");
    // Without a usable handler the download runs unheard.
    auto handler = call.arg<uint32_t>("onEvent");
    auto progress = std::make_shared<ChannelProgress>(
        loop_, delivery_, handler ? std::optional<uint32_t>(*handler) : std::nullopt);
    auto guard = install ? std::make_shared<InstallingGuard>(installing_) : nullptr;
    run_blocking_([updater = updater_, resources = resources_, loop = loop_, reply = call.take_reply(), update,
                      progress, guard, install] {
        // The release resource stays in the table, so the same update can be downloaded again.
        auto package = updater->download(update->release, *progress);
        if (!package) {
            reply->reject(std::move(package.error()));
            return;
        }
        if (install) {
            // The downloaded package's temporary file is removed when package leaves scope at the
            // end of this task.
            auto installed = updater->install(*package);
            installed ? reply->resolve("null") : reply->reject(std::move(installed.error()));
            return;
        }
        auto held = std::make_shared<PackageResource>(std::move(*package));
        // The answer is the new resource's id as a number, which install later receives as
        // bytesRid.
        loop->post([resources, reply, held] { reply->resolve(std::to_string(resources->add(held))); });
    });
    return {};
}

Status UpdaterFacility::install(FacilityCall& call)
{
    uint32_t bytes_rid = TRY(call.arg<uint32_t>("bytesRid", "missing resource id"));
    auto package = resources_->get<PackageResource>(bytes_rid);
    if (!package)
        return fail(fmt::format("resource id {} is invalid", bytes_rid));
    // The resource is looked up before the flag is claimed, so a bad id leaves the flag clear. A
    // refused second install returns before the close, so the package stays in the table.
    if (installing_->exchange(true))
        return fail("an update is already being installed");
    // Closing the entry stops a second install of the same package. The task's copy of the pointer
    // keeps the package, and its file, alive until the install ends.
    resources_->close(bytes_rid);
    run_blocking_([updater = updater_, reply = call.take_reply(), package,
                      guard = std::make_shared<InstallingGuard>(installing_)] {
        auto installed = updater->install(package->package);
        installed ? reply->resolve("null") : reply->reject(std::move(installed.error()));
    });
    return {};
}

}

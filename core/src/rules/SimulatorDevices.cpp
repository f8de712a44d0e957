// Simulator devices whose runtime is no longer installed: the simulator tool lists every device
// with its availability and size, and deletes a device by its UDID. A device is deleted only
// while the tool still lists it as unavailable, so one whose runtime came back is kept.

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/BoundedJson.h"
#include "ostrel/Rules.h"
#include "rules/Catalogue.h"
#include "rules/RuleSupport.h"
#include "ostrel/Translatable.h"

namespace ostrel {
namespace {

using Json = nlohmann::ordered_json;  // members in document order, so the result is deterministic

// A UDID as the tool writes them: 8-4-4-4-12 hexadecimal digits. Anything else is never passed to
// the tool, where a word like "all" or "unavailable", or one starting with "-", would name more
// than one device.
bool isUdid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::int64_t byteCount(const Json& value) {
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(highest) ? highest : static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return std::max<std::int64_t>(value.get<std::int64_t>(), 0);
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        if (!(d < 9223372036854775808.0)) return highest;
        return d > 0 ? static_cast<std::int64_t>(d) : 0;
    }
    return 0;
}

// "com.apple.CoreSimulator.SimRuntime.iOS-17-0" reads "iOS 17.0"; another key is shown as it is.
std::string runtimeName(std::string_view key) {
    constexpr std::string_view prefix = "com.apple.CoreSimulator.SimRuntime.";
    if (!key.starts_with(prefix)) return std::string(key);
    std::string name(key.substr(prefix.size()));
    const auto dash = name.find('-');
    if (dash == std::string::npos) return name;
    name[dash] = ' ';
    for (auto i = name.find('-', dash); i != std::string::npos; i = name.find('-', i)) name[i] = '.';
    return name;
}

// A name shown as one part of the label: no "/" that would read as a folder, no control character,
// and at most 200 bytes, cut between characters so the text stays UTF-8.
std::string labelPart(std::string_view text) {
    if (text.size() > 200) {
        std::size_t end = 200;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
    }
    std::string out;
    for (const char c : text) out += (c == '/' || static_cast<unsigned char>(c) < 0x20) ? '-' : c;
    return out;
}

}  // namespace

std::vector<CleanItem> Rules::unavailableDevices(std::string_view json) {
    // A Mac holds a few hundred devices at most.
    const auto parsed = parseBoundedJson<Json>(json, {16u << 20, 16}, nullptr);
    if (!parsed || !parsed->is_object()) return {};
    const auto devices = parsed->find("devices");
    if (devices == parsed->end() || !devices->is_object()) return {};

    std::vector<CleanItem> items;
    for (const auto& [runtime, list] : devices->items()) {
        if (!list.is_array()) continue;
        for (const auto& device : list) {
            if (!device.is_object()) continue;
            // Only a device the tool itself says cannot run; a missing or odd flag keeps it.
            const auto available = device.find("isAvailable");
            if (available == device.end() || !available->is_boolean() || available->get<bool>()) continue;
            const auto udid = device.find("udid");
            if (udid == device.end() || !udid->is_string() || !isUdid(udid->get_ref<const std::string&>())) continue;
            const auto name = device.find("name");
            const std::string shown = name != device.end() && name->is_string() && !name->get_ref<const std::string&>().empty()
                                          ? labelPart(name->get_ref<const std::string&>())
                                          : std::string("Unnamed device");
            const std::string id = udid->get<std::string>();
            CleanItem item;
            // The path is only a label for the device; nothing reads or removes it on disk.
            item.url = "/Simulator Devices/" + labelPart(runtimeName(runtime)) + "/" + shown + " (" + id + ")";
            if (const auto size = device.find("dataPathSize"); size != device.end()) item.bytes = byteCount(*size);
            item.note = words("SimulatorDevices", OSTREL_TRANSLATABLE("SimulatorDevices", "Its runtime (%1) is no longer installed"),
                              {labelPart(runtimeName(runtime))});
            item.deviceID = id;
            items.push_back(std::move(item));
        }
    }
    return items;
}

std::optional<std::string> Rules::deleteUnavailableDevice(const CleanerEnvironment& env, const std::string& udid) {
    if (!isUdid(udid)) return CleanerError::commandFailed("simctl delete " + udid).what();
    if (!env.simctl) return CleanerError::commandFailed("simctl delete " + udid).what();
    const CommandResult listing = env.simctl({"list", "devices", "-j"});
    bool stillUnavailable = false;
    if (listing.status == 0)
        for (const auto& device : unavailableDevices(listing.output)) stillUnavailable |= device.deviceID == udid;
    if (!stillUnavailable)
        return "Left as it is: the simulator tool no longer lists device " + udid + " as unavailable";
    if (env.simctl({"delete", udid}).status != 0) return CleanerError::commandFailed("simctl delete " + udid).what();
    return std::nullopt;
}

namespace rules {

std::vector<CleanItem> unavailableSimulatorDevices(const CleanerEnvironment& env, const CleanerSettings&,
                                                   const RuleRow&) {
    if (!env.simctl) return {};
    const CommandResult result = env.simctl({"list", "devices", "-j"});
    if (result.status != 0) return {};
    return Rules::unavailableDevices(result.output);
}

}  // namespace rules
}  // namespace ostrel

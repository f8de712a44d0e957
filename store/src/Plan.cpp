#include "quillmere/Plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "LockFile.h"
#include "StateFile.h"
#include "StoredJson.h"
#include "ostrel/SystemCalls.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Exclusions.h"
#include "ostrel/Rules.h"
#include "quillmere/History.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace quillmere::store {
namespace {

// A plan names every item of a clean once; even a very large home stays far below this.
constexpr off_t kLargestPlan = static_cast<off_t>(detail::kDocumentBounds.bytes);

using detail::storedPath;

// Modification times keep the clock's full precision, so that an item compares equal to itself
// after the round trip: nanoseconds since the epoch.
std::int64_t nanoseconds(ostrel::TimePoint time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

ostrel::TimePoint fromNanoseconds(std::int64_t count) {
    return ostrel::TimePoint(std::chrono::duration_cast<ostrel::TimePoint::duration>(std::chrono::nanoseconds(count)));
}

// Reads the fields of one item; `why` says what is wrong, naming the item by its number.
std::optional<PlannedItem> readItem(const json& value, std::size_t index, std::string* why) {
    const std::string which = "item " + std::to_string(index + 1);
    const auto fail = [&](const std::string& text) -> std::optional<PlannedItem> {
        *why = which + " " + text;
        return std::nullopt;
    };
    if (!value.is_object()) return fail("is not an object");
    PlannedItem item;
    const auto rule = value.find("rule");
    if (rule == value.end() || !rule->is_string()) return fail("has no rule id");
    item.ruleID = rule->get<std::string>();
    const auto path = value.find("path");
    const auto read = path == value.end() ? std::nullopt : ostrel::readStoredString(*path);
    if (!read || read->empty() || read->find('\0') != std::string::npos) return fail("has no path");
    if (!fs::path(*read).is_absolute()) return fail("has a path that is not absolute");
    item.path = *read;
    const auto bytes = value.find("bytes");
    const auto size = bytes == value.end() ? std::nullopt : detail::wholeNumber(*bytes);
    if (!size || *size < 0) return fail("has no size in bytes");
    item.bytes = *size;
    if (const auto runtime = value.find("runtimeID"); runtime != value.end() && !runtime->is_null()) {
        if (!runtime->is_string()) return fail("has a runtime id that is not a string");
        item.runtimeID = runtime->get<std::string>();
    }
    if (const auto device = value.find("deviceID"); device != value.end() && !device->is_null()) {
        if (!device->is_string()) return fail("has a device id that is not a string");
        item.deviceID = device->get<std::string>();
    }
    if (item.runtimeID && item.deviceID) return fail("names both a runtime and a device");
    const auto device = value.find("device");
    const auto inode = value.find("inode");
    const auto dev = device == value.end() ? std::nullopt : detail::unsignedNumber(*device);
    const auto ino = inode == value.end() ? std::nullopt : detail::unsignedNumber(*inode);
    if (dev && ino) item.identity = ostrel::FileIdentity{*dev, *ino};
    else if (!item.throughTool()) return fail("has no device and inode");
    const auto modified = value.find("modified");
    if (modified == value.end()) return fail("has no modification time");
    if (!modified->is_null()) {
        const auto count = detail::wholeNumber(*modified);
        if (!count) return fail("has a modification time that is not a whole number of nanoseconds");
        item.modified = fromNanoseconds(*count);
    }
    if (item.throughTool()) return item;
    // Without what was inside, a change inside could not be seen: such an item is no review.
    const auto content = value.find("content");
    if (content == value.end() || !content->is_object()) return fail("has no record of its content");
    const auto field = [&](const char* key) {
        const auto it = content->find(key);
        return it == content->end() ? std::nullopt : detail::wholeNumber(*it);
    };
    const auto entries = field("entries");
    const auto allBytes = field("bytes");
    const auto changed = field("changed");
    if (!entries || *entries < 1 || !allBytes || *allBytes < 0 || !changed)
        return fail("has a record of its content without its entries, bytes or change time");
    item.content = ostrel::walk::TreeFingerprint{*item.identity, *entries, *allBytes, *changed};
    return item;
}

// A span as people say it, in the largest unit that measures it whole: "24 hours", "90 minutes".
std::string spanText(std::chrono::seconds span) {
    const std::int64_t count = span.count();
    const std::pair<std::int64_t, const char*> units[] = {{86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
    for (const auto& [size, name] : units)
        if (count % size == 0 && (count != 0 || size == 1))
            return std::to_string(count / size) + " " + name + (count / size == 1 ? "" : "s");
    return std::to_string(count) + " seconds";
}

// How long ago, roughly: whole days from two days on, whole hours from two hours on, else minutes.
std::string agoText(std::chrono::seconds age) {
    using namespace std::chrono;
    if (age >= hours(48)) return spanText(floor<days>(age));
    if (age >= hours(2)) return spanText(floor<hours>(age));
    return spanText(floor<minutes>(age));
}

// The sentence of a failed system call on `file`.
std::string failed(const std::string& what, const fs::path& file, int error) {
    return "could not " + what + " the plan " + file.string() + ": " + std::strerror(error);
}

}  // namespace

Plan planOf(const std::vector<ostrel::RuleScan>& taken, const ostrel::CleanerSettings& settings,
            ostrel::TimePoint scannedAt) {
    Plan plan{scannedAt, settings, {}};
    for (const auto& scan : taken)
        for (const auto& item : scan.items) {
            if (item.throughTool()) {
                plan.items.push_back(
                    {scan.id(), item.url, std::nullopt, item.bytes, item.modified, item.runtimeID, {}, item.deviceID});
                continue;
            }
            const auto content = ostrel::walk::fingerprintTree(item.url);
            if (!content) continue;  // gone since the scan: nothing there to review
            plan.items.push_back({scan.id(), item.url, content->identity, item.bytes, item.modified, std::nullopt, *content});
        }
    return plan;
}

std::string planJson(const Plan& plan) {
    json items = json::array();
    for (const auto& item : plan.items) {
        json entry{{"rule", item.ruleID}, {"path", storedPath(item.path)}};
        if (item.identity) {
            entry["device"] = item.identity->device;
            entry["inode"] = item.identity->inode;
        }
        entry["bytes"] = item.bytes;
        entry["modified"] = item.modified ? json(nanoseconds(*item.modified)) : json(nullptr);
        if (item.runtimeID) entry["runtimeID"] = *item.runtimeID;
        if (item.deviceID) entry["deviceID"] = *item.deviceID;
        if (item.content)
            entry["content"] = {{"entries", item.content->entries},
                                {"bytes", item.content->bytes},
                                {"changed", item.content->newestChange}};
        items.push_back(std::move(entry));
    }
    const json document{{"format", std::string(kPlanFormat)},
                        {"version", kPlanVersion},
                        {"scannedAt", utcTimeText(plan.scannedAt)},
                        {"settings", json::parse(plan.settings.toJson())},
                        {"items", std::move(items)}};
    // Every string is UTF-8 by now (paths and settings are escaped where they are not).
    return document.dump(2) + "\n";
}

std::optional<Plan> parsePlan(std::string_view document, ostrel::TimePoint now, std::string* why) {
    const auto fail = [why](std::string text) -> std::optional<Plan> {
        *why = std::move(text);
        return std::nullopt;
    };
    std::string problem;
    const auto parsed = ostrel::parseBoundedJson<json>(document, detail::kDocumentBounds, &problem);
    if (!parsed) return fail(problem);
    const json& value = *parsed;
    if (!value.is_object()) return fail("it is not a plan (not a JSON object)");
    const auto format = value.find("format");
    if (format == value.end() || !format->is_string() || format->get<std::string>() != kPlanFormat)
        return fail("it is not a plan (its \"format\" is not \"" + std::string(kPlanFormat) + "\")");
    const auto version = value.find("version");
    const auto number = version == value.end() ? std::nullopt : detail::wholeNumber(*version);
    if (number == 1)
        return fail("it is a plan of version 1, which records no fingerprint of what is inside each item, so a "
                    "change inside could not be seen (scan again to write a plan of version " +
                    std::to_string(kPlanVersion) + ")");
    if (number != kPlanVersion)
        return fail("it is a plan of another version than " + std::to_string(kPlanVersion) + ", which this program cannot read");
    Plan plan;
    const auto scannedAt = value.find("scannedAt");
    const auto time = scannedAt != value.end() && scannedAt->is_string() ? parseUtcTime(scannedAt->get<std::string>())
                                                                           : std::nullopt;
    if (!time) return fail("it has no scan time");
    if (*time > now) return fail("its scan time " + scannedAt->get<std::string>() + " lies in the future");
    plan.scannedAt = *time;
    const auto settings = value.find("settings");
    if (settings == value.end() || !settings->is_object()) return fail("it has no settings");
    try {
        plan.settings = ostrel::CleanerSettings::fromJson(settings->dump());
    } catch (const ostrel::SettingsDecodeError& error) {
        return fail(std::string("its settings cannot be read: ") + error.what());
    }
    const auto items = value.find("items");
    if (items == value.end() || !items->is_array()) return fail("it has no list of items");
    for (std::size_t i = 0; i < items->size(); ++i) {
        auto item = readItem((*items)[i], i, why);
        if (!item) return std::nullopt;
        plan.items.push_back(std::move(*item));
    }
    return plan;
}

PlanRead readPlan(const fs::path& file, ostrel::TimePoint now, std::optional<std::chrono::seconds> maxAge) {
    PlanRead out;
    struct stat st {};
    std::string why;
    const int fd = detail::openRegular(file, O_RDONLY, st, why);
    if (fd < 0) {
        out.problem = "could not read the plan " + file.string() + ": " + why;
        return out;
    }
    std::string text;
    bool tooLarge = st.st_size > kLargestPlan;
    if (!tooLarge) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out.problem = failed("read", file, errno);
                ::close(fd);
                return out;
            }
            if (n == 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            if (static_cast<off_t>(text.size()) > kLargestPlan) {
                tooLarge = true;
                break;
            }
        }
    }
    ::close(fd);
    if (tooLarge) {
        out.problem = "refusing the plan " + file.string() + ": it is larger than any plan this program writes";
        return out;
    }
    out.plan = parsePlan(text, now, &why);
    if (!out.plan) {
        out.problem = "refusing the plan " + file.string() + ": " + why;
        return out;
    }
    if (maxAge && now - out.plan->scannedAt > *maxAge) {
        const auto age = std::chrono::floor<std::chrono::seconds>(now - out.plan->scannedAt);
        out.problem = "refusing the plan " + file.string() + ": it was scanned " + agoText(age) +
                      " ago, longer ago than the limit of " + spanText(*maxAge) + " (scan again, or allow an older plan)";
        out.plan.reset();
    }
    return out;
}

std::optional<std::string> writePlanFile(const fs::path& file, const std::string& document) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return "could not write the plan " + file.string() + ": something other than a file is there";
    // The new file lies beside the old one, so that the rename replaces it in one step.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).native();
    const int fd = ostrel::sys::mkstemp(temporary.data());
    if (fd < 0) return failed("write", file, errno);
    const auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return failed("write", file, error);
    };
    if (::fchmod(fd, 0600) != 0) return abandon(errno);
    for (std::size_t done = 0; done < document.size();) {
        const ssize_t n = ostrel::sys::write(fd, document.data() + done, document.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return abandon(n == 0 ? EIO : errno);
        done += static_cast<std::size_t>(n);
    }
    if (ostrel::sys::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failed("write", file, error);
    }
    if (ostrel::sys::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failed("write", file, error);
    }
    return std::nullopt;
}

std::string_view reasonName(PlanRefusalReason reason) {
    switch (reason) {
    case PlanRefusalReason::unknownRule: return "unknownRule";
    case PlanRefusalReason::ruleOff: return "ruleOff";
    case PlanRefusalReason::blocked: return "blocked";
    case PlanRefusalReason::excluded: return "excluded";
    case PlanRefusalReason::outsideRoots: return "outsideRoots";
    case PlanRefusalReason::gone: return "gone";
    case PlanRefusalReason::notOffered: return "notOffered";
    case PlanRefusalReason::replaced: return "replaced";
    case PlanRefusalReason::resized: return "resized";
    case PlanRefusalReason::touched: return "touched";
    case PlanRefusalReason::changedInside: return "changedInside";
    case PlanRefusalReason::listedTwice: return "listedTwice";
    case PlanRefusalReason::inUse: return "inUse";
    }
    return "notOffered";
}

std::string reasonText(const PlanRefusal& refusal) {
    switch (refusal.reason) {
    case PlanRefusalReason::unknownRule: return "no rule \"" + refusal.ruleID + "\" cleans on this system";
    case PlanRefusalReason::ruleOff: return "its rule \"" + refusal.ruleID + "\" is switched off now";
    case PlanRefusalReason::blocked: return refusal.detail;
    case PlanRefusalReason::excluded: return "excluded since the review";
    case PlanRefusalReason::outsideRoots: return refusal.detail;
    case PlanRefusalReason::gone: return "gone since the review";
    case PlanRefusalReason::notOffered: return "its rule no longer offers it";
    case PlanRefusalReason::replaced: return "replaced by another file or folder since the review";
    case PlanRefusalReason::resized: return "its size changed since the review";
    case PlanRefusalReason::touched: return "modified since the review";
    case PlanRefusalReason::changedInside: return "its content changed since the review";
    case PlanRefusalReason::listedTwice: return "the plan lists it more than once";
    case PlanRefusalReason::inUse: return refusal.detail;
    }
    return refusal.detail;
}

std::vector<ostrel::RuleScan> takePlanned(const Plan& plan, const std::vector<ostrel::RuleScan>& scans,
                                          const ostrel::CleanerEnvironment& env,
                                          const ostrel::CleanerSettings& settings, std::vector<PlanRefusal>* refused) {
    const ostrel::Exclusions exclusions(settings.excludedPaths, env.home);
    const ostrel::Cleaner guard{env, settings};
    std::map<std::size_t, ostrel::RuleScan> parts;  // by the scan's place, so that rules keep their order
    std::set<fs::path> seen;
    for (const auto& planned : plan.items) {
        const auto refuse = [&](PlanRefusalReason why, std::string detail = {}) {
            refused->push_back({planned.ruleID, planned.path, why, std::move(detail)});
        };
        if (!seen.insert(planned.path).second) {
            refuse(PlanRefusalReason::listedTwice);
            continue;
        }
        const auto scan = std::find_if(scans.begin(), scans.end(),
                                       [&](const ostrel::RuleScan& s) { return s.id() == planned.ruleID; });
        if (scan == scans.end() || !ostrel::Rules::available(scan->rule, env)) {
            refuse(PlanRefusalReason::unknownRule);
            continue;
        }
        if (!settings.isEnabled(scan->rule)) {
            refuse(PlanRefusalReason::ruleOff);
            continue;
        }
        if (scan->blockedReason) {
            refuse(PlanRefusalReason::blocked, *scan->blockedReason);
            continue;
        }
        const auto item = std::find_if(scan->items.begin(), scan->items.end(),
                                       [&](const ostrel::CleanItem& i) { return i.url == planned.path; });
        if (item == scan->items.end() || item->runtimeID != planned.runtimeID || item->deviceID != planned.deviceID) {
            // Not offered: say why as closely as the file system tells. A path outside every root
            // is never offered, and the guard's own sentence says so.
            if (exclusions.covers(planned.path)) {
                refuse(PlanRefusalReason::excluded);
                continue;
            }
            if (!planned.throughTool()) {
                // Another entry at the place (a link swapped in for the folder, say) is why the
                // scan passes it by; the guard would only say where that link leads.
                const auto there = ostrel::identityOf(planned.path);
                if (there && *there != planned.identity) {
                    refuse(PlanRefusalReason::replaced);
                    continue;
                }
                try {
                    guard.assertSafe(planned.path);
                } catch (const ostrel::CleanerError& error) {
                    refuse(PlanRefusalReason::outsideRoots, error.what());
                    continue;
                }
                if (!there) {
                    refuse(PlanRefusalReason::gone);
                    continue;
                }
            }
            // The same entry, and the scan passes it by: a process uses it, or its rule judges it
            // otherwise now.
            const auto held = std::find_if(scan->inUse.begin(), scan->inUse.end(),
                                           [&](const ostrel::ItemInUse& i) { return i.url == planned.path; });
            if (held != scan->inUse.end()) {
                refuse(PlanRefusalReason::inUse, ostrel::inUseReason(held->process));
                continue;
            }
            refuse(PlanRefusalReason::notOffered);
            continue;
        }
        std::optional<ostrel::walk::TreeFingerprint> content;
        if (!planned.throughTool()) {
            content = ostrel::walk::fingerprintTree(planned.path);
            if (!content) {
                refuse(PlanRefusalReason::gone);
                continue;
            }
            if (content->identity != planned.identity) {
                refuse(PlanRefusalReason::replaced);
                continue;
            }
        }
        if (item->bytes != planned.bytes) {
            refuse(PlanRefusalReason::resized);
            continue;
        }
        if (item->modified != planned.modified) {
            refuse(PlanRefusalReason::touched);
            continue;
        }
        if (content != planned.content) {
            refuse(PlanRefusalReason::changedInside);
            continue;
        }
        auto& part = parts.try_emplace(static_cast<std::size_t>(scan - scans.begin()),
                                       ostrel::RuleScan{scan->rule, {}, std::nullopt})
                         .first->second;
        part.items.push_back(*item);
        // Removal checks again, as it opens the entry, that it is still the one reviewed.
        part.items.back().identity = planned.identity;
    }
    std::vector<ostrel::RuleScan> taken;
    for (auto& [place, part] : parts) taken.push_back(std::move(part));
    return taken;
}

}  // namespace quillmere::store

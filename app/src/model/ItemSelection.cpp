#include "model/ItemSelection.h"

#include <algorithm>

#include "ostrel/Saturating.h"

namespace tarnwick {

void ItemSelection::setChecked(const ostrel::CleanItem& item, bool checked) {
    bool changedNow = false;
    if (item.optIn) changedNow = checked ? chosen_.insert(item.url).second : chosen_.erase(item.url) > 0;
    else changedNow = checked ? leftOut_.erase(item.url) > 0 : leftOut_.insert(item.url).second;
    if (changedNow) emit changed();
}

std::int64_t ItemSelection::checkedBytes(const ostrel::RuleScan& scan) const {
    std::int64_t sum = 0;
    for (const auto& item : scan.items)
        if (isChecked(item)) sum = ostrel::saturatingAdd(sum, item.bytes);
    return sum;
}

std::int64_t ItemSelection::checkedCount(const ostrel::RuleScan& scan) const {
    return std::count_if(scan.items.begin(), scan.items.end(), [this](const auto& item) { return isChecked(item); });
}

ostrel::RuleScan ItemSelection::checkedPart(const ostrel::RuleScan& scan) const {
    ostrel::RuleScan part = scan;
    std::erase_if(part.items, [this](const ostrel::CleanItem& item) { return !isChecked(item); });
    return part;
}

void ItemSelection::keepOnly(const std::vector<ostrel::RuleScan>& scans) {
    if (leftOut_.empty() && chosen_.empty()) return;
    std::set<std::filesystem::path> leftOut;
    std::set<std::filesystem::path> chosen;
    for (const auto& scan : scans) {
        for (const auto& item : scan.items) {
            if (leftOut_.contains(item.url)) leftOut.insert(item.url);
            if (chosen_.contains(item.url)) chosen.insert(item.url);
        }
    }
    leftOut_ = std::move(leftOut);
    chosen_ = std::move(chosen);
}

}  // namespace tarnwick

#include "model/ItemSelection.h"

#include "ostrel/Saturating.h"

namespace tarnwick {

void ItemSelection::setChecked(const std::filesystem::path& item, bool checked) {
    const bool changedNow = checked ? leftOut_.erase(item) > 0 : leftOut_.insert(item).second;
    if (changedNow) emit changed();
}

std::int64_t ItemSelection::checkedBytes(const ostrel::RuleScan& scan) const {
    if (leftOut_.empty()) return scan.bytes();
    std::int64_t sum = 0;
    for (const auto& item : scan.items)
        if (isChecked(item.url)) sum = ostrel::saturatingAdd(sum, item.bytes);
    return sum;
}

ostrel::RuleScan ItemSelection::checkedPart(const ostrel::RuleScan& scan) const {
    ostrel::RuleScan part = scan;
    std::erase_if(part.items, [this](const ostrel::CleanItem& item) { return !isChecked(item.url); });
    return part;
}

void ItemSelection::keepOnly(const std::vector<ostrel::RuleScan>& scans) {
    if (leftOut_.empty()) return;
    std::set<std::filesystem::path> found;
    for (const auto& scan : scans)
        for (const auto& item : scan.items)
            if (leftOut_.contains(item.url)) found.insert(item.url);
    leftOut_ = std::move(found);
}

}  // namespace tarnwick

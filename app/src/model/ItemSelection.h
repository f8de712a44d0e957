#pragma once
// Which found items the next clean takes: every item of a selected rule except those the user
// unchecked. The choice lives for the session only and is never stored. It is keyed by path, so
// an item stays unchecked across rescans for as long as a scan still finds it.

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

#include "ostrel/Records.h"

namespace tarnwick {

class ItemSelection : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isChecked(const std::filesystem::path& item) const { return !leftOut_.contains(item); }
    /// Every item unchecked now.
    const std::set<std::filesystem::path>& unchecked() const { return leftOut_; }
    /// Emits changed() when the item's state really changes.
    void setChecked(const std::filesystem::path& item, bool checked);

    /// The bytes of the scan's checked items (the scan's own total while nothing is unchecked).
    std::int64_t checkedBytes(const ostrel::RuleScan& scan) const;
    /// The scan with its unchecked items left out.
    ostrel::RuleScan checkedPart(const ostrel::RuleScan& scan) const;
    /// Forgets unchecked items that none of `scans` holds any more; emits nothing, as the checked
    /// bytes of these scans stay the same.
    void keepOnly(const std::vector<ostrel::RuleScan>& scans);

signals:
    void changed();

private:
    std::set<std::filesystem::path> leftOut_;
};

}  // namespace tarnwick

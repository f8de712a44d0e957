#pragma once
// Which found items the next clean takes: every item of a selected rule except those the user
// unchecked, and an opt-in item only when the user checked it. The choice lives for the session
// only and is never stored. It is keyed by path, so an item keeps its state across rescans for as
// long as a scan still finds it.

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

#include "ostrel/Records.h"
#include "quillmere/CleanSession.h"

namespace tarnwick {

class ItemSelection : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isChecked(const ostrel::CleanItem& item) const {
        return quillmere::store::takesItem(item, leftOut_, chosen_);
    }
    /// Every item that a clean takes by default and the user unchecked.
    const std::set<std::filesystem::path>& unchecked() const { return leftOut_; }
    /// Every opt-in item the user checked.
    const std::set<std::filesystem::path>& chosen() const { return chosen_; }
    /// Emits changed() when the item's state really changes.
    void setChecked(const ostrel::CleanItem& item, bool checked);

    /// The bytes of the scan's checked items (the scan's own total while nothing is unchecked).
    std::int64_t checkedBytes(const ostrel::RuleScan& scan) const;
    /// How many of the scan's items are checked.
    std::int64_t checkedCount(const ostrel::RuleScan& scan) const;
    /// The scan with its unchecked items left out.
    ostrel::RuleScan checkedPart(const ostrel::RuleScan& scan) const;
    /// Forgets the choices of items that none of `scans` holds any more; emits nothing, as the
    /// checked bytes of these scans stay the same.
    void keepOnly(const std::vector<ostrel::RuleScan>& scans);

signals:
    void changed();

private:
    std::set<std::filesystem::path> leftOut_;  ///< unchecked items that a clean takes by default
    std::set<std::filesystem::path> chosen_;   ///< checked opt-in items
};

}  // namespace tarnwick

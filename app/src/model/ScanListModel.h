#pragma once
// The rows of the dashboard's list: one per scan, in scan order, with every text the row shows
// already composed. Switch states follow the settings and sizes follow the checked items without
// rebuilding the rows. A row expands into its items, listed by a RuleItemsModel of its own.

#include <QAbstractListModel>
#include <QLocale>
#include <QtQml/qqmlregistration.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/ItemSelection.h"
#include "model/RuleItemsModel.h"
#include "ostrel/CleanerSettings.h"
#include "ostrel/Records.h"
#include "quillmere/Trend.h"

namespace tarnwick {

class ScanListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Rows come from AppModel.scans")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        RuleIDRole = Qt::UserRole + 1,
        TitleRole,
        SymbolRole,
        DetailRole,
        BlockedRole,
        SizeTextRole,
        TooltipRole,
        RuleEnabledRole,
        IsLastRole,
        SpokenRole,
        AvailableRole,
        ItemCountRole,
        ExpandedRole,
        SparklineRole,
        GrowthTextRole,
        DetailsRole,
    };

    /// `selection` is not owned and outlives this model.
    explicit ScanListModel(ItemSelection* selection, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(scans_.size()); }

    /// Rules whose tools the environment's platform lacks (Rules::available) become rows without a
    /// switch that say so.
    void reset(std::vector<ostrel::RuleScan> scans, const ostrel::CleanerSettings& settings,
               const ostrel::CleanerEnvironment& env);
    /// Each rule's growth and its points of the last 30 days up to `now`, kept through rescans
    /// until the next call; a rule without a trend shows none.
    void setTrend(const std::vector<quillmere::store::RuleTrend>& rules, ostrel::TimePoint now);
    /// The rule's size over the last 30 days as points from (0, 0) at the left bottom to (1, 1):
    /// x the time across the 30 days, y the size against the largest one; fewer than two points
    /// draw nothing.
    QVariantList sparkline(const std::string& ruleID) const;
    /// "+6.1 GB this week" when the rule changed over the last week; empty otherwise. Shown under
    /// the row's sparkline (the detail line is cut short in a narrow window) and spoken with it.
    QString growthText(const std::string& ruleID) const;

    /// Re-reads every row's switch state; the rows themselves stay.
    void settingsChanged(const ostrel::CleanerSettings& settings);
    void setLocale(const QLocale& locale);
    /// What the item lists need besides the items; the locale comes from setLocale.
    void setItemContext(const std::filesystem::path& home, ostrel::TimePoint now, UrlOpener openUrl);
    /// The home that item paths are shortened against and the time ages are counted from, for an
    /// environment that arrived after the model was made.
    void setItemHome(const std::filesystem::path& home, ostrel::TimePoint now);

    /// Shows or hides the items of the rule's row. The choice outlives rescans while the rule has
    /// items; a row whose last item went folds.
    Q_INVOKABLE void setExpanded(const QString& ruleID, bool expanded);
    /// The items of the rule's row, made on first asking and kept (with this model as parent)
    /// through rescans, which refill it; empty for a rule no scan holds.
    Q_INVOKABLE tarnwick::RuleItemsModel* items(const QString& ruleID);

    /// The reason and " · skipped until closed" when blocked, else the subtitle with the item count;
    /// with some items unchecked, how many of them the clean takes ("2 of 3 items").
    QString detailLine(const ostrel::RuleScan& scan) const;
    /// "Not available on " and the platform's name.
    static QString unavailableText(ostrel::OperatingSystem platform);
    /// What a screen reader says for the row: title, size, detail count or reason, switch state.
    QString spoken(std::size_t row) const;
    /// The paths of the first eight items ("~" for the home folder), one per line, each able to wrap
    /// between its parts; then what the rule keeps.
    QString tooltip(const ostrel::RuleScan& scan) const;
    /// What the row's tip shows, for the keyboard and screen readers: why the rule is safe (its
    /// subtitle), then the same paths and kept lines, unwrapped.
    QString details(const ostrel::RuleScan& scan) const;

signals:
    void countChanged();

private:
    QString sizeText(const ostrel::RuleScan& scan) const;
    QStringList pathLines(const ostrel::RuleScan& scan) const;
    /// Every item list takes the items and switch state of its rule's scan.
    void updateItemLists();
    void refill(const std::string& ruleID, RuleItemsModel& list) const;
    RuleItemsModel::Context itemContext() const;
    const ostrel::RuleScan* scanOf(const std::string& ruleID) const;

    ItemSelection* selection_;
    std::vector<ostrel::RuleScan> scans_;
    std::vector<bool> enabled_;
    std::vector<bool> available_;
    ostrel::OperatingSystem platform_ = ostrel::OperatingSystem::macOS;
    QLocale locale_;
    std::set<std::string> expanded_;
    std::map<std::string, quillmere::store::RuleTrend> trends_;
    ostrel::TimePoint trendTime_{};
    std::map<std::string, RuleItemsModel*> itemLists_;
    std::filesystem::path home_;
    ostrel::TimePoint now_{};
    UrlOpener openUrl_;
};

}  // namespace tarnwick

#include "model/ScanListModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointF>
#include <QQmlEngine>
#include <algorithm>

#include "quillmere/Wording.h"
#include "text/DisplayText.h"
#include "ostrel/Rules.h"

namespace tarnwick {

namespace {
constexpr std::size_t kTooltipPaths = 8;
const QString kDot = QStringLiteral(" \u00b7 ");

// "3 items", or "2 of 3 items" while some are unchecked.
QString itemsText(const ostrel::RuleScan& scan, const ItemSelection& selection) {
    const auto total = static_cast<qint64>(scan.items.size());
    const qint64 checked = selection.checkedCount(scan);
    return checked == total ? text::itemCount(total) : text::itemCountOf(checked, total);
}
}  // namespace

ScanListModel::ScanListModel(ItemSelection* selection, QObject* parent)
    : QAbstractListModel(parent), selection_(selection) {
    connect(selection_, &ItemSelection::changed, this, [this] {
        if (!scans_.empty()) emit dataChanged(index(0), index(count() - 1), {SizeTextRole, DetailRole, SpokenRole});
    });
}

int ScanListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QHash<int, QByteArray> ScanListModel::roleNames() const {
    return {{RuleIDRole, "ruleID"},       {TitleRole, "title"},     {SymbolRole, "symbol"},
            {DetailRole, "detail"},       {BlockedRole, "blocked"}, {SizeTextRole, "sizeText"},
            {TooltipRole, "tooltip"},     {RuleEnabledRole, "ruleEnabled"}, {IsLastRole, "isLast"}, {SpokenRole, "spoken"},
            {AvailableRole, "available"},
            {ItemCountRole, "itemCount"}, {ExpandedRole, "expanded"}, {SparklineRole, "sparkline"},
            {GrowthTextRole, "growthText"}, {DetailsRole, "details"}};
}

QVariant ScanListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const ostrel::RuleScan& scan = scans_[row];
    switch (role) {
    case RuleIDRole: return QString::fromStdString(scan.rule.id);
    case TitleRole: return text::catalogue(scan.rule.title);
    case SymbolRole: return QString::fromStdString(scan.rule.symbol);
    case DetailRole: return available_[row] ? detailLine(scan) : unavailableText(platform_);
    case BlockedRole: return scan.blockedReason.has_value();
    case SizeTextRole: return sizeText(scan);
    case TooltipRole: return tooltip(scan);
    case RuleEnabledRole: return static_cast<bool>(enabled_[row]);
    // Rows are identified by rule id, so the last row is the one sharing the last scan's id.
    case IsLastRole: return scan.id() == scans_.back().id();
    case SpokenRole: return spoken(row);
    case AvailableRole: return static_cast<bool>(available_[row]);
    case ItemCountRole: return static_cast<int>(scan.items.size());
    case ExpandedRole: return !scan.items.empty() && expanded_.contains(scan.rule.id);
    case SparklineRole: return available_[row] ? sparkline(scan.rule.id) : QVariantList();
    case GrowthTextRole: return available_[row] ? growthText(scan.rule.id) : QString();
    case DetailsRole: return details(scan);
    default: return {};
    }
}

void ScanListModel::reset(std::vector<ostrel::RuleScan> scans, const ostrel::CleanerSettings& settings,
                          const ostrel::CleanerEnvironment& env) {
    // The same rules in the same order (every rescan): the rows stay and only their values change,
    // so that keyboard focus on a row's switch survives a clean and its rescan.
    const bool sameRows = std::equal(scans.begin(), scans.end(), scans_.begin(), scans_.end(),
                                     [](const auto& a, const auto& b) { return a.rule.id == b.rule.id; });
    const int before = count();
    if (!sameRows) beginResetModel();
    scans_ = std::move(scans);
    platform_ = env.platform;
    enabled_.clear();
    available_.clear();
    for (const auto& scan : scans_) {
        enabled_.push_back(settings.isEnabled(scan.rule));
        available_.push_back(ostrel::Rules::available(scan.rule, env));
        // A row whose last item went folds, and stays folded when items come back.
        if (scan.items.empty()) expanded_.erase(scan.rule.id);
    }
    if (!sameRows) endResetModel();
    else if (!scans_.empty()) emit dataChanged(index(0), index(count() - 1));
    if (count() != before) emit countChanged();
    updateItemLists();
}

void ScanListModel::updateItemLists() {
    for (auto& [id, list] : itemLists_) refill(id, *list);
}

void ScanListModel::refill(const std::string& ruleID, RuleItemsModel& list) const {
    const auto* scan = scanOf(ruleID);
    list.reset(scan ? scan->items : std::vector<ostrel::CleanItem>{});
    list.setRuleEnabled(!scan || enabled_[static_cast<std::size_t>(scan - scans_.data())]);
}

void ScanListModel::setTrend(const std::vector<quillmere::store::RuleTrend>& rules, ostrel::TimePoint now) {
    trends_.clear();
    for (const auto& rule : rules) trends_[rule.rule] = rule;
    trendTime_ = now;
    if (!scans_.empty())
        emit dataChanged(index(0), index(count() - 1), {SparklineRole, GrowthTextRole, SpokenRole});
}

QVariantList ScanListModel::sparkline(const std::string& ruleID) const {
    const auto it = trends_.find(ruleID);
    if (it == trends_.end() || it->second.recent.size() < 2) return {};
    const auto& recent = it->second.recent;
    std::int64_t largest = 0;
    for (const auto& sample : recent) largest = std::max(largest, sample.value);
    using Days = std::chrono::duration<double, std::ratio<86400>>;
    QVariantList points;
    for (const auto& sample : recent) {
        const double x = std::clamp(1.0 - Days(trendTime_ - sample.time).count() / 30.0, 0.0, 1.0);
        const double y = largest > 0 ? static_cast<double>(sample.value) / static_cast<double>(largest) : 0.0;
        points << QPointF(x, y);
    }
    return points;
}

QString ScanListModel::growthText(const std::string& ruleID) const {
    const auto it = trends_.find(ruleID);
    if (it == trends_.end() || !it->second.week || it->second.week->bytes == 0) return {};
    return text::growthThisWeek(it->second.week->bytes, locale_);
}

void ScanListModel::setLocale(const QLocale& locale) {
    locale_ = locale;
    for (auto& [id, list] : itemLists_) list->setContext(itemContext());
}

void ScanListModel::setItemContext(const std::filesystem::path& home, ostrel::TimePoint now, UrlOpener openUrl) {
    home_ = home;
    now_ = now;
    openUrl_ = std::move(openUrl);
    for (auto& [id, list] : itemLists_) list->setContext(itemContext());
}

void ScanListModel::setItemHome(const std::filesystem::path& home, ostrel::TimePoint now) {
    setItemContext(home, now, openUrl_);
}

RuleItemsModel::Context ScanListModel::itemContext() const { return {home_, now_, locale_, openUrl_}; }

const ostrel::RuleScan* ScanListModel::scanOf(const std::string& ruleID) const {
    for (const auto& scan : scans_)
        if (scan.rule.id == ruleID) return &scan;
    return nullptr;
}

void ScanListModel::setExpanded(const QString& ruleID, bool expanded) {
    const std::string id = ruleID.toStdString();
    if (expanded == expanded_.contains(id)) return;
    if (expanded)
        expanded_.insert(id);
    else
        expanded_.erase(id);
    for (std::size_t i = 0; i < scans_.size(); ++i) {
        if (scans_[i].rule.id != id) continue;
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at, {ExpandedRole});
    }
}

RuleItemsModel* ScanListModel::items(const QString& ruleID) {
    const std::string id = ruleID.toStdString();
    auto& list = itemLists_[id];
    if (!list) {
        list = new RuleItemsModel(ruleID, selection_, itemContext(), this);
        // Handed to QML by a call, which would otherwise let its collector own the list.
        QQmlEngine::setObjectOwnership(list, QQmlEngine::CppOwnership);
        refill(id, *list);
    }
    return list;
}

void ScanListModel::settingsChanged(const ostrel::CleanerSettings& settings) {
    for (std::size_t i = 0; i < scans_.size(); ++i) {
        const bool on = settings.isEnabled(scans_[i].rule);
        if (on == enabled_[i]) continue;
        enabled_[i] = on;
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at, {RuleEnabledRole, SpokenRole});
        if (const auto list = itemLists_.find(scans_[i].rule.id); list != itemLists_.end()) list->second->setRuleEnabled(on);
    }
}

QString ScanListModel::sizeText(const ostrel::RuleScan& scan) const {
    const QString checked = text::bytes(selection_->checkedBytes(scan), locale_);
    if (selection_->checkedCount(scan) == static_cast<qint64>(scan.items.size())) return checked;
    return text::partOf(checked, text::bytes(scan.bytes(), locale_));
}

QString ScanListModel::spoken(std::size_t row) const {
    const ostrel::RuleScan& scan = scans_[row];
    if (!available_[row]) {
        QString why = unavailableText(platform_);
        why[0] = why[0].toLower();
        return text::catalogue(scan.rule.title) + QStringLiteral(", ") + why;
    }
    QStringList parts{text::catalogue(scan.rule.title), sizeText(scan)};
    if (scan.blockedReason)
        parts << QCoreApplication::translate("ScanListModel", "%1, skipped until closed").arg(text::blockedReason(*scan.blockedReason));
    else if (!scan.items.empty())
        parts << itemsText(scan, *selection_);
    if (const QString growth = growthText(scan.rule.id); !growth.isEmpty()) parts << growth;
    parts << (enabled_[row] ? QCoreApplication::translate("ScanListModel", "switch on") : QCoreApplication::translate("ScanListModel", "switch off"));
    return parts.join(QStringLiteral(", "));
}

QString ScanListModel::detailLine(const ostrel::RuleScan& scan) const {
    if (scan.blockedReason) return text::blockedReason(*scan.blockedReason) + kDot + QCoreApplication::translate("ScanListModel", "skipped until closed");
    const QString subtitle = text::catalogue(scan.rule.subtitle);
    if (scan.items.empty()) return subtitle;
    const QString line = subtitle + kDot + itemsText(scan, *selection_);
    const QString shared = text::sharedBlocks(scan.bytes(), scan.sharedBytes(), locale_);
    return shared.isEmpty() ? line : line + kDot + shared;
}

QString ScanListModel::unavailableText(ostrel::OperatingSystem platform) {
    return QString::fromStdString(quillmere::store::unavailableText(platform));
}

QStringList ScanListModel::pathLines(const ostrel::RuleScan& scan) const {
    QStringList lines;
    const std::size_t shown = std::min(scan.items.size(), kTooltipPaths);
    for (std::size_t i = 0; i < shown; ++i) lines << text::homePath(scan.items[i].url, home_);
    // What the rule keeps because a project still names it, after the paths.
    for (const auto& kept : scan.kept) lines << QString::fromStdString(kept);
    return lines;
}

QString ScanListModel::tooltip(const ostrel::RuleScan& scan) const {
    QStringList lines = pathLines(scan);
    for (QString& line : lines) line = text::wrappablePath(line);
    return lines.join(QLatin1Char('\n'));
}

QString ScanListModel::details(const ostrel::RuleScan& scan) const {
    QStringList lines{text::catalogue(scan.rule.subtitle)};
    return (lines + pathLines(scan)).join(QLatin1Char('\n'));
}

}  // namespace tarnwick

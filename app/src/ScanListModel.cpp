#include "ScanListModel.h"

#include <QFile>
#include <algorithm>

#include "ostrel/FormatBytes.h"
#include "ostrel/Rules.h"

namespace tarnwick {

namespace {
constexpr std::size_t kTooltipPaths = 8;
const QString kDot = QStringLiteral(" \u00b7 ");
}  // namespace

ScanListModel::ScanListModel(QObject* parent) : QAbstractListModel(parent) {}

int ScanListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QHash<int, QByteArray> ScanListModel::roleNames() const {
    return {{RuleIDRole, "ruleID"},       {TitleRole, "title"},     {SymbolRole, "symbol"},
            {DetailRole, "detail"},       {BlockedRole, "blocked"}, {SizeTextRole, "sizeText"},
            {TooltipRole, "tooltip"},     {RuleEnabledRole, "ruleEnabled"}, {IsLastRole, "isLast"}, {SpokenRole, "spoken"},
            {AvailableRole, "available"}};
}

QVariant ScanListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const ostrel::RuleScan& scan = scans_[row];
    switch (role) {
    case RuleIDRole: return QString::fromStdString(scan.rule.id);
    case TitleRole: return QString::fromStdString(scan.rule.title);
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
    default: return {};
    }
}

void ScanListModel::reset(std::vector<ostrel::RuleScan> scans, const ostrel::CleanerSettings& settings,
                          const ostrel::CleanerEnvironment& env) {
    const int before = count();
    beginResetModel();
    scans_ = std::move(scans);
    platform_ = env.platform;
    enabled_.clear();
    available_.clear();
    for (const auto& scan : scans_) {
        enabled_.push_back(settings.isEnabled(scan.rule));
        available_.push_back(ostrel::Rules::available(scan.rule, env));
    }
    endResetModel();
    if (count() != before) emit countChanged();
}

void ScanListModel::settingsChanged(const ostrel::CleanerSettings& settings) {
    for (std::size_t i = 0; i < scans_.size(); ++i) {
        const bool on = settings.isEnabled(scans_[i].rule);
        if (on == enabled_[i]) continue;
        enabled_[i] = on;
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at, {RuleEnabledRole, SpokenRole});
    }
}

QString ScanListModel::sizeText(const ostrel::RuleScan& scan) const {
    return QString::fromStdString(ostrel::formatBytes(scan.bytes(), locale_.decimalPoint().toStdString(),
                                                      locale_.groupSeparator().toStdString()));
}

QString ScanListModel::spoken(std::size_t row) const {
    const ostrel::RuleScan& scan = scans_[row];
    if (!available_[row]) {
        QString why = unavailableText(platform_);
        why[0] = why[0].toLower();
        return QString::fromStdString(scan.rule.title) + QStringLiteral(", ") + why;
    }
    QStringList parts{QString::fromStdString(scan.rule.title), sizeText(scan)};
    const std::size_t n = scan.items.size();
    if (scan.blockedReason)
        parts << QString::fromStdString(*scan.blockedReason) + QStringLiteral(", skipped until closed");
    else if (n > 0)
        parts << QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    parts << (enabled_[row] ? QStringLiteral("switch on") : QStringLiteral("switch off"));
    return parts.join(QStringLiteral(", "));
}

QString ScanListModel::detailLine(const ostrel::RuleScan& scan) {
    if (scan.blockedReason) return QString::fromStdString(*scan.blockedReason) + kDot + QStringLiteral("skipped until closed");
    const QString subtitle = QString::fromStdString(scan.rule.subtitle);
    const std::size_t n = scan.items.size();
    if (n == 0) return subtitle;
    return subtitle + kDot + QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

QString ScanListModel::unavailableText(ostrel::OperatingSystem platform) {
    return QStringLiteral("Not available on ") +
           (platform == ostrel::OperatingSystem::Linux ? QStringLiteral("Linux") : QStringLiteral("macOS"));
}

QString ScanListModel::tooltip(const ostrel::RuleScan& scan) {
    QStringList paths;
    const std::size_t shown = std::min(scan.items.size(), kTooltipPaths);
    for (std::size_t i = 0; i < shown; ++i) paths << QFile::decodeName(scan.items[i].url.c_str());
    return paths.join(QLatin1Char('\n'));
}

}  // namespace tarnwick

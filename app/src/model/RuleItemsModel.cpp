#include "model/RuleItemsModel.h"

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <system_error>

#include "platform/SystemShell.h"
#include "text/DisplayText.h"

namespace fs = std::filesystem;

namespace tarnwick {

namespace {

const QString kDot = QStringLiteral(" \u00b7 ");

}  // namespace

RuleItemsModel::RuleItemsModel(QString ruleID, ItemSelection* selection, Context context, QObject* parent)
    : QAbstractListModel(parent), ruleID_(std::move(ruleID)), selection_(selection), context_(std::move(context)) {
    // One check changes one row, but the selection does not say which: the whole range is
    // announced, and only the delegates in view read it again.
    connect(selection_, &ItemSelection::changed, this, [this] {
        if (!items_.empty()) emit dataChanged(index(0), index(count() - 1), {CheckedRole});
    });
}

int RuleItemsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QHash<int, QByteArray> RuleItemsModel::roleNames() const {
    return {{PathRole, "path"},         {TitleRole, "title"},       {DetailRole, "detail"},
            {SizeTextRole, "sizeText"}, {AgeTextRole, "ageText"},   {RuntimeNameRole, "runtimeName"},
            {CheckedRole, "checked"},   {CanRevealRole, "canReveal"}, {SpokenRole, "spoken"}};
}

QVariant RuleItemsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const ostrel::CleanItem& item = items_[static_cast<std::size_t>(index.row())];
    const bool runtime = item.throughTool();
    // A runtime's or device's path is only a label whose last part is its name ("iOS 17.5").
    const QString runtimeName = runtime ? text::path(item.url.filename()) : QString();
    const QString toolKind = item.deviceID ? QCoreApplication::translate("RuleItemsModel", "Simulator device") : QCoreApplication::translate("RuleItemsModel", "Simulator runtime");
    switch (role) {
    case PathRole: return text::path(item.url);
    case TitleRole: return runtime ? runtimeName : text::homePath(item.url, context_.home);
    case DetailRole: {
        if (runtime) return item.note.empty() ? toolKind : toolKind + kDot + QString::fromStdString(item.note);
        QStringList parts;
        if (const QString age = text::age(item.modified, context_.now); !age.isEmpty()) parts << age;
        if (!item.note.empty()) parts << QString::fromStdString(item.note);
        if (const QString shared = text::sharedBlocks(item.bytes, item.sharedBytes, context_.locale); !shared.isEmpty())
            parts << shared;
        return parts.join(kDot);
    }
    case SizeTextRole: return sizeText(item.bytes);
    case AgeTextRole: return text::age(item.modified, context_.now);
    case RuntimeNameRole: return runtimeName;
    case CheckedRole: return selection_->isChecked(item);
    case CanRevealRole: return !runtime;
    case SpokenRole: {
        QStringList parts{runtime ? runtimeName : text::homePath(item.url, context_.home), sizeText(item.bytes)};
        const QString detail = runtime ? toolKind : text::age(item.modified, context_.now);
        if (!detail.isEmpty()) parts << detail;
        return parts.join(QStringLiteral(", "));
    }
    default: return {};
    }
}

QString RuleItemsModel::revealLabel() { return platform::revealLabel(); }

void RuleItemsModel::reset(std::vector<ostrel::CleanItem> items) {
    const int before = count();
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
    if (count() != before) emit countChanged();
    setNote({});
}

void RuleItemsModel::setContext(Context context) {
    context_ = std::move(context);
    if (!items_.empty()) emit dataChanged(index(0), index(count() - 1));
}

const ostrel::CleanItem* RuleItemsModel::item(int row) const {
    if (row < 0 || row >= count()) return nullptr;
    return &items_[static_cast<std::size_t>(row)];
}

void RuleItemsModel::setRuleEnabled(bool enabled) {
    if (enabled == ruleEnabled_) return;
    ruleEnabled_ = enabled;
    emit ruleEnabledChanged();
}

void RuleItemsModel::setChecked(int row, bool checked) {
    if (!ruleEnabled_) return;
    if (const auto* found = item(row)) selection_->setChecked(*found, checked);
}

bool RuleItemsModel::reveal(int row) {
    const auto* found = item(row);
    if (!found || found->throughTool() || !context_.openUrl) return false;
    // The folder as it is now, links resolved, so what opens is the folder that was checked here.
    std::error_code error;
    const fs::path folder = fs::canonical(found->url.parent_path(), error);
    if (error || !fs::is_directory(folder, error)) {
        setNote(QCoreApplication::translate("RuleItemsModel", "The folder of %1 is gone.").arg(text::path(found->url.filename())));
        return false;
    }
    const QString shown = text::path(folder);
    if (QFile::encodeName(shown) != QByteArray(folder.c_str())) {
        setNote(QCoreApplication::translate("RuleItemsModel", "The file manager cannot be given this folder: its name is not valid text."));
        return false;
    }
    if (!context_.openUrl(QUrl::fromLocalFile(shown))) {
        setNote(QCoreApplication::translate("RuleItemsModel", "No file manager opened %1.").arg(shown));
        return false;
    }
    setNote({});
    return true;
}

QString RuleItemsModel::sizeText(std::int64_t bytes) const { return text::bytes(bytes, context_.locale); }

void RuleItemsModel::setNote(const QString& note) {
    if (note == note_) return;
    note_ = note;
    emit noteChanged();
}

}  // namespace tarnwick

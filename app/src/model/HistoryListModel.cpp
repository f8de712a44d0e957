/*
 * Turns recorded cleans into list rows whose texts are composed on request in data(), from the
 * stored entry and the current locale. reset() reverses the entries and works out once which
 * cleans are fully put back; data() and canPutBack() then only look that set up. The locale and
 * the running put-back are shared state, so changing either announces the affected rows again
 * without touching the entries.
 */
#include "model/HistoryListModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <map>

#include "quillmere/Wording.h"
#include "text/DisplayText.h"

namespace tarnwick {

namespace {

QDateTime localTime(std::chrono::system_clock::time_point time) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

}  // namespace

HistoryListModel::HistoryListModel(QObject* parent) : QAbstractListModel(parent) {}

QString HistoryListModel::originText(const std::string& origin) {
    if (origin == "app") return QCoreApplication::translate("HistoryListModel", "App");
    if (origin == "cli") return QCoreApplication::translate("HistoryListModel", "Command line");
    if (origin == "schedule") return QCoreApplication::translate("HistoryListModel", "Schedule");
    if (origin == "threshold") return QCoreApplication::translate("HistoryListModel", "Threshold");
    return QString::fromStdString(origin);
}

QString HistoryListModel::originInSentence(const std::string& origin) {
    // Cased for the middle of a sentence, which in English is lower case and in German is not.
    if (origin == "app") return QCoreApplication::translate("HistoryListModel", "app");
    if (origin == "cli") return QCoreApplication::translate("HistoryListModel", "command line");
    if (origin == "schedule") return QCoreApplication::translate("HistoryListModel", "schedule");
    if (origin == "threshold") return QCoreApplication::translate("HistoryListModel", "threshold");
    return QString::fromStdString(origin);
}

QString HistoryListModel::summary(const quillmere::store::HistoryEntry& entry, const QLocale& locale) {
    QString line = QString::fromStdString(
        quillmere::store::cleanSummary(entry, [&](std::int64_t bytes) { return text::bytes(bytes, locale).toStdString(); }));
    // The check for an empty line keeps line[0] within the string.
    if (!line.isEmpty()) line[0] = line[0].toUpper();
    return line;
}

void HistoryListModel::reset(const std::vector<quillmere::store::HistoryEntry>& entries,
                             const std::vector<quillmere::store::PutBackEntry>& putBacks) {
    // Read again each time the window comes to the front: unchanged, the rows stay as they are.
    if (count() > 0 && std::equal(entries.rbegin(), entries.rend(), entries_.begin(), entries_.end()) &&
        putBacks == putBacks_)
        return;
    // Reached for changed data and also whenever the model is empty, since the test above needs at
    // least one row. A reset from no rows to no rows therefore still emits countChanged().
    putBacks_ = putBacks;
    beginResetModel();
    entries_.assign(entries.rbegin(), entries.rend());
    // A clean is put back once every item it moved on its own has come back, by one put-back or several.
    std::map<std::string, std::set<std::string>> back;
    // Paths from separate put-backs of one clean gather in one set. If a clean trashed a and b,
    // and one put-back returned a and a later one b, the set holds both and the clean counts as
    // put back; with a alone it does not.
    for (const auto& putBack : putBacks)
        for (const auto& path : putBack.paths) back[putBack.cleanID].insert(path.string());
    putBack_.clear();
    for (const auto& entry : entries_) {
        // An entry without an ID cannot be matched to a put-back. One that trashed nothing must be
        // skipped too, because std::all_of is true for an empty range and would mark it as put
        // back.
        if (entry.id.empty() || entry.trashed.empty()) continue;
        const auto found = back.find(entry.id);
        if (found == back.end()) continue;
        if (std::all_of(entry.trashed.begin(), entry.trashed.end(),
                        [&](const ostrel::TrashedItem& item) { return found->second.contains(item.url.string()); }))
            putBack_.insert(entry.id);
    }
    endResetModel();
    emit countChanged();
}

void HistoryListModel::setLocale(const QLocale& locale) {
    locale_ = locale;
    // No role list means every role may have changed. The guard matters because index(count() - 1)
    // would ask for row -1 in an empty model.
    if (!entries_.empty()) emit dataChanged(index(0), index(count() - 1));
}

void HistoryListModel::setPutBackRunning(bool running) {
    if (running == putBackRunning_) return;
    putBackRunning_ = running;
    if (!entries_.empty()) emit dataChanged(index(0), index(count() - 1), {CanPutBackRole});
}

// The pointer leads into entries_, so it must not be kept across a reset() that replaces the rows.
// An empty ID finds nothing, even when some entry has an empty ID itself.
const quillmere::store::HistoryEntry* HistoryListModel::entry(const QString& cleanID) const {
    const std::string id = cleanID.toStdString();
    for (const auto& entry : entries_)
        if (!id.empty() && entry.id == id) return &entry;
    return nullptr;
}

// A clean can be put back only if it really moved items, has an ID to record the put-back under,
// and has at least one item still missing from the recorded put-backs. A partly returned clean
// therefore still qualifies.
bool HistoryListModel::canPutBack(const quillmere::store::HistoryEntry& entry) const {
    return !putBackRunning_ && !entry.dryRun && !entry.id.empty() && !entry.trashed.empty() && !putBack_.contains(entry.id);
}

// A flat list: rows have no children, so a valid parent yields 0.
int HistoryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const auto& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case CleanIDRole: return QString::fromStdString(entry.id);
    case TimeTextRole: return text::dateTime(localTime(entry.time), locale_);
    case OriginTextRole: return originText(entry.origin);
    case ItemsTextRole:
        // The two parts are independent: a dry run whose count reads "3 items" and that had 1
        // failure gives "3 items (dry run), 1 failed". Qt replaces %n with the number and picks
        // the plural form by it.
        return (entry.dryRun ? QCoreApplication::translate("HistoryListModel", "%1 (dry run)") : QStringLiteral("%1")).arg(text::itemCount(entry.items)) +
               (entry.failures > 0 ? QCoreApplication::translate("HistoryListModel", ", %n failed", "", int(entry.failures)) : QString());
    case BytesTextRole: return text::bytes(entry.freedBytes, locale_);
    case TrashTextRole:
        if (entry.trashedItems <= 0) return QString();
        return (entry.dryRun ? QCoreApplication::translate("HistoryListModel", "Would move %1, %2") : QCoreApplication::translate("HistoryListModel", "Trash: %1, %2"))
            .arg(text::itemCount(entry.trashedItems), text::bytes(entry.trashedBytes, locale_));
    // Joins time, origin and summary into one sentence, and adds the put-back state, which the
    // summary does not know.
    case SpokenRole:
        return text::dateTime(localTime(entry.time), locale_) + QStringLiteral(", ") + originText(entry.origin) +
               QStringLiteral(": ") + summary(entry, locale_) +
               (putBack_.contains(entry.id) ? QCoreApplication::translate("HistoryListModel", ". Put back") : QString());
    case CanPutBackRole: return canPutBack(entry);
    case PutBackDoneRole: return putBack_.contains(entry.id);
    }
    return {};
}

QHash<int, QByteArray> HistoryListModel::roleNames() const {
    return {{CleanIDRole, "cleanID"},       {TimeTextRole, "timeText"},   {OriginTextRole, "originText"},
            {ItemsTextRole, "itemsText"},   {BytesTextRole, "bytesText"}, {TrashTextRole, "trashText"},
            {SpokenRole, "spoken"},         {CanPutBackRole, "canPutBack"}, {PutBackDoneRole, "putBackDone"}};
}

}  // namespace tarnwick

#pragma once
// The items of one rule as the expanded row lists them: a model with roles, so a list of thousands
// makes delegates only for the rows in view. Every text a row shows is composed here; the checked
// state is the session's ItemSelection, so unchecking here changes what the next clean takes.

#include <QAbstractListModel>
#include <QLocale>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "model/ItemSelection.h"
#include "ostrel/Records.h"

namespace tarnwick {

/// Opens a URL with the desktop's handler (QDesktopServices::openUrl); false when nothing opened.
using UrlOpener = std::function<bool(const QUrl&)>;

class RuleItemsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Item lists come from AppModel.scans.items(ruleID)")
    Q_PROPERTY(QString ruleID READ ruleID CONSTANT FINAL)
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
    Q_PROPERTY(QString revealLabel READ revealLabel CONSTANT FINAL)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged FINAL)
    Q_PROPERTY(bool ruleEnabled READ ruleEnabled NOTIFY ruleEnabledChanged FINAL)

public:
    enum Role {
        PathRole = Qt::UserRole + 1,  ///< the full path as text
        TitleRole,                    ///< the path with "~" for home, or the runtime's name
        DetailRole,                   ///< the age, or "Simulator runtime"
        SizeTextRole,
        AgeTextRole,                  ///< "3 weeks ago"; empty without a modification time
        RuntimeNameRole,              ///< "iOS 17.5" for a simulator runtime, else empty
        CheckedRole,
        CanRevealRole,                ///< a real place on disk (runtimes are only labels)
        SpokenRole,                   ///< title, size and age for screen readers
    };

    /// Everything the texts depend on besides the items.
    struct Context {
        std::filesystem::path home;
        ostrel::TimePoint now;
        QLocale locale;
        UrlOpener openUrl;
    };

    /// `selection` is not owned and outlives this model.
    RuleItemsModel(QString ruleID, ItemSelection* selection, Context context, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString ruleID() const { return ruleID_; }
    int count() const { return static_cast<int>(items_.size()); }
    /// "Show in Files", or "Show in Finder" on macOS.
    static QString revealLabel();
    /// Why the last action on an item did nothing; empty after one that worked and after a rescan.
    QString note() const { return note_; }
    void setNote(const QString& note);

    /// The rows become these items (a new scan's); the list starts over.
    void reset(std::vector<ostrel::CleanItem> items);
    void setContext(Context context);
    /// The item of `row`; nullptr out of range.
    const ostrel::CleanItem* item(int row) const;

    /// Whether the rule's switch is on. While it is off no item of it is cleaned, so the items show
    /// dimmed and their checks cannot be changed.
    bool ruleEnabled() const { return ruleEnabled_; }
    void setRuleEnabled(bool enabled);

    /// Checks or unchecks the item of `row` for the next clean; nothing while the rule is off.
    Q_INVOKABLE void setChecked(int row, bool checked);
    /// Opens the folder that holds the item of `row` in the desktop's file manager. Only a folder
    /// is opened, never the item itself or a file a link in the path leads to: opening a file
    /// would run whatever handles its type. False, with `note` saying why, when nothing opened.
    Q_INVOKABLE bool reveal(int row);


signals:
    void countChanged();
    void noteChanged();
    void ruleEnabledChanged();

private:
    QString sizeText(std::int64_t bytes) const;

    QString ruleID_;
    ItemSelection* selection_;
    Context context_;
    std::vector<ostrel::CleanItem> items_;
    QString note_;
    bool ruleEnabled_ = true;
};

}  // namespace tarnwick

#pragma once
// The rows of the history page: one per recorded clean, newest first, with every text the row
// shows already composed, and whether its items can still be put back from the Trash.

#include <QAbstractListModel>
#include <QLocale>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <set>
#include <string>
#include <vector>

#include "quillmere/History.h"

namespace tarnwick {

class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Rows come from AppModel.history")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    enum Role {
        CleanIDRole = Qt::UserRole + 1,
        TimeTextRole,
        OriginTextRole,
        ItemsTextRole,
        BytesTextRole,
        TrashTextRole,
        SpokenRole,
        CanPutBackRole,
        PutBackDoneRole,
    };

    explicit HistoryListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(entries_.size()); }

    /// The cleans and put-backs as the history holds them (oldest first); shown newest first.
    void reset(const std::vector<quillmere::store::HistoryEntry>& entries,
               const std::vector<quillmere::store::PutBackEntry>& putBacks);
    void setLocale(const QLocale& locale);
    /// While a put-back runs, no row offers another.
    void setPutBackRunning(bool running);

    const quillmere::store::HistoryEntry* entry(const QString& cleanID) const;

    /// Who ran a clean, as the page and the sidebar name it: "App", "Command line", "Schedule",
    /// "Threshold"; an origin this version does not know is shown as written.
    static QString originText(const std::string& origin);
    /// The same inside a sentence: "app", "command line".
    static QString originInSentence(const std::string& origin);
    /// The clean in one line, as the store words it: "Freed 1.2 GB, 3 items", "Moved 2 items (1 GB)
    /// to the Trash", "Dry run, would free 6 MB, 2 items".
    static QString summary(const quillmere::store::HistoryEntry& entry, const QLocale& locale);

signals:
    void countChanged();

private:
    bool canPutBack(const quillmere::store::HistoryEntry& entry) const;

    std::vector<quillmere::store::HistoryEntry> entries_;  ///< newest first
    std::vector<quillmere::store::PutBackEntry> putBacks_;
    std::set<std::string> putBack_;  ///< cleans whose every trashed item a put-back brought back
    QLocale locale_;
    bool putBackRunning_ = false;
};

}  // namespace tarnwick

#pragma once
// What the model says: the message line, made of lines that each part of the model replaces on
// its own, the picker's, the plan's and the put-back's messages, and the words of the status
// line and the ring for a given state.

#include <QString>
#include <array>
#include <optional>
#include <string>

namespace tarnwick {

/// What the status line and the ring say depends on.
struct ShownState {
    /// In the order of AppModel::Phase.
    enum Phase { Idle, Scanning, Cleaning, Done };
    Phase phase = Idle;
    bool dryRun = false;     ///< the last clean's
    bool trash = false;      ///< the last clean moved items to the Trash
    bool failures = false;   ///< the last clean failed on some items
    bool putBack = false;    ///< a put-back of the last clean ran
    bool putBackLeft = false;  ///< and left some in the Trash
    bool outdated = false;   ///< the results shown were found under other settings
    bool found = false;      ///< the scans shown found something
    bool busy() const { return phase == Scanning || phase == Cleaning; }
};

class ModelMessages {
public:
    /// The lines of the message line, in the order shown.
    enum Line { Clean, SettingsUnread, Roots, SettingsSave, Total, History, Timeline, LineCount };

    void set(Line line, QString text) { lines_[line] = std::move(text); }
    const QString& line(Line line) const { return lines_[line]; }
    /// Sets `line` to the store's sentence `problem`, as the start of a line; empty without one.
    void setProblem(Line line, const std::optional<std::string>& problem);
    /// Joins the lines (and, while `outdated` and no clean said anything, that the results are
    /// outdated) into errorMessage; true when it changed. Null when there is nothing to say.
    bool compose(bool outdated);
    const QString& errorMessage() const { return errorMessage_; }

    const QString& pickerMessage() const { return pickerMessage_; }
    void setPickerMessage(QString text) { pickerMessage_ = std::move(text); }
    const QString& planMessage() const { return planMessage_; }
    void setPlanMessage(QString text) { planMessage_ = std::move(text); }
    const QString& putBackText() const { return putBackText_; }
    /// True when it changed.
    bool setPutBackText(QString text);

    static QString statusText(const ShownState& state, bool demoMode, const std::optional<std::string>& demoProblem);
    static QString ringCaption(const ShownState& state);
    static QString ringStatus(const ShownState& state);
    static bool ringWarning(const ShownState& state);
    /// The ring's caption, figure and state word as one sentence, for screen readers.
    static QString ringSummary(const ShownState& state, const QString& figure);

private:
    std::array<QString, LineCount> lines_;
    QString errorMessage_;
    QString pickerMessage_;
    QString planMessage_;
    QString putBackText_;
};

}  // namespace tarnwick

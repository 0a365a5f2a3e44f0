#ifndef SHOWNSTATE_H
#define SHOWNSTATE_H

#include <QString>
#include <QStringList>

#include <optional>

// What the replies ask the window to show: the punch buttons and the hours
// in the status bar. Texts taken from a reply are cut as a message box's
// are; what goes back to the server is kept elsewhere, exact.
struct PunchButtons
{
    QString caption;        // the main punch button
    QString compactCaption; // the compact view's button
    bool enabled = true;

    bool operator==(const PunchButtons &other) const
    {
        return enabled == other.enabled && caption == other.caption
            && compactCaption == other.compactCaption;
    }
};

namespace shownstate {

// The ready state for a punch type.
PunchButtons forType(const QString &type);
// Nobody selected: nobody may punch.
PunchButtons noUser();
// The server recorded the punch.
PunchButtons recorded();

// The status bar's text for an "AccumulatedHours" reply's fields.
QString accumulatedHours(const QStringList &fields);

} // namespace shownstate

// Changes waiting to be shown; each replaces the one before it.
struct ShownChanges
{
    std::optional<PunchButtons> buttons;
    // Empty: the sheet in place stays.
    QString styleSheet;
    bool focusNotes = false;
    std::optional<QString> hours;

    bool isEmpty() const
    {
        return !buttons && styleSheet.isEmpty() && !focusNotes && !hours;
    }
};

#endif

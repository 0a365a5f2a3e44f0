#include "shownstate.h"

#include "boxtext.h"

namespace shownstate {

PunchButtons forType(const QString &type)
{
    const QString prefix = QStringLiteral("Punch ");
    // The caption as a whole stays within a box's bound.
    return {prefix + boxtext::boundedBoxText(type, boxtext::kBoxTextLimit - int(prefix.size())),
            boxtext::boundedBoxText(type).toUpper(), true};
}

PunchButtons noUser()
{
    return {QStringLiteral("No User Selected"), QStringLiteral("inv."), false};
}

PunchButtons recorded()
{
    return {QStringLiteral("Punch Recorded!"), QStringLiteral("OK"), false};
}

QString accumulatedHours(const QStringList &fields)
{
    if (fields.size() < 3)
        return QStringLiteral("Unable to get accumulated hours");
    // Each field cut first, so a huge one is never copied whole.
    QString text = QStringLiteral("Hours worked since ") + boxtext::boundedBoxText(fields.at(0))
        + QStringLiteral(": ") + boxtext::boundedBoxText(fields.at(1));
    if (fields.at(2) == QLatin1String("True"))
        text += QStringLiteral(" (open)");
    return boxtext::boundedBoxText(text);
}

} // namespace shownstate

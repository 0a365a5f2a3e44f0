#include "punchstyle.h"

namespace punchstyle {

namespace {

QString buildSheet(bool out)
{
    const QString light = out ? QStringLiteral("#FF5555") : QStringLiteral("#55FF55");
    const QString full = out ? QStringLiteral("#FF0000") : QStringLiteral("#00FF00");
    const QString text = out ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000");

    // While pressed the border is inset and the gradient's two stops swap.
    return QStringLiteral("QPushButton {border: 3px outset #8f8f91;border-radius: 37px;"
                          "background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,stop: 0 ")
        + light + QStringLiteral(", stop: 1 ") + full + QStringLiteral(");")
        + QStringLiteral("color: ") + text + QStringLiteral(";")
        + QStringLiteral("min-width: 80px;font-weight:900;font-family:Lucida Bright;}"
                         "QPushButton:pressed {border-style:inset;padding-right:3px;"
                         "padding-bottom:3px;background-color: qlineargradient(x1: 0, y1: 0, "
                         "x2: 0, y2: 1,stop: 0 ")
        + full + QStringLiteral(", stop: 1 ") + light + QStringLiteral(");}");
}

} // namespace

QString punchButtonStyleSheet(const QString &punchType)
{
    // Every "PunchType" reply asks for a sheet: each of the two is built once
    // and then shared.
    static const QString outSheet = buildSheet(true);
    static const QString otherSheet = buildSheet(false);
    return punchType == QLatin1String("out") ? outSheet : otherSheet;
}

} // namespace punchstyle

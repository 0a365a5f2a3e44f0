#include "boxtext.h"

namespace boxtext {

namespace {
const QChar kEllipsis(0x2026);
} // namespace

QString boundedBoxText(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    if (limit <= 0)
        return QString();
    qsizetype keep = limit - 1;
    // Never split a character that takes two UTF-16 units.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + kEllipsis;
}

} // namespace boxtext

/*
 * Orders menu indexes by inserting each menu, in creation order, at its title's position in a
 * fixed list of four titles.
 */
#include "compactmenuorder.h"

namespace compactmenuorder {

QList<int> compactMenuOrder(const QStringList &titles)
{
    static const QStringList order = {QStringLiteral("File"), QStringLiteral("View"),
                                      QStringLiteral("Admin"), QStringLiteral("Help")};
    QList<int> result;
    for (int i = 0; i < titles.size(); ++i) {
        const qsizetype at = order.indexOf(titles.at(i));
        // Unknown titles (index -1) and "File" (0) both go to the front; e.g. Help, File, View
        // gives 1, 2, 0.
        if (at <= 0)
            result.prepend(i);
        else if (at >= result.size())
            result.append(i);
        else
            result.insert(at, i);
    }
    return result;
}

} // namespace compactmenuorder

/*
 * Finds an installed look-alike for each of two named font families that is missing, and registers
 * those pairs once as application-wide Qt font substitutions. install() gives standIn the
 * installed family list read from QFontDatabase.
 */
#include "fontfallback.h"

#include <QFont>
#include <QFontDatabase>

namespace fontfallback {

namespace {

struct Family
{
    const char *name;
    // Closest first; the generic family last.
    QStringList lookAlikes;
};

const QList<Family> &namedFamilies()
{
    static const QList<Family> families{
        // A sturdy serif with a large x-height.
        {"Lucida Bright",
         {"Lucida Fax", "Georgia", "DejaVu Serif", "Bitstream Vera Serif", "Noto Serif",
          "Liberation Serif", "FreeSerif", "Times New Roman", "serif"}},
        // A humanist sans.
        {"Lucida Grande",
         {"Lucida Sans", "Lucida Sans Unicode", "DejaVu Sans", "Bitstream Vera Sans", "Verdana",
          "Noto Sans", "Liberation Sans", "FreeSans", "Arial", "sans-serif"}},
    };
    return families;
}

bool contains(const QStringList &installed, const QString &family)
{
    return installed.contains(family, Qt::CaseInsensitive);
}

} // namespace

QString standIn(const QString &family, const QStringList &installed)
{
    if (contains(installed, family))
        return {};
    for (const Family &named : namedFamilies()) {
        if (family.compare(QLatin1String(named.name), Qt::CaseInsensitive) != 0)
            continue;
        for (const QString &candidate : named.lookAlikes) {
            if (contains(installed, candidate))
                return candidate;
        }
        return named.lookAlikes.last();
    }
    return {};
}

void install()
{
    // The static's initialiser runs only on the first call, so repeated calls insert no duplicate
    // substitutions, and the font database is read just that once.
    static const bool installed = [] {
        const QStringList families = QFontDatabase::families();
        for (const Family &named : namedFamilies()) {
            const QString name = QLatin1String(named.name);
            const QString substitute = standIn(name, families);
            if (!substitute.isEmpty())
                QFont::insertSubstitution(name, substitute);
        }
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace fontfallback

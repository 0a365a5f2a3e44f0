#ifndef FONTFALLBACK_H
#define FONTFALLBACK_H

#include <QString>
#include <QStringList>

// The window's captions name "Lucida Bright" and "Lucida Grande", which many
// systems lack; left to the platform, both would become its default sans.
namespace fontfallback {

// The installed family to draw `family` with when it is missing: the first
// of its look-alikes found in `installed` (compared without regard to case),
// else the generic "serif" or "sans-serif". Empty when `family` is installed
// or is not one the window names.
QString standIn(const QString &family, const QStringList &installed);

// Registers the stand-ins as font substitutions for the whole application,
// once. Fonts made afterwards, style sheets included, use them.
void install();

} // namespace fontfallback

#endif

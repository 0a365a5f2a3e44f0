#ifndef PUNCHSTYLE_H
#define PUNCHSTYLE_H

#include <QString>

namespace punchstyle {

// Style sheet of both punch buttons: red with white text for exactly "out",
// green with black text for any other type.
QString punchButtonStyleSheet(const QString &punchType);

} // namespace punchstyle

#endif

#ifndef COMPACTMENUORDER_H
#define COMPACTMENUORDER_H

#include <QList>
#include <QStringList>

namespace compactmenuorder {

// Order of the compact window's menus, given the main window's menu titles in
// the order the menus were created. Each menu is inserted at its title's place
// in "File", "View", "Admin", "Help"; unknown titles go first. An insertion,
// not a sort: the result depends on the order of creation. Returns indexes
// into `titles`.
QList<int> compactMenuOrder(const QStringList &titles);

} // namespace compactmenuorder

#endif

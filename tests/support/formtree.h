#ifndef FORMTREE_H
#define FORMTREE_H

#include <QBoxLayout>
#include <QLayout>
#include <QMetaEnum>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>

// Renders a form's layout tree as indented text, one object a line, so a test
// can compare the whole tree with what the form must build: classes, object
// names, nesting, order, spacer sizes and policies, and any stretch or
// alignment an item was added with.
namespace formtree {

inline QString policyName(QSizePolicy::Policy policy)
{
    return QString::fromLatin1(QMetaEnum::fromType<QSizePolicy::Policy>().valueToKey(policy));
}

inline void describeWidget(const QWidget *widget, int depth, QStringList &lines);

inline void describeLayout(const QLayout *layout, int depth, QStringList &lines)
{
    const QString indent(depth * 2, QLatin1Char(' '));
    lines << indent + QString::fromLatin1(layout->metaObject()->className()) + QLatin1Char(' ')
                 + layout->objectName();
    const auto *box = qobject_cast<const QBoxLayout *>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        QStringList extras;
        if (box && box->stretch(i) != 0)
            extras << QStringLiteral("stretch=%1").arg(box->stretch(i));
        if (item->alignment() != Qt::Alignment())
            extras << QStringLiteral("alignment=%1").arg(int(item->alignment()));
        const QString suffix = extras.isEmpty() ? QString() : QLatin1Char(' ') + extras.join(QLatin1Char(' '));
        const QString childIndent((depth + 1) * 2, QLatin1Char(' '));
        if (QSpacerItem *spacer = item->spacerItem()) {
            const QSize hint = spacer->sizeHint();
            const QSizePolicy policy = spacer->sizePolicy();
            lines << childIndent
                         + QStringLiteral("spacer %1x%2 %3 %4")
                               .arg(hint.width())
                               .arg(hint.height())
                               .arg(policyName(policy.horizontalPolicy()),
                                    policyName(policy.verticalPolicy()))
                         + suffix;
        } else if (QWidget *child = item->widget()) {
            const int first = lines.size();
            describeWidget(child, depth + 1, lines);
            lines[first] += suffix;
        } else if (QLayout *nested = item->layout()) {
            const int first = lines.size();
            describeLayout(nested, depth + 1, lines);
            lines[first] += suffix;
        }
    }
}

inline void describeWidget(const QWidget *widget, int depth, QStringList &lines)
{
    const QString indent(depth * 2, QLatin1Char(' '));
    lines << indent + QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ')
                 + widget->objectName();
    if (const auto *tabs = qobject_cast<const QTabWidget *>(widget)) {
        for (int i = 0; i < tabs->count(); ++i) {
            lines << QString((depth + 1) * 2, QLatin1Char(' ')) + QStringLiteral("tab %1").arg(i);
            describeWidget(tabs->widget(i), depth + 2, lines);
        }
        return;
    }
    // Form layouts carry names; Qt's own internal ones (a button box's) have none.
    if (widget->layout() && !widget->layout()->objectName().isEmpty())
        describeLayout(widget->layout(), depth + 1, lines);
}

// The tree below `root`'s own layout; `root` itself is the first line.
inline QString describe(const QWidget *root)
{
    QStringList lines;
    describeWidget(root, 0, lines);
    return lines.join(QLatin1Char('\n'));
}

} // namespace formtree

#endif

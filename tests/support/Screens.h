// A picture of a window for a person to look at, saved only when ZENDRIK_SCREENS names a folder:
// a test writes nothing else outside its own temporary folders.
#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

namespace zendrik::testing
{

inline void SaveScreen(QWidget *w, const QString &name)
{
    const QString folder = qEnvironmentVariable("ZENDRIK_SCREENS");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        w->grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

} // namespace zendrik::testing

#pragma once

#include <QPushButton>
#include <QString>

namespace zendrik
{

// A push button named `name` that Enter presses only when it is made the default.
inline QPushButton *NewDialogButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace zendrik

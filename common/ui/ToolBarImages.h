#pragma once

#include <QIcon>
#include <QList>
#include <QString>

class QAbstractButton;
class QMenu;
class QToolBar;

namespace zendrik
{

// The program's shared tool-bar and menu images, taken by caption from the desktop's icon theme
// with Tango (installed with the program) behind it. A caption without an image gives a null icon.
QIcon ToolImage(const QString &caption);

// Gives every button of `bar` the image of its caption, the caption staying under it.
void SetToolBarImages(QToolBar *bar);

// Gives each button of a row of tool buttons (buttons with captions beside their images) the
// image of its caption.
void SetButtonImages(const QList<QAbstractButton *> &buttons);

// Gives every item of `menu` and of its sub-menus that has none the image of its caption.
void SetMenuImages(QMenu *menu);

// From now on every tool bar of the process gets its images when it is first shown, and menus
// show theirs at 20 pixels.
void InstallToolBarImages();

} // namespace zendrik

/*
 * Builds the about box: a bold 20-pixel centred title, a centred version line and an OK button
 * that accepts the dialog, stacked in one column.
 */
#include "core/ui/mainwindow/AboutDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace zendrik
{

TForm_About::TForm_About(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("Form_About"));
    setWindowTitle(QStringLiteral("关于"));
    auto *title = new QLabel(QStringLiteral("Zendrik平台系统"), this);
    QFont f = title->font();
    f.setPixelSize(20);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    auto *version = new QLabel(QStringLiteral("版本：3.0"), this);
    version->setAlignment(Qt::AlignCenter);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 12);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(version);
    layout->addWidget(buttons);
    // The dialog is fixed at its layout's preferred size, widened to at least 300 px; the height
    // comes from the layout alone.
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
}

} // namespace zendrik

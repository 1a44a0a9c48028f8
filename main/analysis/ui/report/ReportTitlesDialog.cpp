/*
 * Edits two settings of the report grid: its header height in text lines and one width for all
 * indicator columns. The constructor takes the current line count from the caller and reads the
 * width from the per-user settings of the given section. OK writes both back to that section
 * before accepting, and the caller then applies them.
 */
#include "analysis/ui/report/ReportTitlesDialog.h"

#include "common/ini/Config.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>

namespace zendrik
{

TForm_SetMainShow::TForm_SetMainShow(
    QWidget *owner, int width, int titleLines, const QString &section)
    : QDialog(owner)
    , m_section(section)
{
    setObjectName(QStringLiteral("Form_SetMainShow"));
    setWindowTitle(QStringLiteral("配置表"));
    SpinEdit_TitleHigh = new QSpinBox(this);
    SpinEdit_TitleHigh->setObjectName(QStringLiteral("SpinEdit_TitleHigh"));
    // The window itself resets stored title lines above 10 to 5, so this range matches what it
    // will accept.
    SpinEdit_TitleHigh->setRange(1, 10);
    SpinEdit_TitleHigh->setValue(titleLines);
    SpinEdit_AllColWidth = new QSpinBox(this);
    SpinEdit_AllColWidth->setObjectName(QStringLiteral("SpinEdit_AllColWidth"));
    SpinEdit_AllColWidth->setRange(10, 1000);
    bool ok = false;
    // A stored width takes precedence over the caller's value; a missing or non-numeric setting
    // falls back to the passed width.
    const int stored = userconfig::groupValue(
        m_section, QString::fromLatin1(ini::TargetTableColWidth), QString::number(width))
                           .toInt(&ok);
    SpinEdit_AllColWidth->setValue(ok ? stored : width);
    Button_OK = new QPushButton(QStringLiteral("确定"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_OK->setDefault(true);
    Button_Cancel = new QPushButton(QStringLiteral("取消"), this);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
    connect(Button_OK, &QPushButton::clicked, this, &TForm_SetMainShow::Button_OKClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("表头行高："), SpinEdit_TitleHigh);
    form->addRow(QStringLiteral("全局列宽："), SpinEdit_AllColWidth);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_OK);
    buttons->addWidget(Button_Cancel);
    form->addRow(buttons);
}

void TForm_SetMainShow::Button_OKClick()
{
    userconfig::setGroupValue(m_section, QString::fromLatin1(ini::TargetTableTitleHigh),
        QString::number(SpinEdit_TitleHigh->value()));
    userconfig::setGroupValue(m_section, QString::fromLatin1(ini::TargetTableColWidth),
        QString::number(SpinEdit_AllColWidth->value()));
    accept();
}

} // namespace zendrik

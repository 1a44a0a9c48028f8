// The editors of the chart settings grid and its colour lists.
#include "analysis/ui/chart/ChartSettingsEditor.h"
#include "analysis/ui/chart/TrendChart.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>

namespace zendrik
{

namespace
{

const QString kKind = QStringLiteral("类型");
const QString kGroup = QStringLiteral("分组");
const QString kY = QStringLiteral("Y指标");
const QString kX = QStringLiteral("X指标");
const QString kColor = QStringLiteral("颜色");
const QStringList kKinds
    = { QStringLiteral("列趋势"), QStringLiteral("行趋势"), QStringLiteral("相关图") };
// Every text the user reads is Chinese, and the column's hint calls an empty colour 自动.
const QString kAutoColor = QStringLiteral("自动");

const QList<QPair<QString, QColor>> kStandardColors = { { QStringLiteral("黑色"), Qt::black },
    { QStringLiteral("栗色"), QColor(0x80, 0, 0) }, { QStringLiteral("绿色"), QColor(0, 0x80, 0) },
    { QStringLiteral("橄榄色"), QColor(0x80, 0x80, 0) },
    { QStringLiteral("藏青色"), QColor(0, 0, 0x80) },
    { QStringLiteral("紫色"), QColor(0x80, 0, 0x80) },
    { QStringLiteral("蓝绿色"), QColor(0, 0x80, 0x80) },
    { QStringLiteral("灰色"), QColor(0x80, 0x80, 0x80) },
    { QStringLiteral("银色"), QColor(0xC0, 0xC0, 0xC0) }, { QStringLiteral("红色"), Qt::red },
    { QStringLiteral("亮绿色"), Qt::green }, { QStringLiteral("黄色"), Qt::yellow },
    { QStringLiteral("蓝色"), Qt::blue }, { QStringLiteral("紫红色"), Qt::magenta },
    { QStringLiteral("青色"), Qt::cyan }, { QStringLiteral("白色"), Qt::white } };

QString FieldOf(const QModelIndex &index)
{
    const auto *model = qobject_cast<const GridModel *>(index.model());
    return model ? model->fieldName(index.column())
                 : index.model()->headerData(index.column(), Qt::Horizontal).toString();
}

} // namespace

QString ColorName(int color)
{
    if (color == clNone)
        return kAutoColor;
    const QColor c = ColorOfTColor(color);
    for (const auto &[name, standard] : kStandardColors)
        if (standard == c)
            return name;
    return c.name();
}

void FillColorBox(QComboBox *box, bool withAuto)
{
    box->clear();
    box->addItem(QStringLiteral("自定义..."), -2);
    if (withAuto)
        box->addItem(kAutoColor, clNone);
    for (const auto &[name, color] : kStandardColors) {
        QPixmap swatch(12, 12);
        swatch.fill(color);
        box->addItem(QIcon(swatch), name, TColorOf(color));
    }
}

int ColorBoxValue(const QComboBox *box)
{
    return box->currentData().toInt();
}

void SetColorBoxValue(QComboBox *box, int color)
{
    int i = box->findData(color);
    if (i < 0) {
        QPixmap swatch(12, 12);
        swatch.fill(ColorOfTColor(color));
        box->addItem(QIcon(swatch), ColorName(color), color);
        i = box->count() - 1;
    }
    box->setCurrentIndex(i);
}

SetChartDelegate::SetChartDelegate(TForm_SetChart *dialog, const QList<FieldDisplay> &columns)
    : FieldFormatDelegate(columns, dialog)
    , m_dialog(dialog)
{
}

QString SetChartDelegate::field(const QModelIndex &index) const
{
    return FieldOf(index);
}

QWidget *SetChartDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString f = field(index);
    const auto *grid = static_cast<const GridModel *>(index.model());
    // A double click toggles a flag: it has no editor.
    if (grid->isBooleanColumn(index.column()))
        return nullptr;
    const int row = grid->mapToSource(index).row();
    if (f == kY && m_dialog->value(row, kKind).toString() == kKinds[1]) {
        auto *edit = new QLineEdit(parent);
        QAction *chooser
            = edit->addAction(parent->style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                QLineEdit::TrailingPosition);
        connect(chooser, &QAction::triggered, m_dialog,
            [d = m_dialog, row] { d->DBGrid_SetChartEditButtonClick(row); });
        return edit;
    }
    const QStringList *list = f == kKind ? &kKinds
        : f == kGroup                    ? &m_dialog->groupNames
        : (f == kY || f == kX)           ? &m_dialog->indicatorNames
                                         : nullptr;
    if (list) {
        auto *combo = new QComboBox(parent);
        combo->setEditable(f != kKind);
        combo->addItems(*list);
        return combo;
    }
    if (f == kColor) {
        auto *combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("ColorBox_Color"));
        FillColorBox(combo, true);
        // A chosen colour is written at once.
        auto *self = const_cast<SetChartDelegate *>(this);
        connect(combo, &QComboBox::activated, self,
            [self, combo, cell = QPersistentModelIndex(index)](int i) {
                if (combo->itemData(i).toInt() == -2) {
                    // The dialog starts from the cell's colour, white (as painted) for 自动.
                    const QVariant stored = cell.data(Qt::EditRole);
                    const int was = stored.isNull() ? clNone : stored.toInt();
                    const QColor shown = ColorOfTColor(was);
                    const QColor chosen = QColorDialog::getColor(
                        shown.isValid() ? shown : QColor(Qt::white), combo);
                    if (!chosen.isValid()) {
                        SetColorBoxValue(combo, was);
                        return;
                    }
                    SetColorBoxValue(combo, TColorOf(chosen));
                }
                emit self->commitData(combo);
            });
        return combo;
    }
    return FieldFormatDelegate::createEditor(parent, option, index);
}

void SetChartDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        const QVariant v = index.data(Qt::EditRole);
        if (field(index) == kColor)
            SetColorBoxValue(combo, v.isNull() ? clNone : v.toInt());
        else if (combo->isEditable())
            combo->setCurrentText(v.toString());
        else
            combo->setCurrentIndex(combo->findText(v.toString()));
        return;
    }
    FieldFormatDelegate::setEditorData(editor, index);
}

void SetChartDelegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        if (field(index) == kColor) {
            const int c = ColorBoxValue(combo);
            if (c != -2)
                model->setData(index, c == clNone ? QVariant() : QVariant(c));
        } else {
            model->setData(index, combo->currentText().trimmed());
        }
        return;
    }
    FieldFormatDelegate::setModelData(editor, model, index);
}

bool SetChartDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *combo = qobject_cast<QComboBox *>(object);
    if (combo && combo->objectName() == QStringLiteral("ColorBox_Color")
        && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Left || key == Qt::Key_Right) {
            emit closeEditor(combo, QAbstractItemDelegate::NoHint);
            return true;
        }
    }
    return FieldFormatDelegate::eventFilter(object, event);
}

void SetChartDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    FieldFormatDelegate::initStyleOption(option, index);
    if (field(index) != kColor)
        return;
    const QVariant v = index.data(Qt::EditRole);
    const QColor color = v.isNull() ? QColor() : ColorOfTColor(v.toInt());
    const QColor fill = color.isValid() ? color : QColor(Qt::white);
    option->backgroundBrush = fill;
    option->palette.setColor(QPalette::Text, fill.lightness() < 128 ? Qt::white : Qt::black);
    option->text = color.isValid() ? ColorName(v.toInt()) : kAutoColor;
}

} // namespace zendrik

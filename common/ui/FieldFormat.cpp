/*
 * Applies per-column display settings to a QTableView. FormatFields finds each column's FieldKind,
 * turns it with the header name into a FieldDisplay through DescribeField, hides the columns
 * marked hidden and installs a FieldFormatDelegate owned by the view. The delegate then sets each
 * cell's text and alignment when drawn, limits typed length in editors and stores boolean columns
 * as true or false. setColumn and LimitTypedText change those settings later, and LimitTypedText
 * does nothing unless FormatFields has installed the delegate first.
 */
#include "common/ui/FieldFormat.h"

#include <QAbstractItemModel>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaProperty>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>

namespace zendrik
{

FieldFormatDelegate::FieldFormatDelegate(const QList<FieldDisplay> &columns, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_columns(columns)
{
}

void FieldFormatDelegate::setColumn(int column, const FieldDisplay &display)
{
    // A column outside the list is ignored.
    if (column >= 0 && column < m_columns.size())
        m_columns[column] = display;
}

void FieldFormatDelegate::initStyleOption(
    QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Columns added to the model after FormatFields keep the default display.
    if (index.column() < 0 || index.column() >= m_columns.size())
        return;
    const FieldDisplay &d = m_columns[index.column()];
    option->text = FieldDisplayText(index.data(Qt::DisplayRole), d);
    // Duration columns are always right-aligned, whatever their alignment setting.
    option->displayAlignment = d.duration ? (Qt::AlignRight | Qt::AlignVCenter) : d.alignment;
}

QWidget *FieldFormatDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    limitEditor(editor, index);
    return editor;
}

void FieldFormatDelegate::limitEditor(QWidget *editor, const QModelIndex &index) const
{
    // QList::value gives a default-constructed FieldDisplay for a column outside the list; a width
    // of 0 or less sets no limit.
    const int width = m_columns.value(index.column()).maxLength;
    if (width <= 0)
        return;
    auto *line = qobject_cast<QLineEdit *>(editor);
    // A combo box that is not editable has no line editor, and then nothing is limited.
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        line = combo->lineEdit();
    if (line)
        line->setMaxLength(width);
}

void FieldFormatDelegate::setModelData(
    QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (index.column() >= 0 && index.column() < m_columns.size()
        && m_columns[index.column()].kind == FieldKind::Boolean) {
        const QMetaProperty user = editor->metaObject()->userProperty();
        const QVariant typed = user.isValid() ? user.read(editor) : QVariant();
        // Editors whose user property is a bool give it directly; any other editor's value is read
        // as text by BooleanFieldSetText.
        const bool on = typed.metaType().id() == QMetaType::Bool
            ? typed.toBool()
            : BooleanFieldSetText(typed.toString());
        model->setData(index, on, Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

FieldFormatDelegate *FormatFields(QTableView *view, const QList<FieldKind> &kinds)
{
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model)
        return nullptr;
    // Kinds given by the caller win. Otherwise they come from the query of the innermost
    // QSqlQueryModel, and columns beyond that list are guessed from the first row's edit value, or
    // from an invalid QVariant when the model has no rows.
    QList<FieldKind> known = kinds;
    if (known.isEmpty()) {
        // A sorting or filtering model in between hides the query that knows the declared types.
        QAbstractItemModel *source = model;
        while (auto *proxy = qobject_cast<QAbstractProxyModel *>(source))
            source = proxy->sourceModel();
        if (auto *sql = qobject_cast<QSqlQueryModel *>(source))
            known = QueryFieldKinds(sql->query());
    }
    QList<FieldDisplay> columns;
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString name = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        const FieldKind kind = c < known.size()
            ? known[c]
            : FieldKindOfValue(
                model->rowCount() > 0 ? model->index(0, c).data(Qt::EditRole) : QVariant());
        columns << DescribeField(name, kind);
        view->setColumnHidden(c, columns.back().hidden);
    }
    auto *delegate = new FieldFormatDelegate(columns, view);
    view->setItemDelegate(delegate);
    return delegate;
}

void LimitTypedText(QTableView *view, const QStringList &fields, const QHash<QString, int> &widths)
{
    auto *delegate = view ? qobject_cast<FieldFormatDelegate *>(view->itemDelegate()) : nullptr;
    if (!delegate)
        return;
    // Columns are matched to `fields` by position; a field absent from `widths` gets 0 (no limit),
    // and surplus fields or columns are left alone.
    for (int c = 0; c < fields.size() && c < delegate->columns().size(); ++c) {
        FieldDisplay display = delegate->columns().at(c);
        display.maxLength = widths.value(fields.at(c), 0);
        delegate->setColumn(c, display);
    }
}

} // namespace zendrik

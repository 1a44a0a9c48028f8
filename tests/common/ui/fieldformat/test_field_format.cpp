/*
 * Checks FormatFields, which installs a FieldFormatDelegate on a table view and picks each
 * column's display from its header name and its values' type. The tests read the style option the
 * delegate fills for a cell, which holds the text and alignment it would draw. One test uses a
 * standard item model, the other a SQL query model over a new database, where the declared column
 * types decide the formats.
 */
#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/ui/FieldFormat.h"

#include <QLineEdit>
#include <QSqlQueryModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zendrik;

namespace
{

// Has the view's delegate fill the option for one cell. It needs FormatFields to have installed a
// FieldFormatDelegate, because otherwise the cast yields null.
QStyleOptionViewItem optionOf(QTableView &view, int row, int column)
{
    QStyleOptionViewItem option;
    auto *delegate = qobject_cast<FieldFormatDelegate *>(view.itemDelegate());
    delegate->initStyleOption(&option, view.model()->index(row, column));
    return option;
}

} // namespace

TEST(FormatFields, CellsShowTheFieldFormatsAndTypedBooleansAreRead)
{
    QStandardItemModel model(1, 6);
    model.setHorizontalHeaderLabels({ "ID", "指标名称", "负荷", "开始时间", "应用", "班组" });
    model.setData(model.index(0, 0), 7);
    model.setData(model.index(0, 1), "主汽温度");
    model.setData(model.index(0, 2), 541.2567);
    model.setData(model.index(0, 3), "2024-05-06 07:08:09");
    model.setData(model.index(0, 4), true);
    model.setData(model.index(0, 5), "甲");
    QTableView view;
    view.setModel(&model);
    ASSERT_NE(FormatFields(&view), nullptr);

    // The ID column is hidden and the name column is not.
    EXPECT_TRUE(view.isColumnHidden(0));
    EXPECT_FALSE(view.isColumnHidden(1));
    // A real shows two decimals, a date-time drops its seconds and true shows as a check mark.
    const QStringList texts { "7", "主汽温度", "541.26", "2024-05-06 07:08", "√", "甲" };
    for (int c = 0; c < texts.size(); ++c)
        EXPECT_EQ(optionOf(view, 0, c).text, texts[c]) << c;
    EXPECT_EQ(optionOf(view, 0, 1).displayAlignment, Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(optionOf(view, 0, 5).displayAlignment, Qt::AlignCenter);

    // A window's own settings: an hour count shown as a duration, another date-time format.
    auto *delegate = qobject_cast<FieldFormatDelegate *>(view.itemDelegate());
    // The settings are taken as a copy, so a change takes effect only once setColumn writes it
    // back.
    FieldDisplay hours = delegate->columns()[2];
    hours.duration = true;
    delegate->setColumn(2, hours);
    FieldDisplay time = delegate->columns()[3];
    time.displayFormat = "MM-dd hh:mm:ss";
    delegate->setColumn(3, time);
    // 541.2567 hours as a duration: 0.2567 h is about 924 s, which is 15 min 24 s, so the cell
    // shows "541:15:24", right-aligned.
    EXPECT_EQ(optionOf(view, 0, 2).text, "541:15:24");
    EXPECT_EQ(optionOf(view, 0, 2).displayAlignment, Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(optionOf(view, 0, 3).text, "05-06 07:08:09");

    QLineEdit editor;
    for (const auto &[typed, expected] :
        { std::pair { " no ", false }, { "x", true }, { "F", false } }) {
        editor.setText(typed);
        view.itemDelegate()->setModelData(&editor, &model, model.index(0, 4));
        EXPECT_EQ(model.index(0, 4).data(Qt::EditRole).toBool(), expected) << typed;
    }
}

TEST(FormatFields, SqlModelsTakeTheDeclaredColumnTypes)
{
    QTemporaryDir dir;
    ConnectionInfo info;
    info.dataSource = dir.path();
    QString error;
    // Creates database "Db" in the temporary folder through the dialect that DialectForEngine
    // returns for an empty engine name, then connects to it as the admin login.
    ASSERT_TRUE(DialectForEngine({})->createDatabase(info, "Db", {}, &error));
    info.database = "Db";
    info.userId = kAdminLogin;
    DbConnection c(ComposeConnectionString(info));
    // The declared types are bit, datetime, real and nvarchar. The nvarchar text "12.345" stays as
    // written, while the real 2 shows "2".
    ASSERT_TRUE(ExecuteSQL(c,
        "create table t([CompleteSign] bit, [开始时间] datetime, [v] real, "
        "[n] nvarchar(8))"));
    ASSERT_TRUE(ExecuteSQL(c, "insert into t values(0, '2024-01-02 03:04:05', 2, '12.345')"));
    {
        QSqlQueryModel model;
        model.setQuery("select * from t", c.database());
        QTableView view;
        view.setModel(&model);
        FormatFields(&view);
        EXPECT_TRUE(view.isColumnHidden(0));
        EXPECT_EQ(optionOf(view, 0, 1).text, "2024-01-02 03:04");
        EXPECT_EQ(optionOf(view, 0, 2).text, "2");
        EXPECT_EQ(optionOf(view, 0, 3).text, "12.345");
    }
}

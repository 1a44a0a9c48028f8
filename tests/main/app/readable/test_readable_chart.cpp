// The trend chart of the demo and its settings editor as a new user sees them: every range
// label whole and on the chart's dark background, the settings grid's numbers whole.

#include "ReadableWindows.h"

#include "analysis/ui/chart/ChartSettingsEditor.h"
#include "analysis/ui/chart/TrendChart.h"
#include "common/seams/Notifier.h"
#include "common/ui/MessageBoxNotifier.h"
#include "core/accounts/Session.h"
#include "core/Unit_Data.h"
#include "core/ui/mainwindow/MainWindow.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QGraphicsSimpleTextItem>
#include <QMenu>
#include <QTimeEdit>
#include <QToolButton>

using namespace zendrik;
using namespace readable;

namespace
{

// Pixels of `r` in `image` that differ from `background`.
int inkIn(const QImage &image, const QRect &r, const QColor &background)
{
    int n = 0;
    const QRect in = r.intersected(image.rect());
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x)
            n += image.pixelColor(x, y) != background;
    return n;
}

// A text drawn at `r` of the chart view is whole and stands on the chart's background: its
// corners are the background, it has ink in its upper and its lower half, and its text fits.
void checkTextAt(const QImage &image, const QRect &r, const QString &text, int needed,
    const QColor &background, const QString &where, QStringList &problems)
{
    const QString what = QStringLiteral("%1 “%2” at (%3,%4 %5×%6)")
                             .arg(where, text)
                             .arg(r.x())
                             .arg(r.y())
                             .arg(r.width())
                             .arg(r.height());
    if (!image.rect().contains(r)) {
        problems << what
                + QStringLiteral(" lies outside the chart %1×%2")
                      .arg(image.width())
                      .arg(image.height());
        return;
    }
    if (needed > r.width())
        problems << what + QStringLiteral(" needs %1").arg(needed);
    for (const QPoint &corner : { r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight() })
        if (image.pixelColor(corner) != background)
            problems << what
                    + QStringLiteral(" is not on the chart's background at (%1,%2)")
                          .arg(corner.x())
                          .arg(corner.y());
    const QRect upper(r.left(), r.top(), r.width(), r.height() / 2);
    const QRect lower(r.left(), r.top() + r.height() / 2, r.width(), r.height() - r.height() / 2);
    if (inkIn(image, upper, background) < 3 || inkIn(image, lower, background) < 3)
        problems << what + QStringLiteral(" lacks ink in its upper or lower half");
}

// The range labels at the right edge and, for correlations of more lines, the top axis's
// range at the bottom edge, as the chart shows them now.
int checkChart(TForm_Chart *chart, const QString &where, QStringList &problems)
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    QWidget *view = chart->Chart_Main;
    const QImage image = view->grab().toImage();
    const QColor background = chart->backColor();
    int looked = 0;
    for (TPanelLabelList *list : { chart->LabelList_Top, chart->LabelList_Bottom })
        for (QLabel *label : list->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            ++looked;
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            checkTextAt(image, QRect(label->mapTo(view, QPoint(0, 0)), label->size()),
                label->text(), needed + 2 * label->margin(), background, where, problems);
        }
    for (QGraphicsSimpleTextItem *item : { chart->Text_RangeMin, chart->Text_RangeMax }) {
        if (!item->isVisible())
            continue;
        ++looked;
        const QRect r = chart->Chart_Main->mapFromScene(item->sceneBoundingRect()).boundingRect();
        checkTextAt(image, r.adjusted(-1, -1, 1, 1), item->text(),
            QFontMetrics(item->font()).horizontalAdvance(item->text()), background, where,
            problems);
    }
    return looked;
}

} // namespace

TEST(ReadableWindows, TheTrendChartShowsItsRangesAndItsSettingsWhole)
{
    DemoSite site;
    ASSERT_TRUE(MakeDemo(site));
    setNotifier(std::make_shared<MessageBoxNotifier>());
    Hand hand;
    QStringList problems;
    TDataModule_Data data(Session::instance());
    TForm_Main main(data);
    ASSERT_TRUE(main.FormCreate());
    main.show();
    main.showMaximized();
    QApplication::processEvents();

    main.N_ShowChart->trigger();
    TForm_Chart *chart = nullptr;
    for (GroupWindow *w : main.groupWindows())
        if (auto *c = qobject_cast<TForm_Chart *>(w))
            chart = c;
    ASSERT_TRUE(chart);
    for (QAction *a : chart->N_OldLine->actions())
        if (a->text() == "1号机组负荷趋势")
            a->trigger();
    ASSERT_EQ(chart->lineCount(), 1);
    EXPECT_EQ(checkChart(chart, "column trend", problems), 2);
    // The window from a shift change to the next one: its ends are days and hours.
    chart->DateTimePicker_StartTime->setTime(QTime(8, 0));
    chart->DateTimePicker_EndTime->setTime(QTime(20, 0));
    chart->ToolButton_TimeQuery->click();
    EXPECT_EQ(chart->windowEnd().time(), QTime(20, 0));

    // The settings editor with the column trend's window in X下限 and X上限; two correlations
    // of the plant's loads replace the column trend.
    hand.answers["Form_SetChart"] = [&](QWidget *w) {
        auto *editor = static_cast<TForm_SetChart *>(w);
        editor->CheckBox_ShowX->click();
        QApplication::processEvents();
        EXPECT_FALSE(editor->DBGrid_SetChart->isColumnHidden(
            editor->GridModel_SetChart->columnOfField("X上限")));
        checkText(editor, "chart settings with X指标", problems);
        const struct {
            const char *name, *y;
        } lines[] = { { "负荷相关", "2号机组负荷" }, { "全厂负荷相关", "全厂负荷" } };
        for (const auto &l : lines) {
            editor->Nav_Insert->trigger();
            const int row = editor->rowCount() - 1;
            editor->setValue(row, "类型", "相关图");
            editor->setValue(row, "标识", l.name);
            editor->setValue(row, "Y指标", l.y);
            editor->setValue(row, "X指标", "1号机组负荷");
            editor->Nav_Post->trigger();
        }
        for (int r = 0; r < editor->rowCount(); ++r)
            editor->setValue(r, "选择", editor->value(r, "类型").toString() == "相关图");
        checkText(editor, "chart settings with correlations", problems);
        editor->Button_OK->click();
    };
    chart->N_SetChart->trigger();
    ASSERT_EQ(chart->lineCount(), 2);
    ASSERT_EQ(chart->firstKind(), LineKindCorrelationY);

    auto *sub = qobject_cast<QMdiSubWindow *>(chart->parentWidget());
    ASSERT_TRUE(sub);
    sub->showNormal();
    EXPECT_EQ(checkChart(chart, "correlations", problems), 6);
    sub->showMaximized();
    EXPECT_EQ(checkChart(chart, "correlations maximized", problems), 6);

    problems << hand.problems;
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    main.close();
}

// The trend chart of the demo and its settings editor as a new user sees them: every range
// label whole and on the chart's dark background, the read-out inside the chart with its texts
// and pin boxes whole, the time bar's boxes wide enough for their text, the settings grid's
// numbers whole and its colour box open on its cell with Chinese names.

#include "ReadableWindows.h"

#include "analysis/ui/chart/ChartSettingsEditor.h"
#include "analysis/ui/chart/TrendChart.h"
#include "analysis/ui/settings/IndicatorDefinitionsEditor.h"
#include "common/seams/Notifier.h"
#include "common/ui/MessageBoxNotifier.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/ui/mainwindow/MainWindow.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsSimpleTextItem>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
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
    // Every label apart from every other and from the plot; each list stands for every line,
    // the labels it has no room for counted by its last label ("另有N条").
    QList<QPair<QString, QRect>> placed;
    const QRect plot = chart->plotRect();
    static const QRegularExpression more(QStringLiteral("^另有(\\d+)条$"));
    for (TPanelLabelList *list : { chart->LabelList_Top, chart->LabelList_Bottom }) {
        int lines = 0;
        for (QLabel *label : list->findChildren<QLabel *>()) {
            if (!label->isVisible())
                continue;
            const QRegularExpressionMatch counted = more.match(label->text());
            lines += counted.hasMatch() ? counted.captured(1).toInt() : 1;
            if (label->text().isEmpty())
                continue;
            ++looked;
            const QRect r(label->mapTo(view, QPoint(0, 0)), label->size());
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            checkTextAt(
                image, r, label->text(), needed + 2 * label->margin(), background, where, problems);
            for (const auto &[text, other] : std::as_const(placed))
                if (r.intersects(other))
                    problems << QStringLiteral("%1: the labels “%2” and “%3” overlap by %4×%5")
                                    .arg(where, label->text(), text)
                                    .arg(r.intersected(other).width())
                                    .arg(r.intersected(other).height());
            if (r.intersects(plot))
                problems << QStringLiteral("%1: the label “%2” lies on the plot")
                                .arg(where, label->text());
            placed.append({ label->text(), r });
        }
        if (lines != chart->lineCount())
            problems << QStringLiteral("%1: a range list stands for %2 of %3 lines")
                            .arg(where)
                            .arg(lines)
                            .arg(chart->lineCount());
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

void mouse(QWidget *w, QEvent::Type type, const QPoint &at)
{
    QMouseEvent e(type, at, w->mapToGlobal(at),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void key(QWidget *w, Qt::Key k)
{
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The read-out panel as the chart view draws it: inside the view, painted in its own colour
// over most of its face, every text of it whole and inked, every pin box a tick box with its
// whole text, and no scroll bar.
void checkReadOut(TForm_Chart *chart, const QString &where, QStringList &problems)
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    QWidget *view = chart->Chart_Main;
    QWidget *panel = chart->Panel_Hint;
    if (!panel->isVisible()) {
        problems << where + QStringLiteral(": no read-out");
        return;
    }
    const QImage image = view->grab().toImage();
    const QRect r = panel->geometry();
    const QString at = QStringLiteral("%1: the read-out at (%2,%3 %4×%5)")
                           .arg(where)
                           .arg(r.x())
                           .arg(r.y())
                           .arg(r.width())
                           .arg(r.height());
    if (!image.rect().contains(r))
        problems << at
                + QStringLiteral(" runs past the chart %1×%2")
                      .arg(image.width())
                      .arg(image.height());
    const QColor face = panel->palette().color(QPalette::Window);
    const QRect shown = r.intersected(image.rect());
    if (inkIn(image, shown, face) * 2 > r.width() * r.height())
        problems << at + QStringLiteral(" is not drawn on the chart");
    for (QLabel *label : panel->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QRect l(label->mapTo(view, QPoint(0, 0)), label->size());
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (!image.rect().contains(l) || needed > label->contentsRect().width())
            problems << at
                    + QStringLiteral(": “%1” needs %2, has %3 at (%4,%5)")
                          .arg(label->text())
                          .arg(needed)
                          .arg(label->contentsRect().width())
                          .arg(l.x())
                          .arg(l.y());
        else if (inkIn(image, l, face) < 3)
            problems << at + QStringLiteral(": “%1” has no ink").arg(label->text());
    }
    for (QScrollBar *bar : panel->findChildren<QScrollBar *>())
        if (bar->isVisible())
            problems << at + QStringLiteral(" shows a scroll bar");
    for (QCheckBox *pin : panel->findChildren<QCheckBox *>()) {
        if (!pin->isVisible())
            continue;
        const QRect p(pin->mapTo(view, QPoint(0, 0)), pin->size());
        QStyleOptionButton option;
        option.initFrom(pin);
        option.text = pin->text();
        const QRect box = pin->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, pin);
        const QRect text = pin->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, pin);
        const int needed = pin->fontMetrics().horizontalAdvance(pin->text());
        const QString what = at
            + QStringLiteral(": pin box “%1” (%2×%3)")
                  .arg(pin->text())
                  .arg(pin->width())
                  .arg(pin->height());
        if (pin->text().isEmpty())
            problems << what + QStringLiteral(" has no text");
        if (!image.rect().contains(p) || !r.contains(p))
            problems << what + QStringLiteral(" lies outside the read-out");
        if (needed > text.width() || pin->fontMetrics().height() > text.height())
            problems << what
                    + QStringLiteral(" needs %1 for its text, has %2")
                          .arg(needed)
                          .arg(text.width());
        if (box.height() > pin->height() || box.width() < 8
            || inkIn(image, box.translated(p.topLeft()), face) < box.width())
            problems << what + QStringLiteral(" shows no whole tick box");
    }
}

// The duration's up-down shows its number (up to 999) whole in its edit field, drawn.
void checkUpDown(TForm_Chart *chart, QStringList &problems)
{
    QSpinBox *spin = chart->UpDown_TimeLong;
    const QLineEdit *edit = spin->findChild<QLineEdit *>();
    const QFontMetrics fm(spin->font());
    const int needed
        = std::max(fm.horizontalAdvance(spin->text()), fm.horizontalAdvance(QStringLiteral("999")));
    // A line edit keeps two pixels of its own on either side.
    if (!edit || !spin->isVisible() || needed + 4 > edit->width())
        problems << QStringLiteral("the duration up-down (%1 wide) has %2 for its text, needs %3")
                        .arg(spin->width())
                        .arg(edit ? edit->width() : 0)
                        .arg(needed + 4);
    else {
        const QImage image = spin->grab().toImage();
        const QColor base = edit->palette().color(QPalette::Base);
        if (inkIn(image, edit->geometry(), base) < 3)
            problems << QStringLiteral("the duration up-down draws no text");
    }
}

// The colour cell's box, open over the cell, names the row's colour whole and every colour in
// Chinese.
void checkColourBox(
    QTableView *grid, const QString &expected, const QString &where, QStringList &problems)
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    auto *box = grid->findChild<QComboBox *>(QStringLiteral("ColorBox_Color"));
    if (!box || !box->isVisible()) {
        problems << where + QStringLiteral(": the colour box is not open");
        return;
    }
    const QRect cell = grid->visualRect(grid->currentIndex());
    const QRect placed(box->mapTo(grid->viewport(), QPoint(0, 0)), box->size());
    if (!cell.contains(placed))
        problems << where + QStringLiteral(": the colour box lies off its cell");
    if (box->currentText() != expected)
        problems << where
                + QStringLiteral(": the colour box shows “%1”, not “%2”")
                      .arg(box->currentText(), expected);
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.currentText = box->currentText();
    option.currentIcon = box->itemIcon(box->currentIndex());
    option.iconSize = box->iconSize();
    const QRect field = box->style()->subControlRect(
        QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    const int needed = box->fontMetrics().horizontalAdvance(box->currentText())
        + (option.currentIcon.isNull() ? 0 : box->iconSize().width() + 4);
    if (needed > field.width())
        problems << where
                + QStringLiteral(": “%1” needs %2, has %3")
                      .arg(box->currentText())
                      .arg(needed)
                      .arg(field.width());
    const QImage image = grid->viewport()->grab().toImage();
    if (inkIn(image, placed, box->palette().color(QPalette::Button)) < 20)
        problems << where + QStringLiteral(": the colour box is not drawn");
    static const QRegularExpression chinese(QStringLiteral("^\\p{Han}+(\\.\\.\\.)?$"));
    for (int i = 0; i < box->count(); ++i)
        if (!chinese.match(box->itemText(i)).hasMatch() && !box->itemText(i).startsWith(u'#'))
            problems << where + QStringLiteral(": colour “%1”").arg(box->itemText(i));
}

} // namespace

TEST(ReadableWindows, TheTrendChartShowsItsRangesReadOutsAndSettingsWhole)
{
    DemoDesk desk;
    // The demo's rows and the windows' ranges follow the hour of the day: at midday the last
    // week holds the lines counted below.
    desk.site.clock = zendrik::testing::PinnedClock::at(QTime(12, 30));
    ASSERT_TRUE(desk.open());
    TForm_Main &main = *desk.main;
    Hand &hand = desk.hand;
    QStringList problems;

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
    checkUpDown(chart, problems);
    // The cursor at either end of the plot, the mouse held down.
    QWidget *viewport = chart->Chart_Main->viewport();
    QRect plot = chart->plotRect();
    for (const int x : { plot.right() - 1, plot.left() + 1 }) {
        mouse(viewport, QEvent::MouseButtonPress, QPoint(x, plot.center().y()));
        checkReadOut(chart, QStringLiteral("column trend, cursor at %1").arg(x), problems);
        mouse(viewport, QEvent::MouseButtonRelease, QPoint(x, plot.center().y()));
    }

    // The settings editor with the column trend's window in X下限 and X上限; two correlations
    // of the plant's loads replace the column trend.
    hand.answers["Form_SetChart"] = [&](QWidget *w) {
        auto *editor = static_cast<TForm_SetChart *>(w);
        // The colour cell opens its box when entered, by a click or by the arrow keys.
        QTableView *grid = editor->DBGrid_SetChart;
        const QModelIndex colour
            = grid->model()->index(0, editor->GridModel_SetChart->columnOfField("颜色"));
        const QPoint centre = grid->visualRect(colour).center();
        mouse(grid->viewport(), QEvent::MouseButtonPress, centre);
        mouse(grid->viewport(), QEvent::MouseButtonRelease, centre);
        checkColourBox(grid, "红色", "the colour cell clicked", problems);
        if (auto *box = grid->findChild<QComboBox *>("ColorBox_Color"))
            key(box, Qt::Key_Escape);
        QApplication::processEvents();
        key(grid, Qt::Key_Left);
        checkColourBox(grid, "红色", "the colour cell entered by ←", problems);
        if (auto *box = grid->findChild<QComboBox *>("ColorBox_Color"))
            key(box, Qt::Key_Escape);
        QApplication::processEvents();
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
    // The read-out follows the mouse to the plot's corners and edges.
    plot = chart->plotRect();
    const struct {
        const char *where;
        QPoint at;
    } corners[] = { { "bottom right", plot.bottomRight() - QPoint(1, 1) },
        { "right", QPoint(plot.right() - 1, plot.center().y()) },
        { "bottom", QPoint(plot.center().x(), plot.bottom() - 1) },
        { "top left", plot.topLeft() + QPoint(1, 1) } };
    for (const auto &c : corners) {
        mouse(viewport, QEvent::MouseMove, c.at);
        checkReadOut(chart, QStringLiteral("correlations, mouse at the ") + c.where, problems);
    }
    sub->showMaximized();
    EXPECT_EQ(checkChart(chart, "correlations maximized", problems), 6);

    // Row trends of the last day and a half: one line per report row, each with its pin box.
    hand.answers["Form_SetChart"] = [&](QWidget *w) {
        auto *editor = static_cast<TForm_SetChart *>(w);
        QStringList list;
        for (const ReportColumn &c : chart->source().reportColumns().mid(0, 3))
            list << QStringLiteral("[%1]").arg(c.order);
        editor->Nav_Insert->trigger();
        const int row = editor->rowCount() - 1;
        editor->setValue(row, "类型", "行趋势");
        editor->setValue(row, "标识", "机组对比");
        editor->setValue(row, "Y指标", list.join(QString()));
        editor->Nav_Post->trigger();
        for (int r = 0; r < editor->rowCount(); ++r)
            editor->setValue(r, "选择", r == row);
        editor->Button_OK->click();
    };
    chart->N_SetChart->trigger();
    ASSERT_EQ(chart->firstKind(), LineKindRow);
    const QDateTime latest = chart->GetLatestRecordTime(12);
    chart->setWindow(latest.addSecs(-36 * 3600), latest);
    chart->ToolButton_TimeQuery->click();
    EXPECT_EQ(chart->lineCount(), 4);
    sub->showNormal();
    QApplication::processEvents();
    plot = chart->plotRect();
    for (const int x : { plot.right() - 1, plot.left() + 1 }) {
        mouse(viewport, QEvent::MouseButtonPress, QPoint(x, plot.center().y()));
        checkReadOut(chart, QStringLiteral("row trends, cursor at %1").arg(x), problems);
        mouse(viewport, QEvent::MouseButtonRelease, QPoint(x, plot.center().y()));
    }
    EXPECT_EQ(chart->Panel_Hint->findChildren<QCheckBox *>().size(), 4);

    // A week of row trends, then of three settings at once: every line's range labels, at the
    // window's first size, maximized and made small.
    auto week = [&](const QString &what, int lines) {
        chart->setWindow(latest.addDays(-7), latest);
        chart->ToolButton_TimeQuery->click();
        EXPECT_EQ(chart->lineCount(), lines) << what.toStdString();
        sub->showNormal();
        sub->resize(900, 520);
        checkChart(chart, what + QStringLiteral(" at the first size"), problems);
        sub->showMaximized();
        checkChart(chart, what + QStringLiteral(" maximized"), problems);
        sub->showNormal();
        sub->resize(560, 300);
        checkChart(chart, what + QStringLiteral(" made small"), problems);
    };
    week(QStringLiteral("a week of row trends"), 15);
    hand.answers["Form_SetChart"] = [&](QWidget *w) {
        auto *editor = static_cast<TForm_SetChart *>(w);
        for (int from : { 1, 2 }) {
            QStringList list;
            for (const ReportColumn &c : chart->source().reportColumns().mid(from, 3))
                list << QStringLiteral("[%1]").arg(c.order);
            editor->Nav_Insert->trigger();
            const int row = editor->rowCount() - 1;
            editor->setValue(row, "类型", "行趋势");
            editor->setValue(row, "标识", QStringLiteral("机组对比%1").arg(from));
            editor->setValue(row, "Y指标", list.join(QString()));
            editor->Nav_Post->trigger();
        }
        for (int r = 0; r < editor->rowCount(); ++r)
            editor->setValue(r, "选择", editor->value(r, "类型").toString() == "行趋势");
        editor->Button_OK->click();
    };
    chart->N_SetChart->trigger();
    week(QStringLiteral("a week of three row trends"), 45);

    problems << hand.problems;
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    main.close();
}

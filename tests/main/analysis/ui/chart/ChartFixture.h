#pragma once

#include "../report/ReportWindowFixture.h"
#include "support/Screens.h"

#include "analysis/ui/chart/TrendChart.h"
#include "analysis/ui/report/ReportWindow.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QWindow>
#include <QXYSeries>
#include <cmath>

// Group G1 with three report indicators H (MW), L and M, and a chart window the test owns.
class ChartTest : public ReportWindowTest
{
protected:
    void SetUp() override
    {
        ReportWindowTest::SetUp();
        if (IsSkipped())
            return;
        addIndicator(1, "H", 2, "[W3.U1.A]", "MW", {}, true);
        addIndicator(2, "L", 7, "Select 1");
        addIndicator(3, "M", 1);
        addColumns("G1", zendrik::KindTarget, { "H", "L", "M" });
    }
    std::unique_ptr<zendrik::TForm_Chart> chartWindow()
    {
        auto c = std::make_unique<zendrik::TForm_Chart>("G1");
        c->setAttribute(Qt::WA_DeleteOnClose, false);
        c->execDialog = [](QDialog &) { return int(QDialog::Rejected); };
        return c;
    }
    // Day rows of span 24 from 2024-01-01 on: H = day number, L = 10 × day, M NULL on day 3.
    void addDays(int first, int last)
    {
        for (int d = first; d <= last; ++d)
            addTargetRow(QString("2024-01-%1 00:00:00").arg(d, 2, 10, QChar('0')), 24,
                ",[H],[L],[M]",
                QString(",%1,%2,%3").arg(d).arg(10 * d).arg(d == 3 ? "NULL" : QString::number(d)));
    }
    // "day:value" per point of a time series ("-" for a gap).
    static QStringList dayPoints(const QList<QPointF> &points)
    {
        QStringList out;
        for (const QPointF &p : points)
            out << zendrik::ChartTimeOf(p.x()).toString("dd") + ":"
                    + (std::isnan(p.y()) ? QString("-") : QString::number(p.y()));
        return out;
    }
    static QStringList seriesDays(const zendrik::TForm_Chart &c, int line)
    {
        return dayPoints(c.line(line).series->points());
    }
    // What the window shows on the screen, as painted (stale pixels included).
    static QImage onScreen(zendrik::TForm_Chart &c)
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        return c.screen()->grabWindow(c.winId()).toImage();
    }
    // The chart's plot area in window pixels.
    static QRect plotOnScreen(zendrik::TForm_Chart &c)
    {
        const QRectF area = c.chart->mapToScene(c.chart->plotArea()).boundingRect();
        const QRect view = c.Chart_Main->mapFromScene(area).boundingRect();
        return QRect(c.Chart_Main->viewport()->mapTo(&c, view.topLeft()), view.size());
    }
    // Pixels of a colour in a rectangle of a picture.
    static int pixelsOf(const QImage &image, const QRect &r, const QColor &color)
    {
        int n = 0;
        for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
            for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x)
                n += image.pixelColor(x, y) == color;
        return n;
    }
    // The chart shown at a size a person sees, its picture saved for them when asked.
    static void savePicture(QWidget *w, const QString &name)
    {
        w->resize(900, 520);
        w->show();
        QApplication::processEvents();
        zendrik::testing::SaveScreen(w, name);
    }
};

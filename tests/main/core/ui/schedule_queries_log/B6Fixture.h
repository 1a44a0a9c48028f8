#pragma once

#include "../../../../common/ztaccess/SisServer.h"
#include "../../../analysis/statistics/StatisticsFixture.h"

#include "core/Lookups.h"

#include <QAbstractItemModel>
#include <QWidget>
#include <ctime>

// A group G1 ("一组") with its tables, a fixed server clock and a user who may edit.
class WindowTest : public StatisticsTest
{
protected:
    static void SetUpTestSuite()
    {
        qputenv("TZ", "UTC");
        tzset();
    }
    void SetUp() override
    {
        StatisticsTest::SetUp();
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        makeGroup("G1", "一组");
        session.setGroup("G1", "一组");
        session.setUserName("tester");
        session.setRights(24);
        data->SetServerClock([this] { return now; });
    }

    // The shown rows, cells joined by "," and rows by "|".
    static std::string rows(QAbstractItemModel *m)
    {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                cells << m->index(r, c).data(Qt::EditRole).toString();
            out << cells.join(',');
        }
        return out.join('|').toStdString();
    }

    static void saveScreen(QWidget *w, const QString &name)
    {
        const QString folder = qEnvironmentVariable("ZENDRIK_SCREENS");
        if (folder.isEmpty())
            return;
        w->grab().save(folder + "/" + name + ".png");
    }

    QDateTime now = at("2024-05-03 10:17:45");
};

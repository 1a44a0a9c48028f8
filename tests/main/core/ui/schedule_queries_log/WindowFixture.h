#pragma once

#include "../../../../common/ztaccess/SisServer.h"
#include "../../../analysis/statistics/StatisticsFixture.h"

#include "common/db/Dialect.h"
#include "core/Lookups.h"

#include <QAbstractItemModel>
#include <QWidget>
#include <ctime>

// The group windows of the shift schedule, custom queries and the operation log.
class WindowTest : public GroupWindowTest
{
protected:
    WindowTest() { now = at("2024-05-03 10:17:45"); }

    // The shown rows, cells joined by "," and rows by "|".
    static std::string rows(QAbstractItemModel *m)
    {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c) {
                // A server hands date-times over as such, a file database as text.
                const QVariant v = m->index(r, c).data(Qt::EditRole);
                cells << (v.typeId() == QMetaType::QDateTime
                        ? zendrik::SqlDateTimeText(v.toDateTime())
                        : v.toString());
            }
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
};

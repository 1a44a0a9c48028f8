/*
 * Builds the window the export tests work on: a table view over a TitledGridModel that wraps five
 * records in a QStandardItemModel, with column 3 treated as boolean and each column given a field
 * kind. While the window lives, a RecordingNotifier catches every message; the destructor installs
 * an UnattendedNotifier. The Workbook reader from WorkbookReader.h checks what an export wrote.
 */
#pragma once

#include "WorkbookReader.h"
#include "common/seams/Notifier.h"
#include "common/ui/FieldFormat.h"
#include "core/ui/widgets/TitledGridModel.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace zendrik::test
{

// A window with a grid of five records: ID (hidden), Name, Value, Flag, At.
struct GridWindow {
    GridWindow()
    {
        window.setWindowTitle(QStringLiteral("石灰石进料记录"));
        auto *layout = new QVBoxLayout(&window);
        grid = new QTableView(&window);
        layout->addWidget(grid);
        source.setHorizontalHeaderLabels({ QStringLiteral("ID"), QStringLiteral("Name"),
            QStringLiteral("Value"), QStringLiteral("Flag"), QStringLiteral("At") });
        addRow(1, QStringLiteral("abc"), 12.345, true, QStringLiteral("2024-01-02 08:30:00"));
        addRow(2, QStringLiteral("xABCy"), 150, false, QStringLiteral("2024-01-03 08:00:00"));
        // Record 3 has an empty name and a null flag, record 4 a null name and time, record 5 a
        // null value.
        addRow(3, QStringLiteral(""), -2.5, {}, QStringLiteral("2024-01-04 08:00:00"));
        addRow(4, {}, 100, true, {});
        addRow(5, QStringLiteral("zz"), {}, false, QStringLiteral("2024-01-05 08:00:00"));
        model = new TitledGridModel(&window);
        model->setSourceModel(&source);
        grid->setModel(model);
        model->setBooleanColumns({ 3 });
        FormatFields(grid,
            { FieldKind::Integer, FieldKind::Text, FieldKind::Float, FieldKind::Boolean,
                FieldKind::DateTime });
        window.resize(640, 300);
        messages = std::make_shared<RecordingNotifier>();
        // Tests read messages->entries for reports and set messages->answers to answer questions.
        setNotifier(messages);
    }
    ~GridWindow() { setNotifier(std::make_shared<UnattendedNotifier>()); }

    void addRow(int id, const QVariant &name, const QVariant &value, const QVariant &flag,
        const QVariant &at)
    {
        QList<QStandardItem *> items;
        // Cells hold display data only; a default QVariant leaves the cell null.
        for (const QVariant &v : { QVariant(id), name, value, flag, at }) {
            auto *item = new QStandardItem;
            item->setData(v, Qt::DisplayRole);
            items << item;
        }
        source.appendRow(items);
    }

    // IDs of the rows the grid shows, in its order.
    QList<int> shownIds() const
    {
        // Follows the proxy's row order and leaves out rows the view hides, such as those a filter
        // removes.
        QList<int> ids;
        for (int r = 0; r < model->rowCount(); ++r)
            if (!grid->isRowHidden(r))
                ids << model->index(r, 0).data().toInt();
        return ids;
    }

    QWidget window;
    QTableView *grid = nullptr;
    QStandardItemModel source;
    TitledGridModel *model = nullptr;
    std::shared_ptr<RecordingNotifier> messages;
};

} // namespace zendrik::test

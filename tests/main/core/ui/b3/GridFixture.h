/*
 * GridWindow builds a window holding a table view over a TitledGridModel, which in turn views a
 * five-row QStandardItemModel. It marks column 3 as boolean and applies field formats. For its
 * lifetime it installs a RecordingNotifier, then puts an UnattendedNotifier back when destroyed.
 * Workbook reads a written xlsx file by extracting its members with the external unzip tool. It
 * parses the shared strings, sheet names and number formats first, then the cells of the first
 * sheet.
 */
#pragma once

#include "../QtPrinters.h"
#include "analysis/ui/TitledGridModel.h"
#include "common/seams/Notifier.h"
#include "common/ui/FieldFormat.h"

#include <QDateTime>
#include <QProcess>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QXmlStreamReader>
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
        // The rows cover a rounded decimal, a mixed-case name, an empty name, a negative value,
        // nulls in every data column but one, and a null flag.
        addRow(1, QStringLiteral("abc"), 12.345, true, QStringLiteral("2024-01-02 08:30:00"));
        addRow(2, QStringLiteral("xABCy"), 150, false, QStringLiteral("2024-01-03 08:00:00"));
        addRow(3, QStringLiteral(""), -2.5, {}, QStringLiteral("2024-01-04 08:00:00"));
        addRow(4, {}, 100, true, {});
        addRow(5, QStringLiteral("zz"), {}, false, QStringLiteral("2024-01-05 08:00:00"));
        // The proxy is a child of the window; the source model is a plain member it views.
        model = new TitledGridModel(&window);
        model->setSourceModel(&source);
        grid->setModel(model);
        // Boolean columns are set after setModel, on the model the grid now shows.
        model->setBooleanColumns({ 3 });
        FormatFields(grid,
            { FieldKind::Integer, FieldKind::Text, FieldKind::Float, FieldKind::Boolean,
                FieldKind::DateTime });
        window.resize(640, 300);
        // Kept as a member so tests can read the recorded entries and preset answers.
        messages = std::make_shared<RecordingNotifier>();
        setNotifier(messages);
    }
    ~GridWindow() { setNotifier(std::make_shared<UnattendedNotifier>()); }

    void addRow(int id, const QVariant &name, const QVariant &value, const QVariant &flag,
        const QVariant &at)
    {
        QList<QStandardItem *> items;
        // Each value goes in as display data. A default-constructed QVariant leaves that cell
        // null, which is what the null checks in the tests rely on.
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
        QList<int> ids;
        // Walks rows in the proxy's order, skips rows the view hides, and reads the ID from column
        // 0 of the proxy.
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

// What a written workbook holds: its sheet names, cell texts by reference ("B3") and the
// number format of each cell.
struct Workbook {
    QStringList sheets;
    QHash<QString, QString> cells;
    QHash<QString, QString> formats;
    QString frozen; // top-left cell of the scrolling part

    static QByteArray part(const QString &path, const char *name)
    {
        // unzip -p prints one archive member to standard output. If the member or file is missing,
        // the output is empty and the reader then finds nothing.
        QProcess unzip;
        unzip.start(
            QStringLiteral("unzip"), { QStringLiteral("-p"), path, QString::fromLatin1(name) });
        unzip.waitForFinished();
        return unzip.readAllStandardOutput();
    }

    static Workbook read(const QString &path)
    {
        Workbook book;
        QStringList shared;
        // Each <t> element is appended in document order, so a cell's shared-string index is its
        // position in this list.
        QXmlStreamReader strings(part(path, "xl/sharedStrings.xml"));
        while (!strings.atEnd())
            if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == u"t")
                shared << strings.readElementText();
        QXmlStreamReader names(part(path, "xl/workbook.xml"));
        while (!names.atEnd())
            if (names.readNext() == QXmlStreamReader::StartElement && names.name() == u"sheet")
                book.sheets << names.attributes().value(QLatin1String("name")).toString();
        // Only custom formats declared by numFmt land in codes; a built-in id has no entry and
        // maps to an empty string.
        QHash<int, QString> codes;
        QList<int> xfFormats;
        QXmlStreamReader styles(part(path, "xl/styles.xml"));
        // xf elements also appear outside cellXfs; only those inside it count, because a cell's s
        // attribute indexes cellXfs.
        bool inXfs = false;
        while (!styles.atEnd()) {
            const auto token = styles.readNext();
            if (token == QXmlStreamReader::StartElement && styles.name() == u"numFmt")
                codes.insert(styles.attributes().value(QLatin1String("numFmtId")).toInt(),
                    styles.attributes().value(QLatin1String("formatCode")).toString());
            else if (token == QXmlStreamReader::StartElement && styles.name() == u"cellXfs")
                inXfs = true;
            else if (token == QXmlStreamReader::EndElement && styles.name() == u"cellXfs")
                inXfs = false;
            else if (inXfs && token == QXmlStreamReader::StartElement && styles.name() == u"xf")
                xfFormats << styles.attributes().value(QLatin1String("numFmtId")).toInt();
        }
        QXmlStreamReader sheet(part(path, "xl/worksheets/sheet1.xml"));
        QString ref, type, style;
        while (!sheet.atEnd()) {
            const auto token = sheet.readNext();
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (sheet.name() == u"pane")
                book.frozen = sheet.attributes().value(QLatin1String("topLeftCell")).toString();
            // The reference and type are kept for the <v> that follows. A missing s reads as 0,
            // and an index past the list also falls back to format id 0.
            if (sheet.name() == u"c") {
                ref = sheet.attributes().value(QLatin1String("r")).toString();
                type = sheet.attributes().value(QLatin1String("t")).toString();
                const int xf = sheet.attributes().value(QLatin1String("s")).toInt();
                const int id = xf < xfFormats.size() ? xfFormats[xf] : 0;
                book.formats.insert(ref, codes.value(id));
            } else if (sheet.name() == u"v") {
                const QString v = sheet.readElementText();
                book.cells.insert(ref, type == u"s" ? shared.value(v.toInt()) : v);
            }
        }
        return book;
    }
};

} // namespace zendrik::test

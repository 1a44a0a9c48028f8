#pragma once

#include "common/db/FieldDisplay.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace zendrik
{

class ProgressSink;

// The spreadsheet's horizontal alignment values.
constexpr int xlLeft = -4131;
constexpr int xlRight = -4152;
constexpr int xlCenter = -4108;

struct WorkbookColumn {
    QString field;
    QString label;
    int alignment = xlCenter;
    int width = 0; // characters: the grid column's pixels / 9
    FieldKind kind = FieldKind::Other;
};

struct WorkbookFonts {
    QString name; // whole sheet
    double size = 9;
    QString titleName; // header row
    double titleSize = 9;
    quint32 titleColor = 0; // 0xRRGGBB
};

// The records of a grid in the order it shows them.
class WorkbookRows
{
public:
    virtual ~WorkbookRows() = default;
    virtual int count() const = 0;
    virtual QVariant value(int row, int column) const = 0;
    virtual QString displayText(int row, int column) const = 0;
};

struct WorkbookExport {
    QString title;
    QString path; // where the workbook is written
    bool displayFormat = false;
    QList<WorkbookColumn> columns;
    WorkbookFonts fonts;
};

struct WorkbookExportResult {
    bool saved = false;
    int rows = 0; // records written before the end or a stop
    QString error;
};

// Writes one sheet named after the title: a merged title row, a header row (display labels
// with `displayFormat`, else field names) and one row per record (display texts, or raw values
// where numbers stay numbers and nulls stay empty). A title the spreadsheet refuses as a sheet
// name is reported and the default name is used.
WorkbookExportResult ExportToWorkbook(
    const WorkbookExport &request, const WorkbookRows &rows, ProgressSink &progress);

// Several record sets, one sheet each, into one workbook at `path` (the requests' own paths are
// not used). Rows of sheets after a stop are not written.
struct WorkbookSheet {
    WorkbookExport request;
    const WorkbookRows *rows = nullptr;
};
WorkbookExportResult ExportSheetsToWorkbook(
    const QString &path, const QList<WorkbookSheet> &sheets, ProgressSink &progress);

// The path a workbook is saved under: the name as typed, with the .xlsx suffix it is written in.
QString WorkbookFilePath(const QString &typed);

} // namespace zendrik

#pragma once

#include <QString>

namespace zendrik
{

enum class DocumentResult { Opened, NotFound, NoProgram };

// What to install when no program opens a workbook (.xlsx).
inline const QString kNoWorkbookProgram = QStringLiteral(
    "没有可以打开Excel工作簿（.xlsx）的程序。\n请安装LibreOffice Calc等电子表格程序"
    "（sudo apt install libreoffice-calc）。");

// Hands a document to the desktop's program for its type; says nothing.
DocumentResult OpenDocumentFile(const QString &path);

// The same, and reports a document that no program can open (error icon, OK). A missing file
// is left to the caller, which names the document.
DocumentResult OpenDocument(const QString &path);

} // namespace zendrik

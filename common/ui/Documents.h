#pragma once

#include <QString>

namespace zendrik
{

enum class DocumentResult { Opened, NotFound, NoProgram };

// Hands a document to the desktop's program for its type; says nothing.
DocumentResult OpenDocumentFile(const QString &path);

// The same, and reports a document that no program can open (error icon, OK). A missing file
// is left to the caller, which names the document.
DocumentResult OpenDocument(const QString &path);

} // namespace zendrik

#pragma once

#include "core/ui/export/ExportDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

// Answers a window's export dialog as a user who saves the grid to `file` would.
inline std::function<int(QDialog &)> SaveGridToFile(const QString &file)
{
    return [file](QDialog &d) {
        auto &saveAs = static_cast<zendrik::TForm_SaveAs &>(d);
        saveAs.ComboBox_XX->setCurrentIndex(1);
        saveAs.Edit_FileName->setText(file);
        saveAs.Button_Enter->click();
        return int(QDialog::Accepted);
    };
}
